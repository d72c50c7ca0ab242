/*
 * Supplies the input drivers, captured pictures and skin packages that UI tests run on. UiDriver
 * makes one window system and one app the current ones, turns window-relative points into screen
 * points and pumps events after each synthetic input. HeadlessUi feeds an in-memory window system,
 * and X11Ui a real X display, starting a private Xvfb when none is named and holding a per-display
 * file lock for its lifetime. WindowManager starts openbox on that display for tests that need
 * one. SkinBuilder writes values, packed images and masks into a storage file in a temporary
 * folder, then registers the finished bytes as the "qws4" resource an app loads its package from.
 */
#include "support/ui_test_support.h"

#include <png.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "framework/core/qwf_block.h"
#include "framework/core/qwf_storage.h"
#include "framework/ui/qwf_app.h"
#include "framework/ui/qwf_control.h"
#include "framework/ui/qwf_window.h"
#include "platform/qw_paths.h"
#include "platform/qw_resource.h"
#include "support/test_support.h"

namespace qwtest {

// Points outside the picture read as 0. Pixels are row-major, 3 bytes each, packed as 0xRRGGBB: in
// a width-4 picture, (2,1) starts at byte (1*4+2)*3 = 18.
uint32_t Picture::At(int32_t x, int32_t y) const
{
    if (x < 0 || y < 0 || x >= width || y >= height) return 0;
    const uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
    return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
}

// Writes 8-bit RGB with one row of width*3 bytes per call; an empty picture or an unopenable path
// gives false before any file work.
bool WritePng(const std::string& path, const Picture& picture)
{
    if (picture.width <= 0 || picture.height <= 0) return false;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool ok = false;
    // setjmp returns nonzero when a later libpng call reports an error, which skips the remaining
    // steps and leaves ok false.
    if (png && info && !setjmp(png_jmpbuf(png))) {
        png_init_io(png, f);
        png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width),
                     static_cast<png_uint_32>(picture.height), 8, PNG_COLOR_TYPE_RGB,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int32_t y = 0; y < picture.height; ++y)
            png_write_row(png, const_cast<png_bytep>(&picture.rgb[static_cast<size_t>(y) * picture.width * 3]));
        png_write_end(png, nullptr);
        ok = true;
    }
    png_destroy_write_struct(&png, &info);
    // Success needs both the written image and a successful close, since a failing close can lose
    // buffered bytes.
    return std::fclose(f) == 0 && ok;
}

namespace {
// Adds the window's left and top, so (10,5) in a window at (100,200) becomes (110,205).
void ToScreen(CQWF_Window& window, int32_t& x, int32_t& y)
{
    QWF_Rect r{0, 0, 0, 0};
    window.GetWindowRect(r);
    x += r.left;
    y += r.top;
}
}  // namespace

// --- the driver ---

void UiDriver::Install(qwp::WindowSystem* system, CQWF_App* app)
{
    // The previous window system and app are kept for Uninstall; with no app given, the driver
    // creates and owns one.
    m_system = system;
    m_previousSystem = qwp::SetWindowSystem(system);
    m_previousApp = CQWF_App::GetApp();
    if (!app) {
        m_ownApp = std::make_unique<CQWF_App>();
        app = m_ownApp.get();
    }
    m_app = app;
    CQWF_App::SetApp(app);
}

// The previous app is restored before the owned one is destroyed, so the current app never points
// at a freed object; m_system null marks the work as done, so a second call does nothing.
void UiDriver::Uninstall()
{
    if (!m_system) return;
    CQWF_App::SetApp(m_previousApp);
    m_ownApp.reset();
    qwp::SetWindowSystem(m_previousSystem);
    m_system = nullptr;
}

UiDriver::~UiDriver() { Uninstall(); }

void UiDriver::MoveTo(CQWF_Window& window, int32_t x, int32_t y)
{
    ToScreen(window, x, y);
    PointerTo(x, y);
    Pump();
}

// Moving first makes the button go down at the point, not wherever the pointer was.
void UiDriver::Press(CQWF_Window& window, int32_t x, int32_t y, int button)
{
    MoveTo(window, x, y);
    Button(button, true);
    Pump();
}

void UiDriver::Release(CQWF_Window& window, int32_t x, int32_t y, int button)
{
    MoveTo(window, x, y);
    Button(button, false);
    Pump();
}

// The release follows at the same point without another move, so the control under the press also
// gets the release.
void UiDriver::Click(CQWF_Window& window, int32_t x, int32_t y, int button)
{
    Press(window, x, y, button);
    Button(button, false);
    Pump();
}

void UiDriver::Drag(CQWF_Window& window, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int steps)
{
    // Screen points are fixed at the start: the window may move under the pointer.
    int32_t sx = x0, sy = y0, ex = x1, ey = y1;
    ToScreen(window, sx, sy);
    ToScreen(window, ex, ey);
    PointerTo(sx, sy);
    Pump();
    Button(0, true);
    Pump();
    // Integer steps end exactly on the end point: from x 0 to 10 in 4 steps gives 2, 5, 7, 10.
    // With steps of 0 or less the button goes up at the start.
    for (int i = 1; i <= steps; ++i) {
        PointerTo(sx + (ex - sx) * i / steps, sy + (ey - sy) * i / steps);
        Pump();
    }
    Button(0, false);
    Pump();
}

// False for no control or a whole rectangle, which has no point worth clicking; otherwise the
// centre is clicked.
bool UiDriver::ClickControl(CQWF_Window& window, int32_t index)
{
    CQWF_Control* c = window.GetControl(index);
    if (!c) return false;
    QWF_Rect r = c->GetRect();
    if (QWF_IsWholeRect(r)) return false;
    Click(window, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
    return true;
}

bool UiDriver::ClickControl(CQWF_Window& window, const char* name)
{
    return ClickControl(window, window.FindControl(name));
}

// Press and release go in before one pump, so both are dispatched together.
void UiDriver::Key(uint32_t key)
{
    KeyEvent(key, true);
    KeyEvent(key, false);
    Pump();
}

Picture UiDriver::Pixels(CQWF_Window& window)
{
    Picture p;
    m_system->CaptureWindow(window.GetHWND(), p.rgb, p.width, p.height);
    return p;
}

bool UiDriver::Screenshot(CQWF_Window& window, const std::string& name)
{
    return WritePng(OutputDir("screens") + "/" + name + ".png", Pixels(window));
}

// --- headless ---

HeadlessUi::HeadlessUi(CQWF_App* app) { Install(&m_ws, app); }

HeadlessUi::~HeadlessUi() = default;

// Drains the queued events with a zero wait, dispatching each until none remain.
void HeadlessUi::Pump()
{
    qwp::Event e;
    while (m_ws.TakeEvent(e, 0, {qwp::EventType::Quit})) m_ws.Dispatch(e);
}

void HeadlessUi::Button(int button, bool down) { down ? m_ws.PressButton(button) : m_ws.ReleaseButton(button); }

void HeadlessUi::KeyEvent(uint32_t key, bool down) { down ? m_ws.KeyDown(key) : m_ws.KeyUp(key); }

void UiDriver::Wheel(CQWF_Window& window, int32_t x, int32_t y, int32_t notches)
{
    MoveTo(window, x, y);
    WheelEvent(notches);
    Pump();
}

void HeadlessUi::Type(const std::string& text)
{
    m_ws.TypeText(text);
    Pump();
}

// Modifiers go down in the order Ctrl, Shift, Alt and up in reverse: Ctrl+Shift+K gives Ctrl,
// Shift, K down, K up, Shift up, Ctrl up, all in one pump.
void HeadlessUi::Chord(uint32_t key, bool ctrl, bool shift, bool alt)
{
    const uint32_t mods[3] = {ctrl ? qwp::vk::Control : 0u, shift ? qwp::vk::Shift : 0u, alt ? qwp::vk::Alt : 0u};
    for (uint32_t m : mods)
        if (m) m_ws.KeyDown(m);
    m_ws.KeyDown(key);
    m_ws.KeyUp(key);
    for (int i = 2; i >= 0; --i)
        if (mods[i]) m_ws.KeyUp(mods[i]);
    Pump();
}

// Moves the headless clock, then dispatches whatever the new time makes due.
void HeadlessUi::Advance(uint64_t milliseconds)
{
    m_ws.AdvanceTime(milliseconds);
    Pump();
}

Picture HeadlessUi::Screen()
{
    Picture p;
    m_ws.CaptureScreen(p.rgb, p.width, p.height);
    return p;
}

bool HeadlessUi::ScreenScreenshot(const std::string& name)
{
    return WritePng(OutputDir("screens") + "/" + name + ".png", Screen());
}

// --- X11 ---

namespace {
// The pid of the private Xvfb; -1 while there is none.
pid_t g_privateServer = -1;

void StopPrivateServer()
{
    if (g_privateServer <= 0) return;
    ::kill(g_privateServer, SIGTERM);
    ::waitpid(g_privateServer, nullptr, 0);
    g_privateServer = -1;
}

// Without a test display given, a private Xvfb of this program (once, stopped when the program
// ends, or by the system when it dies) named in QW_TEST_DISPLAY: the X11 tests run wherever
// Xvfb is installed, also when the test program runs alone. False when there is none.
bool StartPrivateServer()
{
    // Only the first call tries; later calls report whether that server is still recorded.
    static bool tried = false;
    if (tried) return g_privateServer > 0;
    tried = true;
    int fds[2];
    // Xvfb writes its display number to the fd named by -displayfd; O_CLOEXEC keeps the pipe from
    // leaking into other children.
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    const std::string fd = std::to_string(fds[1]);
    const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1366x768x24", "-nolisten", "tcp", nullptr};
    // Taken before fork: if the parent dies before the child's death signal is set, getppid
    // differs and the child leaves.
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) ::_exit(1);
        ::fcntl(fds[1], F_SETFD, 0);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        // Found on the path; without one the display's number never comes.
        ::execvp(argv[0], const_cast<char* const*>(argv));
        ::_exit(127);
    }
    ::close(fds[1]);
    // Each byte waits at most 10 seconds. If exec fails, the write end closes with the child, read
    // returns 0 and the number stays empty.
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    char c;
    while (pid > 0 && ::poll(&p, 1, 10000) == 1 && ::read(fds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
    ::close(fds[0]);
    if (pid <= 0) return false;
    g_privateServer = pid;
    // Registered once, since tried blocks a second start.
    std::atexit(StopPrivateServer);
    if (number.empty()) {
        StopPrivateServer();
        return false;
    }
    ::setenv("QW_TEST_DISPLAY", (":" + number).c_str(), 1);
    return true;
}
}  // namespace

// m_why tells a test why this driver cannot be used; m_ws stays empty then.
X11Ui::X11Ui(CQWF_App* app)
{
    const char* display = std::getenv("QW_TEST_DISPLAY");
    if ((!display || !*display) && StartPrivateServer()) display = std::getenv("QW_TEST_DISPLAY");
    if (!display || !*display) {
        m_why = "no X11 test display (QW_TEST_DISPLAY, or Xvfb to start one)";
        return;
    }
    // One X11 test at a time on a display, across the test programs that ctest runs at once.
    std::string lock = "/tmp/qw-x11-test";
    // Characters other than letters and digits become '_', so display ":1" locks
    // /tmp/qw-x11-test_1.lock.
    for (const char* p = display; *p; ++p) lock.push_back(std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_');
    m_lock = ::open((lock + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    // The lock is held until the destructor closes the fd; if the file cannot be opened, the test
    // runs unlocked.
    if (m_lock >= 0) ::flock(m_lock, LOCK_EX);
    // Xvfb refuses a connection now and then while it has not yet accepted the last ones (the
    // socket's backlog is full, EAGAIN): such an open is tried again after a short pause.
    for (int attempt = 0; attempt < 50 && !m_ws; ++attempt) {
        // At most 50 tries 20 ms apart, about a second in all.
        if (attempt) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        m_ws = qwp::X11WindowSystem::Open(display);
    }
    if (!m_ws) {
        m_why = std::string("cannot open the X11 test display ") + display;
        return;
    }
    // A test that waits this long for events has lost its way.
    m_ws->SetWaitLimit(20000);
    Install(m_ws.get(), app);
}

// Uninstall comes before closing the connection, so no current window system refers to a closed
// display; the lock is released last.
X11Ui::~X11Ui()
{
    Uninstall();
    m_ws.reset();
    if (m_lock >= 0) ::close(m_lock);
}

// Sync before each drain queues what the server produced for earlier requests; repeating three
// times gives events caused by the last dispatch a chance to arrive too.
void X11Ui::Pump()
{
    qwp::Event e;
    for (int round = 0; round < 3; ++round) {
        m_ws->Sync();
        while (m_ws->TakeEvent(e, 0, {qwp::EventType::Quit})) m_ws->Dispatch(e);
    }
}

void X11Ui::PointerTo(int32_t x, int32_t y) { m_ws->FakeMotion(x, y); }

void X11Ui::Button(int button, bool down)
{
    // Driver buttons 0, 1, 2 become X buttons 1, 3, 2, left, right and middle; other numbers are
    // ignored.
    static constexpr int kX11Buttons[3] = {1, 3, 2};
    if (button >= 0 && button < 3) m_ws->FakeButton(kX11Buttons[button], down);
}

void X11Ui::KeyEvent(uint32_t key, bool down) { m_ws->FakeKey(key, down); }

void X11Ui::WheelEvent(int32_t notches)
{
    // Buttons 4 and 5 are the wheel's two ways, one click a notch.
    const int button = notches > 0 ? 4 : 5;
    // -3 sends three presses and releases of button 5 with a pump after each; 0 sends nothing.
    for (int32_t i = 0; i < (notches > 0 ? notches : -notches); ++i) {
        m_ws->FakeButton(button, true);
        m_ws->FakeButton(button, false);
        Pump();
    }
}

// --- a window manager ---

WindowManager::WindowManager() = default;

WindowManager::~WindowManager() { Stop(); }

bool WindowManager::Start(X11Ui& ui, std::string& why)
{
    // A running openbox is stopped first. Of the two folders, /usr/local/bin wins when both hold
    // openbox, being checked last.
    Stop();
    std::string program;
    for (const char* folder : {"/usr/bin", "/usr/local/bin"})
        if (::access((std::string(folder) + "/openbox").c_str(), X_OK) == 0) program = std::string(folder) + "/openbox";
    if (program.empty()) return (why = "no window manager (openbox) to test with"), false;
    if (ui.Ws().WindowManagerRunning()) return (why = "another window manager owns the test display"), false;
    // A fresh home and XDG folders keep openbox from reading or writing the user's settings.
    m_home = std::make_unique<TempDir>();
    // Everything the child needs, made before it is started.
    std::vector<std::string> env{"DISPLAY=" + std::string(std::getenv("QW_TEST_DISPLAY")), "HOME=" + m_home->Path(),
                                 "XDG_CONFIG_HOME=" + m_home->File("config"), "XDG_CACHE_HOME=" + m_home->File("cache"),
                                 "XDG_DATA_HOME=" + m_home->File("data"), "PATH=/usr/bin:/bin"};
    // The environment and argument arrays are built before fork, so the child does nothing between
    // fork and exec but redirect its output.
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string arg0 = "openbox", arg1 = "--sm-disable";
    char* argv[] = {arg0.data(), arg1.data(), nullptr};
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) return (why = "cannot start openbox"), false;
    if (pid == 0) {
        // Ends with the test program, however it ends.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(127);
        const int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
        }
        ::execve(program.c_str(), argv, envp.data());
        ::_exit(127);
    }
    m_pid = pid;
    m_ui = &ui;
    // It owns the screen once it names its check window on the root.
    for (int round = 0; round < 3000; ++round) {
        if (ui.Ws().WindowManagerRunning()) {
            ui.Pump();
            return true;
        }
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            return (why = "openbox ended at its start"), false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    Stop();
    return (why = "openbox did not take the screen within 30 seconds"), false;
}

// Waits for openbox, retrying a wait interrupted by a signal, then up to 30 seconds for the
// display to report no window manager. m_ui was set by the Start that set m_pid.
void WindowManager::Stop()
{
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGTERM);
    int status = 0;
    while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
    m_pid = -1;
    // The server lets the screen go once it has seen the connection close.
    for (int round = 0; round < 3000 && m_ui->Ws().WindowManagerRunning(); ++round)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    m_ui->Pump();
    // The home folder goes only after openbox has ended.
    m_home.reset();
}

// --- skin packages ---

struct SkinBuilder::Impl {
    // bytes holds the finished package and must outlive its registration; finished makes the
    // storage close only once.
    TempDir dir;
    std::string file;
    CQWF_Storage storage;
    std::vector<uint8_t> bytes;
    bool finished = false;
};

namespace {
// The builder whose bytes are registered, so that only its destructor unregisters them.
const std::vector<uint8_t>* g_resource = nullptr;
}  // namespace

SkinBuilder::SkinBuilder() : m(std::make_unique<Impl>())
{
    m->file = m->dir.File("skin.qws4");
    m->storage.OpenFile(qwp::ToWindowsPath(m->file.c_str()).c_str(), CQWF_Storage::kModeCreate);
}

SkinBuilder::~SkinBuilder()
{
    if (g_resource == &m->bytes) {
        g_resource = nullptr;
        qwp::RegisterResource("qws4", "qws4", nullptr, 0);
    }
}

// Creates every missing folder before each '>': "A>B>C" creates "A" and "A>B", and the value
// itself is "A>B>C".
void SkinBuilder::Folders(const std::string& key)
{
    for (size_t at = key.find('>'); at != std::string::npos; at = key.find('>', at + 1)) {
        std::string folder = key.substr(0, at);
        if (m->storage.GetKind(folder.c_str()) == CQWF_Storage::kKindMissing)
            m->storage.CreateFolder(folder.c_str());
    }
}

// Zip mode 1 output; an empty vector when packing fails.
std::vector<uint8_t> SkinBuilder::Pack(const std::vector<uint8_t>& bytes)
{
    CQWF_ZipBlock zip;
    zip.SetMode(1);
    zip.SetInput(bytes.data(), bytes.size());
    CQWF_Mem out;
    zip.SetOutputMem(&out);
    if (!zip.Process()) return {};
    return std::vector<uint8_t>(out.GetData(), out.GetData() + out.GetSize());
}

namespace {
// left, top, right, bottom as 16-bit big-endian pairs: left 300 gives 0x01, 0x2C. Only the low 16
// bits are kept.
std::vector<uint8_t> Header(const QWF_Rect& r)
{
    return {uint8_t(r.left >> 8), uint8_t(r.left), uint8_t(r.top >> 8), uint8_t(r.top),
            uint8_t(r.right >> 8), uint8_t(r.right), uint8_t(r.bottom >> 8), uint8_t(r.bottom)};
}
}  // namespace

// After the header come four planes of w*h bytes, red, green, blue, then alpha, each row-major.
// colour gets absolute points and returns 0xAARRGGBB. A 2x1 image puts red at 8-9, green at 10-11,
// blue at 12-13, alpha at 14-15.
void SkinBuilder::Image(const std::string& key, const QWF_Rect& rect,
                        const std::function<uint32_t(int32_t, int32_t)>& colour)
{
    std::vector<uint8_t> b = Header(rect);
    const int32_t w = rect.right - rect.left, h = rect.bottom - rect.top;
    const size_t plane = static_cast<size_t>(w) * h;
    b.resize(8 + 4 * plane);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const uint32_t c = colour(rect.left + x, rect.top + y);
            const size_t i = 8 + static_cast<size_t>(y) * w + x;
            b[i] = uint8_t(c >> 16);
            b[i + plane] = uint8_t(c >> 8);
            b[i + 2 * plane] = uint8_t(c);
            b[i + 3 * plane] = uint8_t(c >> 24);
        }
    Blob(key, Pack(b));
}

// Unlike Image, a single byte per pixel, row-major, not planar.
void SkinBuilder::Mask(const std::string& key, const QWF_Rect& rect,
                       const std::function<uint8_t(int32_t, int32_t)>& value)
{
    std::vector<uint8_t> b = Header(rect);
    for (int32_t y = rect.top; y < rect.bottom; ++y)
        for (int32_t x = rect.left; x < rect.right; ++x) b.push_back(value(x, y));
    Blob(key, Pack(b));
}

void SkinBuilder::Blob(const std::string& key, const std::vector<uint8_t>& bytes)
{
    Folders(key);
    m->storage.SetBinary(key.c_str(), bytes.data(), bytes.size());
}

void SkinBuilder::DWord(const std::string& key, uint32_t value)
{
    Folders(key);
    m->storage.SetDWord(key.c_str(), value);
}

void SkinBuilder::Word(const std::string& key, uint16_t value)
{
    Folders(key);
    m->storage.SetWord(key.c_str(), value);
}

void SkinBuilder::Byte(const std::string& key, uint8_t value)
{
    Folders(key);
    m->storage.SetByte(key.c_str(), value);
}

// The first call closes the storage and reads the file; later calls return the same bytes.
std::vector<uint8_t> SkinBuilder::Bytes()
{
    if (!m->finished) {
        m->storage.Close();
        std::string s;
        ReadWholeFile(m->file, s);
        m->bytes.assign(s.begin(), s.end());
        m->finished = true;
    }
    return m->bytes;
}

// Registers the builder's own bytes under "qws4"; the destructor removes the registration, since
// the resource points into them. Returns the app's load result.
bool SkinBuilder::LoadInto(CQWF_App& app)
{
    Bytes();
    g_resource = &m->bytes;
    qwp::RegisterResource("qws4", "qws4", m->bytes.data(), m->bytes.size());
    return app.LoadPackageFromResource(true);
}

}  // namespace qwtest
