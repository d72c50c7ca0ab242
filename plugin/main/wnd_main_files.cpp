// The main window's documents, exports and preferences.
#include "plugin/main/wnd_main.h"

#include <algorithm>
#include <cstring>

#include "framework/core/qwf_file.h"
#include "framework/ui/qwf_app.h"
#include "framework/ui/qwf_filedialog.h"
#include "plugin/core/qw_pluginmain.h"
#include "plugin/main/export_engine_source.h"
#include "plugin/main/filter_dialog_host.h"
#include "plugin/main/knife_export.h"
#include "plugin/main/layout_document.h"
#include "plugin/main/main_dialogs.h"
#include "plugin/main/message_box.h"
#include "plugin/main/piece_export.h"
#include "plugin/main/piece_view.h"

namespace {

// The one filter label that SaveDocument and LoadDocument both offer, with the extension "qwjd"
// added beside it, so a saved document is listed when loading.
constexpr const char* kDocumentFilter = "Quarrow. Jigcrafter Document (.qwjd)";
// Passed as the last argument to both Save and Open, so writing and reading a document use the
// same value.
constexpr uint32_t kDocumentType = 0x51576A64;  // 'QWjd'

// Failures shown in the system message box under their caption.
class CBoxMessages : public CUserMessageSink {
public:
    // The owner may be null: SaveDocument and LoadDocument pass nullptr. It is handed to
    // MessageBox unchanged.
    explicit CBoxMessages(CQWF_Window* owner) : m_owner(owner) {}
    // A null text becomes an empty string, and a null caption becomes qwexport::kErrorCaption.
    // With no app object the message is dropped without being shown.
    void ShowMessage(const char* text, const char* caption) override
    {
        if (CQWF_App* app = CQWF_App::GetApp())
            app->MessageBox(text ? text : "", caption ? caption : qwexport::kErrorCaption, m_owner);
    }

private:
    CQWF_Window* m_owner;
};

// Carries the model and the sink through the dialog's void* context to WriteDocument. It lives on
// SaveDocument's stack for the call to Save.
struct DocumentWrite {
    CLayoutModel* model;
    CUserMessageSink* messages;
};

// Save's write callback. The context must point to a DocumentWrite; the cast does not check this.
// The result is the write's success.
bool WriteDocument(CQWF_StdFile* file, void* context)
{
    auto* w = static_cast<DocumentWrite*>(context);
    return qwdoc::WriteDocumentFile(file, w->model, w->messages);
}

// The settings are held by value, so the callback sees exactly what ShowExportLMDialog filled in
// before calling Save.
struct KnifeWrite {
    const CLayoutModel* model;
    KnifePathSettings settings;
    CQWF_Progress* progress;
    CUserMessageSink* messages;
};

bool WriteKnives(CQWF_StdFile* file, void* context)
{
    auto* w = static_cast<KnifeWrite*>(context);
    // A null file fails without writing anything; otherwise the result is the PostScript writer's.
    return file && qwexport::WriteLayoutPostScript(file, *w->model, w->settings, w->progress, w->messages);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Piece export.

void CWnd_Main::ShowExportDialog()
{
    // Runs only with a plugin, in Puzzle mode, and with no effect window open; otherwise it
    // returns without a message.
    if (!m_plugin || m_mode != kPuzzleMode || m_effectOpen)
        return;
    QWF_HostInfo* info = m_plugin->GetHostInfo();
    // Only a host layout of 1 is exported. Any other value, or missing host info, shows the box
    // and stops.
    if (!info || info->layout != 1) {
        CWnd_MessageBox::Ask(this, "Unsupported Color mode for Export!",
                             "Export feature is supported ONLY for \ndocuments in the RGB color mode.",
                             0, CWnd_MessageBox::kOk);
        return;
    }
    // The export reads exactly four planes. An empty image, or any other plane count, ends here
    // silently.
    if (m_piecesImage.IsEmpty() || CQWF_Image::PlaneCount(m_piecesImage.GetType()) != 4)
        return;
    CEngineExportSource source(m_plugin->GetEngine());
    uint8_t* planes[4];
    for (int c = 0; c < 4; ++c)
        planes[c] = m_piecesImage.GetPlane(c);
    CJigcrafter& engine = m_plugin->GetEngine();
    // The document image is anti-aliased only when the engine has anti-aliasing on and razor cut
    // off.
    source.SetDocumentImage(planes, m_piecesImage.GetWidth(), m_piecesImage.GetWidth(),
                            m_piecesImage.GetHeight(), m_plugin->GetMask(), m_plugin->GetMaskStride(),
                            engine.GetAntiAliasing() && !engine.GetRazorCut());

    CExportDialogModel model;
    // Counts come from the source, and options come from the preferences, so the dialog opens with
    // the options last saved.
    model.counts = qwexport::CountPieces(source);
    qwexport::LoadPieceExportOptions(m_plugin->GetPreferences(), model.options);
    const MainDialogRunners& runners = GetMainDialogRunners();
    CFilterDialogHost host(m_plugin);
    // Only a result of 1 goes on. A missing runner or any other result stops before the options
    // are saved.
    if (!runners.exportPieces || runners.exportPieces(&host, this, model) != 1)
        return;
    // Update derives itemCount from the chosen options. The options are saved even if the export
    // then stops at the count check.
    model.Update();
    qwexport::SavePieceExportOptions(m_plugin->GetPreferences(), model.options);

    const uint32_t count = model.itemCount;
    // Zero items, or more than 100000, ends quietly after the options are saved.
    if (count == 0 || count > 100000)
        return;
    CBoxMessages messages(this);
    CMainProgress progress(this, "The Exporting is in progress:");
    CPieceExport exporter(source, &progress, &messages);
    ExportDocument document;
    // Uses the larger of the two resolutions: 300 vertical and 72 horizontal give 300.
    document.resolution = std::max(info->vResolution, info->hResolution);
    document.profile = info->profileSize > 0 ? info->profile : nullptr;
    // A negative profileSize is clamped to 0 before the unsigned cast, so -1 cannot become a huge
    // size.
    document.profileSize = static_cast<uint32_t>(std::max(info->profileSize, 0));
    // Progress steps to 40, 90 and 100 only when Prepare succeeds. FadeStatus and ShowPicture run
    // either way.
    if (exporter.Prepare(count, model.options, document)) {
        progress.SetPercent(40);
        CQWF_PlatformFileDialog dialog;
        // An exportTo of 1 writes one file through WritePsd, with the exporter as context. Any
        // other value saves one file per suffix the exporter lists.
        if (model.options.exportTo == 1) {
            dialog.AddFilter("Adobe Photoshop Document (.psd)", "psd");
            dialog.SetFileName("Untitled.psd");
            dialog.SetTitle("Save Photoshop Document (.PSD)...");
            dialog.Save(&CPieceExport::WritePsd, &exporter, this, 0x50534420);
        } else {
            dialog.AddFilter("Portable Network Graphics (.png)", "png");
            dialog.SetFileName("Untitled.png");
            dialog.SetTitle("Save PNG file(s)(.PNG)...");
            dialog.SaveMultiple(exporter.GetSuffixes(), exporter, this, 0x504E4766);
        }
        progress.SetPercent(90);
        // Finish runs whatever the file dialog returned, including when it was cancelled.
        exporter.Finish();
        progress.SetPercent(100);
    }
    FadeStatus();
    ShowPicture();
}

// ---------------------------------------------------------------------------------------------
// Knife-path export.

void CWnd_Main::ShowExportLMDialog()
{
    if (!m_plugin || m_mode != kLayoutMode)
        return;
    CExportLMDialogModel model;
    model.counts = qwexport::CountKnives(m_layout);
    qwexport::LoadKnifeExportOptions(m_plugin->GetPreferences(), model.options);
    const MainDialogRunners& runners = GetMainDialogRunners();
    CFilterDialogHost host(m_plugin);
    if (!runners.exportKnives || runners.exportKnives(&host, this, model) != 1)
        return;
    model.Update();
    qwexport::SaveKnifeExportOptions(m_plugin->GetPreferences(), model.options);
    // An export with no knives, or with exportTo other than 1 or 2, stops after the options are
    // saved.
    if (model.knifeCount == 0 || (model.options.exportTo != 1 && model.options.exportTo != 2))
        return;

    const bool eps = model.options.exportTo == 1;
    QWF_HostInfo* info = m_plugin->GetHostInfo();
    CBoxMessages messages(this);
    CMainProgress progress(this, "The Saving is in progress:");
    KnifeWrite write{&m_layout, KnifePathSettings{}, &progress, &messages};
    write.settings.eps = eps;
    // An exportWhat of 3 sets the "all" flag; every other value leaves it off.
    write.settings.all = model.options.exportWhat == 3;
    // Without host info the resolution falls back to 72.
    write.settings.resolution = info ? info->hResolution : 72.0;
    write.settings.width = m_plugin->GetWorkingWidth();
    write.settings.height = m_plugin->GetWorkingHeight();
    CQWF_PlatformFileDialog dialog;
    dialog.AddFilter(eps ? "Encapsulated PostScript (.eps)" : "Adobe Illustrator (.ai)", eps ? "eps" : "ai");
    dialog.SetFileName(eps ? "Untitled.eps" : "Untitled.ai");
    dialog.SetTitle("Save Layout (PostScript)...");
    // The dialog's result is not checked; FadeStatus runs after it either way.
    dialog.Save(&WriteKnives, &write, this, eps ? 0x45505346 : 0x41492020);
    FadeStatus();
}

// ---------------------------------------------------------------------------------------------
// Layout documents.

bool CWnd_Main::SaveDocument()
{
    if (m_effectOpen)
        return false;
    // No owner window is given, so failure boxes are shown without an owner.
    CBoxMessages messages(nullptr);
    DocumentWrite write{&m_layout, &messages};
    CQWF_PlatformFileDialog dialog;
    dialog.AddFilter(kDocumentFilter, "qwjd");
    dialog.SetFileName("Untitled.qwjd");
    dialog.SetTitle("Save Document...");
    // Returns the dialog's result, which includes WriteDocument's success.
    return dialog.Save(&WriteDocument, &write, this, kDocumentType);
}

bool CWnd_Main::LoadDocument()
{
    if (m_effectOpen || !m_plugin)
        return false;
    CQWF_PlatformFileDialog dialog;
    dialog.AddFilter(kDocumentFilter, "qwjd");
    dialog.SetTitle("Load Document...");
    if (!dialog.Open(this, kDocumentType))
        return false;
    CBoxMessages messages(nullptr);
    qwdoc::LayoutDocument document;
    if (!qwdoc::ReadDocument(dialog.GetChosenPath(), document, &messages))
        return false;
    // A document whose layout would be refused is a failed load that changes nothing: neither
    // the mode nor the layout nor what Undo brings back.
    if (!qwdoc::CheckDocument(m_layout, document, &messages))
        return false;
    // In Puzzle mode Relayout must return 0. Otherwise the load fails after a message and before
    // any undo is recorded.
    if (m_mode == kPuzzleMode && Relayout() != 0) {
        // Without a Cutter the document could not be shown for cutting: say so rather than drop it.
        messages.ShowMessage("Cannot open the Cutter for the loaded document.", qwexport::kErrorCaption);
        return false;
    }
    if (!m_cutter)
        return false;
    // The undo record is taken just before ApplyDocument, so Undo brings back the grid from before
    // the load.
    m_layout.RecordUndo(0, CLayoutModel::kFullGrid);
    uint8_t* records = nullptr;
    uint32_t count = 0;
    if (!qwdoc::ApplyDocument(m_layout, document, &records, &count, &messages))
        return false;
    ShowLayoutInCutter();
    m_cutter->RefreshControls();
    // Records are optional. If the Cutter refuses them, the whole main window closes and the load
    // reports failure.
    if (records && count > 0 && !m_cutter->SetLoadedRecords(records, count)) {
        CloseWindow();
        return false;
    }
    RedrawLayout();
    RepaintPreview();
    return true;
}

// ---------------------------------------------------------------------------------------------
// Preferences.

void CWnd_Main::ShowPreferences()
{
    if (!m_plugin || m_effectOpen)
        return;
    // The dialog edits a copy, so cancelling leaves m_prefs untouched.
    ViewPreferences values = m_prefs;
    const MainDialogRunners& runners = GetMainDialogRunners();
    CFilterDialogHost host(m_plugin);
    if (!runners.preferences || runners.preferences(&host, this, values) != 1)
        return;
    // Compared before m_prefs is overwritten, which is the only point where both values are still
    // at hand.
    const bool opacityChanged = values.delKnifeOpacity != m_prefs.delKnifeOpacity;
    m_prefs = values;
    uint32_t out1 = 0, out2 = 0, in1 = 0, in2 = 0;
    qwpref::OutsideColours(m_prefs, out1, out2);
    qwpref::TransparencyColours(m_prefs, in1, in2);
    // The background colours are pushed on every accepted dialog, whether or not they changed.
    m_preview.SetBackColours(in1, in2, out1, out2);
    if (opacityChanged) {
        m_drawing.SetHiddenKnifeOpacity(m_prefs.delKnifeOpacity);
        // The hidden-knife opacity shows in the layout drawing, so only Layout mode needs a redraw
        // for it.
        if (m_mode == kLayoutMode)
            RedrawLayout();
    }
    ShowPicture();
    // Written to the preferences only after the new values have been applied to the view.
    qwpref::WritePreferences(m_plugin->GetPreferences(), m_prefs);
}
