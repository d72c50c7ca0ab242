// Filter entry: selector dispatch, results, requested rectangles and the module's folders.
#include <gtest/gtest.h>

#include <string>

#include "framework/core/qwf_storage.h"
#include "platform/qw_module.h"
#include "platform/qw_paths.h"
#include "plugin/core/qw_pluginentry.h"
#include "plugin/core/qw_pluginmain.h"
#include "support/test_support.h"
#include "tests/plugin/core/fake_host.h"

namespace {

// A plug-in object that records which operations ran.
class Recorder : public CQWF_8BFPluginVirtual {
public:
    // About logs "A" and notes whether a filter record was reachable at that moment.
    // AboutRecordIsNeverTakenForAFilterRecord expects false even right after a Prepare, so About
    // must not reuse the record from the earlier call.
    void About() override
    {
        calls += "A";
        aboutRecordSeen = GetFilterRecord() != nullptr;
    }
    // Each operation appends one letter, so one string comparison checks both which operations ran
    // and their order: Prepare then Start gives "PS".
    void Prepare() override { calls += "P"; }
    // Start hands startResult to SetResult, so a test can pick the value it expects back from the
    // dispatch.
    void Start() override
    {
        calls += "S";
        SetResult(startResult);
    }
    // Stays "" when no operation reached the plug-in, which the refusal tests check.
    std::string calls;
    bool aboutRecordSeen = false;
    int16_t startResult = 0;
};

class Entry : public ::testing::Test {
protected:
    // Reset builds a 16x16 RGB document with 3 planes and fills rec for it. The module name points
    // into the temporary folder, so the plug-in and data folders resolve there.
    void SetUp() override
    {
        fakehost::Reset(rec, 16, 16, plugInModeRGBColor, 3);
        std::string folder = qwp::ToWindowsPath(dir.Path().c_str());
        module = folder + "\\QWJigcrafter30.8bf";
        qwp::SetModuleFileNameForTesting(module.c_str());
    }
    // Clears the test module name so the next test starts from none.
    void TearDown() override { qwp::SetModuleFileNameForTesting(nullptr); }
    // The result is preset to 12345 so a dispatch that never writes it shows that value instead of
    // a leftover from an earlier call.
    int16_t Call(int16_t selector, void* block)
    {
        result = 12345;
        QW_Dispatch(plugin, selector, block, &data, &result);
        return result;
    }
    // Opens all three requests to the whole 16x16 document, so a later RectsEmpty shows whether
    // the dispatch cleared them.
    void OpenRects() { rec.inRect = rec.outRect = rec.maskRect = QWH_Rect{0, 0, 16, 16}; }
    bool RectsEmpty() const
    {
        // A rectangle counts as empty only when all four edges are zero; {0, 0, 16, 16} is not.
        auto empty = [](const QWH_Rect& r) { return !r.left && !r.top && !r.right && !r.bottom; };
        return empty(rec.inRect) && empty(rec.outRect) && empty(rec.maskRect);
    }

    qwtest::TempDir dir;
    std::string module;
    FilterRecord rec{};
    intptr_t data = 0;
    int16_t result = 0;
    Recorder plugin;
};

// Parameters turns the dialog flag on, and Prepare zeroes bufferSpace (999 becomes 0). Start,
// Continue and Finish each leave every request empty. Start takes its host window, 1234, from the
// fake host's platform data. Only Prepare and Start reach the recorder, and the dialog flag is 0
// afterwards.
TEST_F(Entry, SelectorsAnswerAndClearTheRequests)
{
    EXPECT_EQ(Call(filterSelectorParameters, &rec), noErr);
    EXPECT_EQ(plugin.GetShowDialog(), 1);
    rec.bufferSpace = 999;
    EXPECT_EQ(Call(filterSelectorPrepare, &rec), noErr);
    EXPECT_EQ(rec.bufferSpace, 0);
    OpenRects();
    EXPECT_EQ(Call(filterSelectorStart, &rec), noErr);
    EXPECT_TRUE(RectsEmpty());
    EXPECT_EQ(plugin.GetHostWindow(), 1234);
    OpenRects();
    EXPECT_EQ(Call(filterSelectorContinue, &rec), noErr);
    EXPECT_TRUE(RectsEmpty());
    OpenRects();
    EXPECT_EQ(Call(filterSelectorFinish, &rec), noErr);
    EXPECT_TRUE(RectsEmpty());
    EXPECT_EQ(std::tuple(plugin.GetShowDialog(), plugin.calls), std::tuple(0, "PS"));
    // What Start sets is the call's result.
    plugin.startResult = userCanceledErr;
    // userCanceledErr set inside Start comes back unchanged as the dispatch result.
    EXPECT_EQ(Call(filterSelectorStart, &rec), userCanceledErr);
}

TEST_F(Entry, UnknownSelectorsAreBadParametersAndDoNothing)
{
    // Each of these selectors answers filterBadParameters, leaves the open requests as they were
    // and runs no operation.
    for (int16_t s : {int16_t(6), int16_t(7), int16_t(100), int16_t(-1), int16_t(32767)}) {
        OpenRects();
        EXPECT_EQ(Call(s, &rec), filterBadParameters) << s;
        EXPECT_FALSE(RectsEmpty());
    }
    EXPECT_EQ(plugin.calls, "");
}

// Lab colour, and a grayscale document with filterCase 8, each give filterBadMode with the
// requests cleared, and the plug-in's Start never runs. A null record gives filterBadParameters.
TEST_F(Entry, UnsupportedModeOrCaseEndsStartWithEmptyRequests)
{
    rec.imageMode = plugInModeLabColor;
    OpenRects();
    EXPECT_EQ(Call(filterSelectorStart, &rec), filterBadMode);
    EXPECT_TRUE(RectsEmpty());
    rec.imageMode = plugInModeGrayScale;
    rec.filterCase = 8;
    OpenRects();
    EXPECT_EQ(Call(filterSelectorStart, &rec), filterBadMode);
    EXPECT_TRUE(RectsEmpty());
    EXPECT_EQ(plugin.calls, "");
    // No record at all: bad parameters.
    EXPECT_EQ(Call(filterSelectorStart, nullptr), filterBadParameters);
}

// A host that loads the module with a setting the module does not know gets an error for the
// calls that would run anything, with the reason on stderr, and keeps its image; the other
// calls answer as ever.
TEST_F(Entry, UnknownEnvironmentSettingsRefuseAboutAndStart)
{
    // The guard holds QW_ISA at "avx3" for this test only. Stderr is captured before the first
    // call so the refusal message is kept.
    qwtest::EnvGuard isa("QW_ISA", "avx3");
    testing::internal::CaptureStderr();
    OpenRects();
    EXPECT_EQ(Call(filterSelectorStart, &rec), filterBadParameters);
    EXPECT_TRUE(RectsEmpty());
    PlatformData window{77};
    AboutRecord about{&window, nullptr, nullptr};
    EXPECT_EQ(Call(filterSelectorAbout, &about), filterBadParameters);
    EXPECT_EQ(Call(filterSelectorPrepare, &rec), noErr);
    const std::string said = testing::internal::GetCapturedStderr();
    // Only Prepare reached the plug-in; both Start and About were refused before it.
    EXPECT_EQ(plugin.calls, "P");
    EXPECT_NE(said.find("QWJigcrafter30.8bf: QW_ISA is \"avx3\", which is not a vector level: use plain, avx2 or avx512"),
              std::string::npos)
        << said;
}

// Prepare makes rec the current record. About then gets its own record whose platform data is 77.
// The recorder sees no filter record, and the host window becomes 77.
TEST_F(Entry, AboutRecordIsNeverTakenForAFilterRecord)
{
    // Make the previous call's filter record current, then About with its own small record.
    Call(filterSelectorPrepare, &rec);
    PlatformData window{77};
    AboutRecord about{&window, nullptr, nullptr};
    OpenRects();
    EXPECT_EQ(Call(filterSelectorAbout, &about), noErr);
    EXPECT_EQ(std::tuple(plugin.calls, plugin.aboutRecordSeen, plugin.GetFilterRecord(), plugin.GetHostWindow()),
              std::tuple("PA", false, static_cast<FilterRecord*>(nullptr), 77));
    // ClearRects after About touches no record.
    plugin.ClearRects();
    // The requests opened before About are still open, because ClearRects had no record to clear.
    EXPECT_FALSE(RectsEmpty());
    // About with no record still answers noErr, and the host window falls back to 0.
    EXPECT_EQ(Call(filterSelectorAbout, nullptr), noErr);
    EXPECT_EQ(plugin.GetHostWindow(), 0);
}

// With only the module name, both folders are the module's folder with a trailing backslash.
// SPath.conf moves only the data folder, and only when it holds the SPath key. A file that is not
// a package falls back to the module folder without setting an error. A module name that is empty
// or has no backslash leaves the folders as they were.
TEST_F(Entry, FoldersComeFromTheModuleAndSPathConf)
{
    std::string folder = qwp::ToWindowsPath(dir.Path().c_str()) + "\\";
    Call(filterSelectorPrepare, &rec);
    EXPECT_STREQ(plugin.GetPluginFolder().GetBuffer(), folder.c_str());
    EXPECT_STREQ(plugin.GetDataFolder().GetBuffer(), folder.c_str());

    // A configuration without the key keeps the module folder.
    {
        CQWF_Storage conf;
        // kModeCreate writes a new file holding only the unrelated key.
        ASSERT_TRUE(conf.OpenFile((folder + "SPath.conf").c_str(), CQWF_Storage::kModeCreate));
        ASSERT_TRUE(conf.SetString("Other", "C:\\elsewhere"));
        ASSERT_TRUE(conf.Close());
    }
    Call(filterSelectorPrepare, &rec);
    EXPECT_STREQ(plugin.GetDataFolder().GetBuffer(), folder.c_str());
    {
        CQWF_Storage conf;
        // kModeReadWrite reopens the same file, so SPath is added next to "Other".
        ASSERT_TRUE(conf.OpenFile((folder + "SPath.conf").c_str(), CQWF_Storage::kModeReadWrite));
        ASSERT_TRUE(conf.SetString("SPath", "C:\\Data\\Jigcrafter"));
        ASSERT_TRUE(conf.Close());
    }
    Call(filterSelectorPrepare, &rec);
    EXPECT_STREQ(plugin.GetDataFolder().GetBuffer(), "C:\\Data\\Jigcrafter");
    EXPECT_STREQ(plugin.GetPluginFolder().GetBuffer(), folder.c_str());
    // A file that is not a package is ignored.
    ASSERT_TRUE(qwtest::WriteWholeFile(dir.File("SPath.conf"), "not a package"));
    Call(filterSelectorPrepare, &rec);
    EXPECT_STREQ(plugin.GetDataFolder().GetBuffer(), folder.c_str());
    EXPECT_EQ(plugin.GetError(), 0);

    // Without a module name the folders keep what they had.
    qwp::SetModuleFileNameForTesting("");
    Call(filterSelectorPrepare, &rec);
    EXPECT_STREQ(plugin.GetPluginFolder().GetBuffer(), folder.c_str());
    qwp::SetModuleFileNameForTesting("NoBackslash.8bf");
    Call(filterSelectorPrepare, &rec);
    EXPECT_STREQ(plugin.GetPluginFolder().GetBuffer(), folder.c_str());
}

// The host folder's name has letters beyond ASCII. Both folders must resolve to it, and
// LoadPreferences must leave plugin.conf there.
TEST_F(Entry, ModuleInAFolderBeyondAsciiFindsItsFolders)
{
    std::string host = dir.Path() + "/Fïltres ünd Ébenen";
    ASSERT_TRUE(qwp::CreateFolder(qwp::ToWindowsPath(host.c_str()).c_str()));
    std::string folder = qwp::ToWindowsPath(host.c_str()) + "\\";
    qwp::SetModuleFileNameForTesting((folder + "QWJigcrafter30.8bf").c_str());
    {
        CQWF_Storage conf;
        ASSERT_TRUE(conf.OpenFile((folder + "SPath.conf").c_str(), CQWF_Storage::kModeCreate));
        ASSERT_TRUE(conf.SetString("SPath", folder.c_str()));
        ASSERT_TRUE(conf.Close());
    }
    Call(filterSelectorPrepare, &rec);
    EXPECT_STREQ(plugin.GetPluginFolder().GetBuffer(), folder.c_str());
    EXPECT_STREQ(plugin.GetDataFolder().GetBuffer(), folder.c_str());
    ASSERT_TRUE(plugin.LoadPreferences("plugin.conf"));
    EXPECT_TRUE(qwp::FileExists((folder + "plugin.conf").c_str()));
}

}  // namespace

namespace {

// The plug-in object with its replay recorded instead of run.
class ReplayProbe : public CPluginMain {
public:
    // ReplayLayout copies the blob it is given into replayed and answers replayResult. Tests can
    // therefore see which layout Start chose and decide whether the replay succeeds.
    std::vector<uint8_t> replayed;
    bool replayResult = true;

protected:
    bool ReplayLayout(const CQWF_Mem& blob) override
    {
        replayed.assign(blob.GetData(), blob.GetData() + blob.GetSize());
        return replayResult;
    }
};

// Start is dispatched to a CPluginMain probe instead of the recorder. The probe shares Entry's
// record, fake host and module folder.
class StartRun : public Entry {
protected:
    int16_t Start()
    {
        result = 12345;
        QW_Dispatch(main, filterSelectorStart, &rec, &data, &result);
        return result;
    }
    ReplayProbe main;
};

TEST_F(StartRun, ReplaysTheRecordedLayoutElseTheLastOne)
{
    std::vector<uint8_t> recorded{1, 2, 3, 4, 5};
    // Binding the probe to rec lets WriteScriptParameters put its items on the fake write
    // descriptor.
    main.SetHostPointers(&rec, &data, &result);
    ASSERT_TRUE(main.WriteScriptParameters(recorded.data(), recorded.size()));
    // The items just written become what the read descriptor serves. A fresh one-byte handle
    // stands in as the descriptor, because OpenRead answers null for a null handle.
    fakehost::DisposeH(rec.descriptorParameters->descriptor);
    fakehost::S().readItems = fakehost::S().written;
    rec.descriptorParameters->descriptor = fakehost::MakeHandle("d", 1);
    // last.data in the data folder is the fallback layout.
    ASSERT_TRUE(qwtest::WriteWholeFile(dir.File("last.data"), "LAST"));

    // The recorded bytes 1 to 5 come back from the descriptor.
    EXPECT_EQ(Start(), noErr);
    EXPECT_EQ(main.replayed, recorded);
    // Without a recorded layout the last layout of the data folder replays.
    EXPECT_EQ(Start(), noErr);
    EXPECT_EQ(main.replayed, (std::vector<uint8_t>{'L', 'A', 'S', 'T'}));
    // A replay that fails leaves the run cancelled.
    main.replayResult = false;
    // A failed replay turns into userCanceledErr.
    EXPECT_EQ(Start(), userCanceledErr);
    // A cancel in the host while reading does not fall back to the last layout.
    main.replayResult = true;
    main.replayed.clear();
    // With cancelGets set, GetInteger and GetText answer a cancel. replayed staying empty shows
    // that last.data was not tried.
    fakehost::S().cancelGets = true;
    rec.descriptorParameters->descriptor = fakehost::MakeHandle("d", 1);
    EXPECT_EQ(Start(), userCanceledErr);
    EXPECT_TRUE(main.replayed.empty());
    fakehost::S().cancelGets = false;
    // Nothing to replay at all.
    ASSERT_TRUE(qwp::RemoveFile((qwp::ToWindowsPath(dir.Path().c_str()) + "\\last.data").c_str()));
    EXPECT_EQ(Start(), userCanceledErr);
    EXPECT_TRUE(main.replayed.empty());
    EXPECT_TRUE(qwp::FileExists((qwp::ToWindowsPath(dir.Path().c_str()) + "\\plugin.conf").c_str()));
}

}  // namespace
