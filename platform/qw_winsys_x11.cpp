/*
 * Connects the program's windowing layer to an X server. Open makes the connection, finds the
 * visuals and extensions, interns the atoms and makes a hidden 1x1 helper window. The Native*
 * methods then give each logical window an X window, a GC and a client-side 32-bit image; drawings
 * are converted into that image before XPutImage. NativePoll drains the event queue through
 * HandleXEvent, which turns X events into pointer, key, focus, move and close calls and marks
 * stacking changes for KeepOwnedAbove. The helper window owns the clipboard and receives selection
 * and frame-extents replies, while popup menus and chooser programs run nested loops behind the
 * modal filter.
 */
#include "platform/qw_winsys_x11.h"

// The platform's own headers first: X11 defines names such as None and Cursor as macros.
#include "platform/qw_chooser.h"
#include "platform/qw_clock.h"
#include "platform/qw_fontraster.h"
#include "platform/qw_menu.h"
#include "platform/qw_paths.h"
#include "platform/qw_surface.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/shape.h>
#include <X11/keysym.h>
#include <poll.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>

namespace qwp {

// --- text ---

std::string Cp1252ToUtf8(const std::string& text)
{
    // Each input byte becomes one code point: ASCII stays as is and higher bytes go through
    // Cp1252ToUnicode. The code point is then written as UTF-8. Only the one-, two- and three-byte
    // forms are written, so the code points are taken to be below 0x10000.
    std::string out;
    for (char ch : text) {
        const uint8_t c = static_cast<uint8_t>(ch);
        uint32_t u = c < 0x80 ? c : Cp1252ToUnicode(c);
        // A nonzero byte that maps to code point 0 has no character and becomes '?'. A NUL byte
        // stays 0.
        if (!u && c) u = '?';
        if (u < 0x80) {
            out.push_back(static_cast<char>(u));
        } else if (u < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (u >> 6)));
            out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
        } else {
            // Three-byte form, for example U+20AC: 0x20AC >> 12 = 2 gives 0xE2, (0x20AC >> 6) &
            // 0x3F = 0x02 gives 0x82, and 0x20AC & 0x3F = 0x2C gives 0xAC.
            out.push_back(static_cast<char>(0xE0 | (u >> 12)));
            out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
        }
    }
    return out;
}

namespace {
// Searches the 128 high bytes linearly for the code point. A return of 0 means no byte maps to it,
// and callers read 0 as "no character", so U+0000 and an unmapped code point look alike.
uint8_t UnicodeToCp1252(uint32_t u)
{
    if (u < 0x80) return static_cast<uint8_t>(u);
    for (int c = 0x80; c <= 0xFF; ++c)
        if (Cp1252ToUnicode(static_cast<uint8_t>(c)) == u) return static_cast<uint8_t>(c);
    return 0;
}
}  // namespace

std::string Utf8ToCp1252(const std::string& text)
{
    std::string out;
    // Decodes one UTF-8 sequence on each pass and writes one Cp1252 byte per code point. The lead
    // byte picks the length and the payload bits. Continuation bytes are masked but not checked,
    // so for example C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
    for (size_t i = 0; i < text.size();) {
        const uint8_t c = static_cast<uint8_t>(text[i]);
        uint32_t u = c;
        size_t n = 1;
        // A stray continuation byte (0x80 to 0xBF) becomes U+FFFD, which has no Cp1252 byte and so
        // ends up as '?'.
        if (c >= 0xF0) u = c & 0x07, n = 4;
        else if (c >= 0xE0) u = c & 0x0F, n = 3;
        else if (c >= 0xC0) u = c & 0x1F, n = 2;
        else if (c >= 0x80) u = 0xFFFD;
        // A sequence cut off by the end of the text keeps yielding 0xFFFD for each missing byte. i
        // may then step past the end, and the loop condition stops there.
        for (size_t k = 1; k < n; ++k)
            u = i + k < text.size() ? (u << 6) | (static_cast<uint8_t>(text[i + k]) & 0x3F) : 0xFFFD;
        i += n;
        // Any code point without a Cp1252 byte is written as '?'. An input NUL also becomes '?',
        // because its lookup returns 0 as well.
        const uint8_t b = UnicodeToCp1252(u);
        out.push_back(b ? static_cast<char>(b) : '?');
    }
    return out;
}

// --- the backend ---

namespace {
// Set by RecordError. Callers zero it, force a round trip with XSync, then test it to learn
// whether their requests were refused. It is process-wide and shared by every connection.
int g_lastError = 0;
// Installed with XSetErrorHandler in Open. It replaces Xlib's default handler, which would end the
// process, so protocol errors are only recorded.
int RecordError(Display*, XErrorEvent* e)
{
    g_lastError = e->error_code;
    return 0;
}

// Native state of one window, owned through Win::native. NativeCreate makes it; NativeDestroy or
// the destructor frees it.
struct XWin {
    Window xid = 0;
    Window frame = 0;  // the child of the root that holds the window (itself, or a window manager's frame); 0: not known
    GC gc = nullptr;
    XImage* image = nullptr;
    // Set only for overlays, which use the 32-bit visual and are drawn by NativeUpdateOverlay
    // instead of NativePresent.
    bool argb = false;
    // Made only for overlays, because a window whose depth differs from the root's default needs a
    // colormap of its visual.
    Colormap colormap = 0;
};

// Counts the trailing zero bits of a channel mask, giving the shift that puts an 8-bit value into
// place; for example 0xFF0000 gives 16. A zero mask gives 0.
uint32_t ShiftOf(unsigned long mask)
{
    uint32_t s = 0;
    while (mask && !(mask & 1)) mask >>= 1, ++s;
    return s;
}

// A client-side picture of w x h pixels, 32 bits each, zeroed; null when it cannot be made.
XImage* CreateImage(Display* dpy, Visual* visual, int depth, int32_t w, int32_t h)
{
    // The buffer is zeroed, so a new window starts black (or fully transparent with the 32-bit
    // visual). Once XCreateImage succeeds the image owns the buffer, and XDestroyImage frees both.
    // Passing 0 bytes per line lets Xlib compute the row length.
    char* data = static_cast<char*>(std::calloc(static_cast<size_t>(w) * h, 4));
    XImage* image = data ? XCreateImage(dpy, visual, static_cast<unsigned>(depth), ZPixmap, 0, data,
                                        static_cast<unsigned>(w), static_cast<unsigned>(h), 32, 0)
                         : nullptr;
    // Only when XCreateImage failed does the buffer still belong here. A failed calloc reaches
    // this line with data null.
    if (!image) std::free(data);
    return image;
}

struct KeyMap {
    KeySym sym;
    uint32_t key;
};
// Searched linearly in both directions. Several keysyms share a key, and SymOfKey takes the first
// match, so vk::Return gives XK_Return rather than XK_KP_Enter and vk::Alt gives XK_Alt_L.
constexpr KeyMap kKeys[] = {
    {XK_BackSpace, vk::Back}, {XK_Tab, vk::Tab}, {XK_ISO_Left_Tab, vk::Tab}, {XK_Return, vk::Return},
    {XK_KP_Enter, vk::Return}, {XK_Escape, vk::Escape}, {XK_space, vk::Space}, {XK_Prior, vk::PageUp},
    {XK_KP_Prior, vk::PageUp}, {XK_Next, vk::PageDown}, {XK_KP_Next, vk::PageDown}, {XK_End, vk::End},
    {XK_KP_End, vk::End}, {XK_Home, vk::Home}, {XK_KP_Home, vk::Home}, {XK_Left, vk::Left},
    {XK_KP_Left, vk::Left}, {XK_Up, vk::Up}, {XK_KP_Up, vk::Up}, {XK_Right, vk::Right},
    {XK_KP_Right, vk::Right}, {XK_Down, vk::Down}, {XK_KP_Down, vk::Down}, {XK_Insert, vk::Insert},
    {XK_KP_Insert, vk::Insert}, {XK_Delete, vk::Delete}, {XK_KP_Delete, vk::Delete},
    {XK_Shift_L, vk::Shift}, {XK_Shift_R, vk::Shift}, {XK_Control_L, vk::Control},
    {XK_Control_R, vk::Control}, {XK_Alt_L, vk::Alt}, {XK_Alt_R, vk::Alt}, {XK_Meta_L, vk::Alt},
    {XK_KP_Multiply, vk::Multiply}, {XK_KP_Add, vk::Add}, {XK_KP_Subtract, vk::Subtract},
    {XK_KP_Decimal, vk::Decimal}, {XK_KP_Divide, vk::Divide}, {XK_semicolon, vk::Semicolon},
    {XK_equal, vk::Equals}, {XK_comma, vk::Comma}, {XK_minus, vk::Minus}, {XK_period, vk::Period},
    {XK_slash, vk::Slash}, {XK_grave, vk::Grave}, {XK_bracketleft, vk::BracketLeft},
    {XK_backslash, vk::Backslash}, {XK_bracketright, vk::BracketRight}, {XK_apostrophe, vk::Quote},
};

// Letters fold to upper-case ASCII whichever case the keysym has (XK_b gives 'B'). Digits give
// ASCII, and keypad digits and F1 to F12 are mapped as ranges. 0 means the key is unknown.
uint32_t KeyOfSym(KeySym sym)
{
    if (sym >= XK_a && sym <= XK_z) return static_cast<uint32_t>(sym - XK_a + 'A');
    if (sym >= XK_A && sym <= XK_Z) return static_cast<uint32_t>(sym - XK_A + 'A');
    if (sym >= XK_0 && sym <= XK_9) return static_cast<uint32_t>(sym - XK_0 + '0');
    if (sym >= XK_KP_0 && sym <= XK_KP_9) return static_cast<uint32_t>(vk::Numpad0 + (sym - XK_KP_0));
    if (sym >= XK_F1 && sym <= XK_F12) return static_cast<uint32_t>(vk::F1 + (sym - XK_F1));
    for (const KeyMap& k : kKeys)
        if (k.sym == sym) return k.key;
    return 0;
}

KeySym SymOfKey(uint32_t key)
{
    // The inverse of KeyOfSym. Letters give the lower-case keysym, so a synthetic press implies no
    // Shift. NoSymbol makes FakeKey fail.
    if (key >= 'A' && key <= 'Z') return XK_a + (key - 'A');
    if (key >= '0' && key <= '9') return XK_0 + (key - '0');
    if (key >= vk::Numpad0 && key <= vk::Numpad0 + 9) return XK_KP_0 + (key - vk::Numpad0);
    if (key >= vk::F1 && key <= vk::F12) return XK_F1 + (key - vk::F1);
    for (const KeyMap& k : kKeys)
        if (k.key == key) return k.sym;
    return NoSymbol;
}

// The character a key press gives, as a keyboard's translation would (0: none).
uint8_t CharOfSym(KeySym sym, const char* text, int length, unsigned int state)
{
    // Delete is reported only as a key, never as a character.
    if (sym == XK_Delete || sym == XK_KP_Delete) return 0;
    // With Control held, a control character that XLookupString produced is passed through; for
    // example Ctrl+C comes out as 3.
    if (length == 1 && (static_cast<uint8_t>(text[0]) < 0x20) && (state & ControlMask)) return static_cast<uint8_t>(text[0]);
    if (sym == XK_Return || sym == XK_KP_Enter) return '\r';
    if (sym == XK_BackSpace) return 8;
    if (sym == XK_Tab || sym == XK_ISO_Left_Tab) return '\t';
    if (sym == XK_Escape) return 27;
    uint32_t u = 0;
    // Keysyms from 0x20 to 0x7E and from 0xA0 to 0xFF equal their Latin-1 code points. Keysyms of
    // the form 0x01xxxxxx carry the Unicode code point in their low 24 bits.
    if ((sym >= 0x20 && sym <= 0x7E) || (sym >= 0xA0 && sym <= 0xFF))
        u = static_cast<uint32_t>(sym);
    else if ((sym & 0xFF000000) == 0x01000000)
        u = static_cast<uint32_t>(sym & 0x00FFFFFF);
    else if (sym == XK_EuroSign)
        u = 0x20AC;
    else if (sym >= XK_KP_0 && sym <= XK_KP_9)
        u = static_cast<uint32_t>('0' + (sym - XK_KP_0));
    else if (sym == XK_KP_Multiply) u = '*';
    else if (sym == XK_KP_Add) u = '+';
    else if (sym == XK_KP_Subtract) u = '-';
    else if (sym == XK_KP_Decimal) u = '.';
    else if (sym == XK_KP_Divide) u = '/';
    // The code point must still have a Cp1252 byte; if it has none, UnicodeToCp1252 returns 0 and
    // no character is reported.
    if (!u) return 0;
    return UnicodeToCp1252(u);
}
}  // namespace

// Connection-wide state, reached through X11WindowSystem::m. Only Open fills it in, after the
// display opened.
struct X11WindowSystem::Impl {
    Display* dpy = nullptr;
    int screen = 0;
    Window root = 0;
    Visual* visual = nullptr;
    // 24 until Open reads the screen's default depth.
    int depth = 24;
    Visual* argbVisual = nullptr;
    // Shifts for placing 8-bit red, green and blue into a pixel of the default visual. Open
    // replaces these defaults from the visual's masks.
    uint32_t rShift = 16, gShift = 8, bShift = 0;
    bool shape = false;
    bool xtest = false;
    // X window id to handle. Filled by NativeCreate after success and erased by NativeDestroy, so
    // events for windows that are not registered map to handle 0.
    std::map<Window, WindowHandle> byXid;
    // Cursors made so far, keyed by cursor id. Each is made once and freed in the destructor.
    std::map<int32_t, ::Cursor> cursors;
    ::Cursor current = 0;
    // The hidden InputOnly window that owns the clipboard and receives selection transfers and
    // frame-extents answers.
    Window selection = 0;
    // Whether the helper window holds CLIPBOARD. While it does, clipboard holds the text in
    // Cp1252, and requests from other clients are answered from it.
    bool ownClipboard = false;
    std::string clipboard;
    // Serial of the last XSetInputFocus request. Focus events with a lower serial were caused
    // before it and are ignored.
    unsigned long focusSerial = 0;
    // Indexed by keycode & 0xFF. It records which keys are held, so a press on a key already down
    // is flagged as a repeat.
    bool keysDown[256] = {};
    // While a menu or a chooser is open: sees every event first and answers whether it took it.
    std::function<bool(XEvent&)> modal;
    // The popup menu window while NativePopupMenu runs; 0 otherwise.
    Window menu = 0;
    Window closedMenu = 0;  // input still on its way to it is dropped
    // Screen rectangle of the open menu, reported by OpenMenuRect.
    ScreenRect menuRect;
    Atom wmProtocols, wmDelete, motifHints, netWmState, skipTaskbar, skipPager, netWmName, utf8,
        windowType, typeNormal, typeDialog, clipboardAtom, targets, textAtom, workArea, transfer,
        compositor, wmCheck, frameExtents, requestFrameExtents;
    // The root's children changed their stacking since the owned windows were last looked at.
    bool stackingChanged = false;
    // Owned windows put back above their owners in the second that began at repairSecond.
    uint64_t repairSecond = 0;
    // Repairs counted in the current second. KeepOwnedAbove stops after 10.
    int repairs = 0;
};

// Yields null when the display cannot be opened.
std::unique_ptr<WindowSystem> CreateX11WindowSystem(const char* display)
{
    return X11WindowSystem::Open(display);
}

X11WindowSystem::X11WindowSystem() : m(std::make_unique<Impl>()) {}

std::unique_ptr<X11WindowSystem> X11WindowSystem::Open(const char* display)
{
    // With a null name, XOpenDisplay uses the DISPLAY environment variable.
    Display* dpy = XOpenDisplay(display);
    if (!dpy) return nullptr;
    std::unique_ptr<X11WindowSystem> ws(new X11WindowSystem());
    Impl& m = *ws->m;
    m.dpy = dpy;
    // The handler is process-wide, not per connection.
    XSetErrorHandler(&RecordError);
    m.screen = DefaultScreen(dpy);
    m.root = RootWindow(dpy, m.screen);
    m.visual = DefaultVisual(dpy, m.screen);
    m.depth = DefaultDepth(dpy, m.screen);
    m.rShift = ShiftOf(m.visual->red_mask);
    m.gShift = ShiftOf(m.visual->green_mask);
    m.bShift = ShiftOf(m.visual->blue_mask);
    XVisualInfo vi;
    // A 32-bit TrueColor visual is needed for overlays. Without one, NativeCreate refuses overlays
    // and CanBlend is false.
    if (XMatchVisualInfo(dpy, m.screen, 32, TrueColor, &vi)) m.argbVisual = vi.visual;
    int event = 0, error = 0, major = 0, minor = 0;
    // Only whether each extension exists is kept; the event and error bases are discarded.
    m.shape = XShapeQueryExtension(dpy, &event, &error);
    m.xtest = XTestQueryExtension(dpy, &event, &error, &major, &minor);
    Bool detectable = False;
    // With detectable auto-repeat, a held key sends repeated KeyPress events without a KeyRelease
    // between them, which is what keysDown relies on to flag repeats.
    XkbSetDetectableAutoRepeat(dpy, True, &detectable);
    auto atom = [&](const char* name) { return XInternAtom(dpy, name, False); };
    m.wmProtocols = atom("WM_PROTOCOLS");
    m.wmDelete = atom("WM_DELETE_WINDOW");
    m.motifHints = atom("_MOTIF_WM_HINTS");
    m.netWmState = atom("_NET_WM_STATE");
    m.skipTaskbar = atom("_NET_WM_STATE_SKIP_TASKBAR");
    m.skipPager = atom("_NET_WM_STATE_SKIP_PAGER");
    m.netWmName = atom("_NET_WM_NAME");
    m.utf8 = atom("UTF8_STRING");
    m.windowType = atom("_NET_WM_WINDOW_TYPE");
    m.typeNormal = atom("_NET_WM_WINDOW_TYPE_NORMAL");
    m.typeDialog = atom("_NET_WM_WINDOW_TYPE_DIALOG");
    m.clipboardAtom = atom("CLIPBOARD");
    m.targets = atom("TARGETS");
    m.textAtom = atom("TEXT");
    m.workArea = atom("_NET_WORKAREA");
    m.transfer = atom("QW_SELECTION");
    char cm[32];
    // The compositing manager's selection is named per screen; screen 0 gives "_NET_WM_CM_S0".
    std::snprintf(cm, sizeof cm, "_NET_WM_CM_S%d", m.screen);
    m.compositor = atom(cm);
    m.wmCheck = atom("_NET_SUPPORTING_WM_CHECK");
    m.frameExtents = atom("_NET_FRAME_EXTENTS");
    m.requestFrameExtents = atom("_NET_REQUEST_FRAME_EXTENTS");
    // Placed off-screen at 1x1 and InputOnly, and not mapped here. PropertyChangeMask lets
    // property changes on it be reported.
    m.selection = XCreateWindow(dpy, m.root, -10, -10, 1, 1, 0, 0, InputOnly, CopyFromParent, 0, nullptr);
    XSelectInput(dpy, m.selection, PropertyChangeMask);
    // The stacking of the root's children: a window manager may raise an owner over its windows.
    XSelectInput(dpy, m.root, SubstructureNotifyMask);
    return ws;
}

X11WindowSystem::~X11WindowSystem()
{
    // m->dpy is null only when the object was constructed but Open never connected it.
    if (!m->dpy) return;
    // Frees each window's client-side image, GC and XWin. The X windows themselves go away with
    // the connection when XCloseDisplay runs.
    for (WindowHandle h : AllWindows()) {
        Win* w = Find(h);
        if (w && w->native) {
            XWin* x = static_cast<XWin*>(w->native);
            if (x->image) XDestroyImage(x->image);
            if (x->gc) XFreeGC(m->dpy, x->gc);
            delete x;
            w->native = nullptr;
        }
    }
    for (auto& c : m->cursors) XFreeCursor(m->dpy, c.second);
    XCloseDisplay(m->dpy);
}

// Yields 0 for ids that are not program windows, such as the helper window or a menu.
WindowHandle X11WindowSystem::HandleOf(unsigned long xid) const
{
    auto it = m->byXid.find(static_cast<Window>(xid));
    return it == m->byXid.end() ? 0 : it->second;
}

bool X11WindowSystem::CanBlend() const
{
    // Blending needs the 32-bit visual, plus either the forced flag or a compositing manager that
    // owns the screen's _NET_WM_CM_Sn selection.
    return m->argbVisual && (m_forceBlend || XGetSelectionOwner(m->dpy, m->compositor) != None);
}

bool X11WindowSystem::NativeCreate(Win& win)
{
    Impl& i = *m;
    auto x = std::make_unique<XWin>();
    const bool overlay = win.params.kind == WindowKind::Overlay;
    const bool child = win.params.kind == WindowKind::Child;
    Window parent = i.root;
    int32_t px = win.rect.left, py = win.rect.top;
    // Child windows are X children of their owner's window, so their position becomes
    // owner-relative; an owner at (100,50) and a child at (130,70) give (30,20). A child whose
    // owner has no native window cannot be created.
    if (child) {
        const Win* p = Find(win.params.owner);
        if (!p || !p->native) return false;
        parent = static_cast<XWin*>(p->native)->xid;
        px -= p->rect.left;
        py -= p->rect.top;
    }
    const int32_t w = win.rect.right - win.rect.left, h = win.rect.bottom - win.rect.top;
    XSetWindowAttributes a{};
    unsigned long mask = CWBackPixmap | CWBorderPixel | CWEventMask;
    // With no background pixmap, the server does not clear exposed areas; Expose events trigger a
    // repaint from the program's backing instead.
    a.background_pixmap = None;
    a.border_pixel = 0;
    Visual* visual = i.visual;
    int depth = i.depth;
    // Overlays bypass the window manager (override-redirect) and ask only for Expose. A different
    // depth than the parent also needs its own colormap and a border pixel, which is why both are
    // set.
    if (overlay) {
        if (!i.argbVisual) return false;
        visual = i.argbVisual;
        depth = 32;
        x->argb = true;
        // Only overlays get a colormap.
        x->colormap = XCreateColormap(i.dpy, i.root, visual, AllocNone);
        a.colormap = x->colormap;
        a.override_redirect = True;
        a.event_mask = ExposureMask;
        mask |= CWColormap | CWOverrideRedirect;
    } else {
        // Every window except an overlay gets the full input, structure and focus masks. They also
        // start with the current cursor, if one has been set.
        a.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                       KeyPressMask | KeyReleaseMask | StructureNotifyMask | FocusChangeMask;
        if (i.current) {
            a.cursor = i.current;
            mask |= CWCursor;
        }
    }
    // Cleared before the request and checked after XSync, so only errors from this creation count.
    g_lastError = 0;
    x->xid = XCreateWindow(i.dpy, parent, px, py, static_cast<unsigned>(w), static_cast<unsigned>(h), 0, depth,
                           InputOutput, visual, mask, &a);
    XSync(i.dpy, False);
    if (g_lastError) return false;  // refused (Xlib makes the id itself: it is never 0)
    // Window manager properties go only on top-level windows: the title in UTF-8 and raw, the
    // class, the close protocol, no decorations, a fixed size, input focus, the owner link and the
    // window type.
    if (!child && !overlay) {
        const std::string utf8Title = Cp1252ToUtf8(win.params.title);
        XChangeProperty(i.dpy, x->xid, i.netWmName, i.utf8, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(utf8Title.data()), static_cast<int>(utf8Title.size()));
        XStoreName(i.dpy, x->xid, win.params.title.c_str());
        XClassHint hint;
        // An empty class name falls back to a fixed class.
        std::string resName = "qwjigcrafter", resClass = win.params.className.empty() ? "Quarrow" : win.params.className;
        hint.res_name = resName.data();
        hint.res_class = resClass.data();
        XSetClassHint(i.dpy, x->xid, &hint);
        // With WM_DELETE_WINDOW listed, the close button arrives as a ClientMessage and reaches
        // NoteCloseRequest, rather than the window manager killing the connection.
        XSetWMProtocols(i.dpy, x->xid, &i.wmDelete, 1);
        long motif[5] = {2, 0, 0, 0, 0};  // decorations: none
        XChangeProperty(i.dpy, x->xid, i.motifHints, i.motifHints, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(motif), 5);
        // Equal minimum, maximum and current sizes ask the window manager to keep the window at
        // its size. The position flags ask it to keep the requested position.
        XSizeHints size{};
        size.flags = USPosition | PPosition | PSize | PMinSize | PMaxSize;
        size.x = px;
        size.y = py;
        size.width = size.min_width = size.max_width = w;
        size.height = size.min_height = size.max_height = h;
        XSetWMNormalHints(i.dpy, x->xid, &size);
        XWMHints wm{};
        wm.flags = InputHint | StateHint;
        wm.input = True;
        wm.initial_state = NormalState;
        XSetWMHints(i.dpy, x->xid, &wm);
        // A window with an owner becomes a transient dialog. The type is dialog whenever the owner
        // is found, even if the owner has no native window yet; NativeShow sets the transient hint
        // later in that case.
        const Win* owner = Find(win.params.owner);
        if (owner && owner->native) XSetTransientForHint(i.dpy, x->xid, static_cast<XWin*>(owner->native)->xid);
        Atom type = owner ? i.typeDialog : i.typeNormal;
        XChangeProperty(i.dpy, x->xid, i.windowType, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&type), 1);
        // Tool windows ask to stay out of the taskbar and the pager.
        if (win.params.toolWindow) {
            Atom state[2] = {i.skipTaskbar, i.skipPager};
            XChangeProperty(i.dpy, x->xid, i.netWmState, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(state), 2);
        }
    }
    // The image has the window's size at creation. NativePresent and NativeUpdateOverlay write
    // into it row by row.
    x->gc = XCreateGC(i.dpy, x->xid, 0, nullptr);
    x->image = CreateImage(i.dpy, visual, depth, w, h);
    if (!x->image) {
        XFreeGC(i.dpy, x->gc);
        XDestroyWindow(i.dpy, x->xid);
        return false;
    }
    // The window is registered only after everything succeeded. On each failed return above, the
    // unique_ptr frees the XWin.
    i.byXid[x->xid] = win.handle;
    win.native = x.release();
    return true;
}

void X11WindowSystem::NativeDestroy(Win& win)
{
    XWin* x = static_cast<XWin*>(win.native);
    if (!x) return;
    // Unregistered first, so events still queued for this id resolve to handle 0 and are dropped.
    m->byXid.erase(x->xid);
    XDestroyImage(x->image);
    XFreeGC(m->dpy, x->gc);
    XDestroyWindow(m->dpy, x->xid);
    if (x->colormap) XFreeColormap(m->dpy, x->colormap);
    // Flushed so the server destroys the window now rather than at the next request.
    XFlush(m->dpy);
    delete x;
    win.native = nullptr;
}

bool X11WindowSystem::IsOnScreen(WindowHandle window)
{
    const Win* w = Find(window);
    if (!w || !w->native) return false;
    XWindowAttributes a;
    // IsViewable requires the window and all its ancestors to be mapped, so a window waiting for a
    // window manager's frame still reads false. Each call is a round trip.
    return XGetWindowAttributes(m->dpy, static_cast<XWin*>(w->native)->xid, &a) && a.map_state == IsViewable;
}

void X11WindowSystem::NativeShow(Win& win, ShowMode mode)
{
    XWin* x = static_cast<XWin*>(win.native);
    // Top-level windows are withdrawn, so the window manager forgets them; children and overlays
    // are merely unmapped.
    if (mode == ShowMode::Hide) {
        if (win.params.kind == WindowKind::TopLevel)
            XWithdrawWindow(m->dpy, x->xid, m->screen);
        else
            XUnmapWindow(m->dpy, x->xid);
        XFlush(m->dpy);
        return;
    }
    XMapWindow(m->dpy, x->xid);
    // A window must be viewable before it can take the focus; a window manager maps it a little
    // later.
    const uint64_t until = TickCount64() + 1000;
    // Waits up to one second, polling the connection every 2 ms, for the window to become
    // viewable. Under the virtual clock it makes a single pass.
    do {
        XSync(m->dpy, False);
        if (IsOnScreen(win.handle)) break;
        struct pollfd p{ConnectionNumber(m->dpy), POLLIN, 0};
        poll(&p, 1, 2);
    } while (TickCount64() < until && !IsVirtualClock());
    // Windows it owns that were shown before it: a window manager takes them for its own (and
    // keeps them above it) once they are named anew now that it manages the owner.
    if (win.params.kind != WindowKind::TopLevel) return;
    // Owned top-level windows that are already visible get their transient hint set again, now
    // pointing at this window's id.
    for (WindowHandle h : TopLevelWindows()) {
        const Win* o = Find(h);
        if (o && o->params.owner == win.handle && o->params.kind == WindowKind::TopLevel && o->visible && o->native)
            XSetTransientForHint(m->dpy, static_cast<XWin*>(o->native)->xid, x->xid);
    }
    XFlush(m->dpy);
}

void X11WindowSystem::NativeMove(Win& win)
{
    XWin* x = static_cast<XWin*>(win.native);
    // Child windows are positioned relative to their owner. If the owner cannot be found, screen
    // coordinates are used as they are.
    int32_t px = win.rect.left, py = win.rect.top;
    if (win.params.kind == WindowKind::Child)
        if (const Win* p = Find(win.params.owner)) px -= p->rect.left, py -= p->rect.top;
    XMoveWindow(m->dpy, x->xid, px, py);
    XFlush(m->dpy);
}

void X11WindowSystem::NativeRestack()
{
    // XRestackWindows puts the first listed window on top and each next one just below the one
    // before, so the first entry of m_stack ends up on top. Children are left out because they are
    // not siblings of the top-level windows.
    std::vector<Window> order;
    for (WindowHandle h : m_stack) {
        const Win* w = Find(h);
        if (w && w->native && w->params.kind != WindowKind::Child) order.push_back(static_cast<XWin*>(w->native)->xid);
    }
    if (!order.empty()) XRestackWindows(m->dpy, order.data(), static_cast<int>(order.size()));
    XFlush(m->dpy);
}

void X11WindowSystem::NativeShape(Win& win)
{
    if (!m->shape) return;
    XWin* x = static_cast<XWin*>(win.native);
    // An empty shape removes the bounding shape, giving back the plain rectangle.
    if (win.shape.empty()) {
        XShapeCombineMask(m->dpy, x->xid, ShapeBounding, 0, 0, None, ShapeSet);
    } else {
        std::vector<XRectangle> rects;
        rects.reserve(win.shape.size());
        // Rectangles are relative to the window and converted to X's x, y, width, height form;
        // {10,5,30,25} gives x 10, y 5, width 20, height 20.
        for (const ScreenRect& r : win.shape)
            rects.push_back({static_cast<short>(r.left), static_cast<short>(r.top),
                             static_cast<unsigned short>(r.right - r.left), static_cast<unsigned short>(r.bottom - r.top)});
        XShapeCombineRectangles(m->dpy, x->xid, ShapeBounding, 0, 0, rects.data(), static_cast<int>(rects.size()),
                                ShapeSet, Unsorted);
    }
    XFlush(m->dpy);
}

void X11WindowSystem::NativeTitle(Win& win)
{
    XWin* x = static_cast<XWin*>(win.native);
    // Only top-level windows carry a title. Both the UTF-8 _NET_WM_NAME and the raw Cp1252 WM_NAME
    // are rewritten, as in NativeCreate.
    if (!x || !x->xid || win.params.kind != WindowKind::TopLevel) return;
    const std::string utf8Title = Cp1252ToUtf8(win.params.title);
    XChangeProperty(m->dpy, x->xid, m->netWmName, m->utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(utf8Title.data()), static_cast<int>(utf8Title.size()));
    XStoreName(m->dpy, x->xid, win.params.title.c_str());
    XFlush(m->dpy);
}

void X11WindowSystem::NativeInputTransparent(Win& win)
{
    if (!m->shape) return;
    XWin* x = static_cast<XWin*>(win.native);
    // An empty input region lets clicks fall through to whatever is below; resetting the mask to
    // None gives back the default input region.
    if (win.inputTransparent)
        XShapeCombineRectangles(m->dpy, x->xid, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
    else
        XShapeCombineMask(m->dpy, x->xid, ShapeInput, 0, 0, None, ShapeSet);
    XFlush(m->dpy);
}

bool X11WindowSystem::ServerShape(WindowHandle window, std::vector<ScreenRect>& rects)
{
    const Win* w = Find(window);
    // False without the shape extension. Otherwise the server's bounding rectangles, relative to
    // the window, are returned; an unshaped window reports its own rectangle.
    if (!w || !w->native || !m->shape) return false;
    int count = 0, ordering = 0;
    XRectangle* r = XShapeGetRectangles(m->dpy, static_cast<XWin*>(w->native)->xid, ShapeBounding, &count, &ordering);
    rects.clear();
    for (int k = 0; k < count; ++k) rects.push_back({r[k].x, r[k].y, r[k].x + r[k].width, r[k].y + r[k].height});
    if (r) XFree(r);
    return true;
}

void X11WindowSystem::NativePresent(Win& win, int32_t x0, int32_t y0, int32_t w, int32_t h)
{
    XWin* x = static_cast<XWin*>(win.native);
    // Overlays are drawn only through NativeUpdateOverlay.
    if (!x || x->argb) return;
    // The backing stores rows bottom-up, three bytes per pixel in B, G, R order, with BitmapStride
    // bytes per row.
    const int32_t width = BitmapWidth(win.backing), height = BitmapHeight(win.backing);
    const uint32_t stride = BitmapStride(static_cast<uint32_t>(width));
    const uint8_t* bits = BitmapBits(win.backing);
    // The area within the backing (the drawing that reports it is clipped to it already).
    const int32_t y1 = std::min(y0 + h, height), x1 = std::min(x0 + w, width);
    for (int32_t y = y0; y < y1; ++y) {
        // Window row y comes from backing row height - 1 - y; with a height of 100, row 0 reads
        // backing row 99.
        const uint8_t* src = bits + static_cast<size_t>(height - 1 - y) * stride;
        uint32_t* dst = reinterpret_cast<uint32_t*>(x->image->data + static_cast<size_t>(y) * x->image->bytes_per_line);
        // Each byte is shifted to its channel's position in the default visual; byte 2 is red,
        // byte 1 green and byte 0 blue.
        for (int32_t c = x0; c < x1; ++c)
            dst[c] = (uint32_t(src[3 * c + 2]) << m->rShift) | (uint32_t(src[3 * c + 1]) << m->gShift) |
                     (uint32_t(src[3 * c]) << m->bShift);
    }
    XPutImage(m->dpy, x->xid, x->gc, x->image, x0, y0, x0, y0, static_cast<unsigned>(w), static_cast<unsigned>(h));
    XFlush(m->dpy);
}

bool X11WindowSystem::NativeUpdateOverlay(Win& win)
{
    XWin* x = static_cast<XWin*>(win.native);
    if (!x || !x->argb) return false;
    // The overlay pixels are top-down, four bytes per pixel (B, G, R, A), w * 4 bytes per row.
    // Each is packed into one 32-bit pixel with alpha in the top byte.
    const int32_t w = win.rect.right - win.rect.left, h = win.rect.bottom - win.rect.top;
    for (int32_t y = 0; y < h; ++y) {
        uint32_t* dst = reinterpret_cast<uint32_t*>(x->image->data + static_cast<size_t>(y) * x->image->bytes_per_line);
        const uint8_t* s = &win.overlay[static_cast<size_t>(y) * w * 4];
        for (int32_t c = 0; c < w; ++c, s += 4)
            dst[c] = (uint32_t(s[3]) << 24) | (uint32_t(s[2]) << 16) | (uint32_t(s[1]) << 8) | s[0];
    }
    XPutImage(m->dpy, x->xid, x->gc, x->image, 0, 0, 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h));
    XFlush(m->dpy);
    return true;
}

void X11WindowSystem::NativeActivate(Win* win)
{
    if (!win || !win->native || !IsOnScreen(win->handle)) return;
    // NextRequest is the serial that XSetInputFocus will get. Focus events that carry a lower
    // serial belong to earlier changes and are ignored in HandleXEvent.
    m->focusSerial = NextRequest(m->dpy);
    XSetInputFocus(m->dpy, static_cast<XWin*>(win->native)->xid, RevertToParent, CurrentTime);
    XFlush(m->dpy);
}

void X11WindowSystem::NativeCapture(Win* win)
{
    // A window grabs the pointer with owner_events False, so all pointer events go to it; a null
    // window releases the grab.
    if (win && win->native)
        XGrabPointer(m->dpy, static_cast<XWin*>(win->native)->xid, False,
                     ButtonPressMask | ButtonReleaseMask | PointerMotionMask, GrabModeAsync, GrabModeAsync, None,
                     None, CurrentTime);
    else
        XUngrabPointer(m->dpy, CurrentTime);
    XFlush(m->dpy);
}

void X11WindowSystem::NativeCursor(const Cursor* cursor)
{
    Impl& i = *m;
    // A null cursor means the standard shape from GetCursorShape: the I-beam id gets the text
    // cursor, and any other id gets the arrow. Each id is made once and then taken from the cache.
    const int32_t id = cursor ? cursor->id : GetCursorShape();
    auto it = i.cursors.find(id);
    ::Cursor xc = 0;
    if (it != i.cursors.end()) {
        xc = it->second;
    } else if (!cursor) {
        xc = XCreateFontCursor(i.dpy, id == kCursorIBeam ? XC_xterm : XC_left_ptr);
        i.cursors[id] = xc;
    } else {
        // Two colours from the picture: dark pixels black, light ones white, alpha >= 128 shown.
        const int32_t w = cursor->width, h = cursor->height, bytes = (w + 7) / 8;
        // Two 1-bit pictures with rows padded to whole bytes; a width of 20 gives 3 bytes per row.
        // Bit x % 8 of byte x / 8 is pixel x, lowest bit first.
        std::vector<char> source(static_cast<size_t>(bytes) * h, 0), mask(source.size(), 0);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const uint8_t* p = &cursor->bgra[(static_cast<size_t>(y) * w + x) * 4];
                const size_t at = static_cast<size_t>(y) * bytes + x / 8;
                // A pixel shows when its alpha is 128 or more.
                if (p[3] >= 128) mask[at] = static_cast<char>(mask[at] | (1 << (x % 8)));
                // A pixel is black when B + 2G + R < 512, an average below 128. (100,100,100)
                // gives 400 and is black; (200,200,200) gives 800 and is white.
                if (p[0] + 2 * p[1] + p[2] < 512) source[at] = static_cast<char>(source[at] | (1 << (x % 8)));
            }
        Pixmap sp = XCreateBitmapFromData(i.dpy, i.root, source.data(), static_cast<unsigned>(w), static_cast<unsigned>(h));
        Pixmap mp = XCreateBitmapFromData(i.dpy, i.root, mask.data(), static_cast<unsigned>(w), static_cast<unsigned>(h));
        XColor black{}, white{};
        white.red = white.green = white.blue = 0xFFFF;
        xc = XCreatePixmapCursor(i.dpy, sp, mp, &black, &white, static_cast<unsigned>(cursor->hotX),
                                 static_cast<unsigned>(cursor->hotY));
        XFreePixmap(i.dpy, sp);
        XFreePixmap(i.dpy, mp);
        i.cursors[id] = xc;
    }
    // The cursor is applied to every registered window except overlays, and kept in current for
    // windows made later.
    i.current = xc;
    for (auto& entry : i.byXid) {
        const Win* w = Find(entry.second);
        if (w && w->params.kind != WindowKind::Overlay) XDefineCursor(i.dpy, entry.first, xc);
    }
    XFlush(i.dpy);
}

void X11WindowSystem::NativePoll()
{
    // Drains every queued event. The stacking check runs once after the batch, so several
    // notifications lead to one repair.
    while (XPending(m->dpy)) {
        XEvent e;
        XNextEvent(m->dpy, &e);
        HandleXEvent(&e);
    }
    if (m->stackingChanged) KeepOwnedAbove();
}

namespace {
// The child of the root that holds the window: the window itself, or the frame a window manager
// put it in; 0 when the server cannot say.
Window RootChildOf(Display* dpy, Window root, Window window)
{
    // Walks up the parent chain, at most 16 levels, until the window whose parent is the root is
    // found. A failed query, such as on a destroyed window, gives 0.
    for (int depth = 0; window && depth < 16; ++depth) {
        Window rootReturn = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(dpy, window, &rootReturn, &parent, &children, &count)) return 0;
        if (children) XFree(children);
        if (parent == root) return window;
        window = parent;
    }
    return 0;
}
}  // namespace

std::vector<WindowHandle> X11WindowSystem::ServerStacking()
{
    Impl& i = *m;
    std::vector<WindowHandle> order;
    Window rootReturn = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    // XQueryTree lists the root's children bottom to top, so sorting by index yields the program's
    // visible top-level windows from bottom to top. Windows whose frame is not among the children
    // are left out.
    if (!XQueryTree(i.dpy, i.root, &rootReturn, &parent, &children, &count)) return order;
    std::vector<std::pair<unsigned int, WindowHandle>> placed;
    for (WindowHandle h : TopLevelWindows()) {
        Win* w = Find(h);
        if (!w || !w->visible || w->params.kind != WindowKind::TopLevel || !w->native) continue;
        XWin* x = static_cast<XWin*>(w->native);
        // The frame is cached in XWin and cleared on ReparentNotify, so the walk runs only after a
        // reparent or when it failed before.
        if (!x->frame) x->frame = RootChildOf(i.dpy, i.root, x->xid);
        for (unsigned int k = 0; k < count; ++k)
            if (children[k] == x->frame) placed.emplace_back(k, h);
    }
    if (children) XFree(children);
    std::sort(placed.begin(), placed.end());
    for (const auto& p : placed) order.push_back(p.second);
    return order;
}

void X11WindowSystem::KeepOwnedAbove()
{
    Impl& i = *m;
    // Cleared first; any restack made below raises new root notifications, which set it again.
    i.stackingChanged = false;
    const std::vector<WindowHandle> order = ServerStacking();
    auto place = [&](WindowHandle h) { return std::find(order.begin(), order.end(), h) - order.begin(); };
    // Whether the window's chain of owners reaches the owner.
    auto ownedBy = [&](WindowHandle h, WindowHandle owner) {
        // Follows owner links through top-level windows only, so a window owned by a window owned
        // by owner also counts.
        for (const Win* w = Find(h); w && w->params.kind == WindowKind::TopLevel; w = Find(w->params.owner))
            if (w->params.owner == owner) return true;
        return false;
    };
    // Owners are visited bottom to top. For each, its owned windows are gathered in their current
    // order, and the work is done only if any of them lies below it.
    for (WindowHandle owner : order) {
        std::vector<WindowHandle> owned;
        bool below = false;
        for (WindowHandle h : order)
            if (ownedBy(h, owner)) {
                owned.push_back(h);
                below = below || place(h) < place(owner);
            }
        if (!below) continue;
        // A window manager that keeps raising the owner is not fought for long.
        const uint64_t now = TickCount64();
        // The count restarts once a second has passed since repairSecond; the eleventh repair
        // within one second returns without doing anything.
        if (now - i.repairSecond >= 1000) i.repairSecond = now, i.repairs = 0;
        if (++i.repairs > 10) return;
        ++m_ownedRepairs;
        // Each of them directly above the one before, the first above the owner, in the order they
        // had; a window manager is asked (the request goes to it when the windows are in its frames).
        Window sibling = static_cast<XWin*>(Find(owner)->native)->xid;
        for (WindowHandle h : owned) {
            const Window xid = static_cast<XWin*>(Find(h)->native)->xid;
            XWindowChanges changes{};
            changes.sibling = sibling;
            changes.stack_mode = Above;
            XReconfigureWMWindow(i.dpy, xid, i.screen, CWSibling | CWStackMode, &changes);
            sibling = xid;
        }
        XFlush(i.dpy);
        // What the restack changes is looked at again when the server reports it.
        return;
    }
}

bool X11WindowSystem::WindowManagerRunning()
{
    Impl& i = *m;
    // The window named by _NET_SUPPORTING_WM_CHECK must name itself. A window left behind by a
    // manager that has exited fails this second lookup or does not exist.
    auto checkWindow = [&](Window on) -> Window {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        Window named = 0;
        if (XGetWindowProperty(i.dpy, on, i.wmCheck, 0, 1, False, XA_WINDOW, &type, &format, &count, &after, &data) ==
                Success &&
            data && format == 32 && count == 1)
            named = static_cast<Window>(*reinterpret_cast<const long*>(data));
        if (data) XFree(data);
        return named;
    };
    // Returns 0 when the root has no such property, or it is not a single 32-bit window id.
    const Window check = checkWindow(i.root);
    g_lastError = 0;
    // The second lookup may hit a destroyed window; the error is recorded, synced away and
    // cleared, so it does not reach later checks.
    const bool running = check && checkWindow(check) == check;
    XSync(i.dpy, False);
    g_lastError = 0;  // a check window that is gone answers with an error
    return running;
}

bool X11WindowSystem::SyncWindowManager(uint32_t milliseconds)
{
    Impl& i = *m;
    // With no window manager, a round trip with the server is all that is needed.
    if (!WindowManagerRunning()) {
        XSync(i.dpy, False);
        return true;
    }
    // The property is deleted first so that only an answer to this request counts.
    XDeleteProperty(i.dpy, i.selection, i.frameExtents);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = i.selection;
    e.xclient.message_type = i.requestFrameExtents;
    e.xclient.format = 32;
    // Asks the window manager, through the root, to set _NET_FRAME_EXTENTS on the helper window.
    // The property appearing is the sign that it has handled the request.
    XSendEvent(i.dpy, i.root, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    // Polls every 2 ms until the property exists (true) or the time is up (false). With 0
    // milliseconds it checks once.
    const uint64_t until = TickCount64() + milliseconds;
    for (;;) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        const bool answered = XGetWindowProperty(i.dpy, i.selection, i.frameExtents, 0, 4, False, AnyPropertyType,
                                                 &type, &format, &count, &after, &data) == Success &&
                              type != None;
        if (data) XFree(data);
        if (answered) return true;
        if (TickCount64() >= until) return false;
        poll(nullptr, 0, 2);
    }
}

void X11WindowSystem::RaiseFromOutside(WindowHandle window)
{
    const Win* w = Find(window);
    if (!w || !w->native) return;
    // Raises the window directly with the server, bypassing m_stack.
    XRaiseWindow(m->dpy, static_cast<XWin*>(w->native)->xid);
    XFlush(m->dpy);
}

bool X11WindowSystem::NativeWait(uint64_t until)
{
    // Flushed so that requests made before the wait reach the server.
    XFlush(m->dpy);
    // Events pending after the idle hook end the wait at once. Otherwise the next timer can bring
    // the deadline forward.
    if (RunIdleHook()) {
        NativePoll();
        if (HasPendingEvents()) return true;
        const uint64_t wake = NextTimerDue();
        // until 0 means no deadline, so any due timer becomes the deadline.
        if (wake && (!until || wake < until)) until = wake;
    }
    const uint64_t start = TickCount64();
    for (;;) {
        // True when X events are queued or the deadline has passed. False only when m_waitLimit
        // ran out first, which is the watchdog case.
        if (XEventsQueued(m->dpy, QueuedAfterReading)) return true;
        const uint64_t now = TickCount64();
        if (until && now >= until) return true;
        if (m_waitLimit && now - start >= m_waitLimit) return false;
        // -1 waits without end unless m_waitLimit bounds it. With the deadline 50 ms away and 30
        // ms of limit left, the poll waits 30 ms.
        int64_t timeout = until ? static_cast<int64_t>(until - now) : -1;
        if (m_waitLimit) {
            const int64_t left = static_cast<int64_t>(m_waitLimit - (now - start));
            timeout = timeout < 0 ? left : std::min(timeout, left);
        }
        struct pollfd p{ConnectionNumber(m->dpy), POLLIN, 0};
        // The poll time is capped at 1,000,000 ms so it fits in an int.
        poll(&p, 1, static_cast<int>(std::min<int64_t>(timeout, 1000000)));
    }
}

void X11WindowSystem::HandleXEvent(void* ev)
{
    XEvent& e = *static_cast<XEvent*>(ev);
    Impl& i = *m;
    // For events from the root, xany.window is the root itself; they report the root's children
    // and come from the SubstructureNotifyMask set in Open.
    if (e.xany.window == i.root) {
        // What happens to the root's children: only a change in the stacking of one that holds a
        // window of the program counts.
        Window child = 0;
        // Only configure, map and circulate changes can alter the stacking; every other root event
        // is dropped.
        if (e.type == ConfigureNotify) child = e.xconfigure.window;
        else if (e.type == MapNotify) child = e.xmap.window;
        else if (e.type == CirculateNotify) child = e.xcirculate.window;
        if (!child) return;
        for (WindowHandle h : TopLevelWindows()) {
            const Win* w = Find(h);
            const XWin* x = w && w->visible && w->params.kind == WindowKind::TopLevel && w->native
                                ? static_cast<XWin*>(w->native)
                                : nullptr;
            // A window whose frame is not yet known also counts, since the changed child may be
            // that frame.
            if (x && (!x->frame || x->frame == child)) i.stackingChanged = true;
        }
        return;
    }
    // While a menu or chooser is open, the modal filter sees the event first and may consume it.
    if (i.modal && i.modal(e)) return;
    // Only the most recently closed menu is remembered; events still queued for it are dropped.
    if (i.closedMenu && e.xany.window == i.closedMenu) return;
    switch (e.type) {
    case Expose: {
        const WindowHandle h = HandleOf(e.xexpose.window);
        Win* w = Find(h);
        if (!w) return;
        // Overlays repaint entirely from their stored pixels. Other windows queue the exposed
        // area, for example x 10, y 20, 30x40, giving {10,20,40,60}.
        if (static_cast<XWin*>(w->native)->argb) {
            if (!w->overlay.empty()) NativeUpdateOverlay(*w);
            return;
        }
        AddPaint(h, {e.xexpose.x, e.xexpose.y, e.xexpose.x + e.xexpose.width, e.xexpose.y + e.xexpose.height});
        return;
    }
    case ConfigureNotify: {
        const WindowHandle h = HandleOf(e.xconfigure.window);
        Win* w = Find(h);
        if (!w || w->params.kind != WindowKind::TopLevel) return;
        // Real ConfigureNotify events give coordinates relative to the parent, which may be a
        // window manager's frame, so the client origin is translated to the root. Synthetic ones
        // from a window manager already carry root coordinates.
        int x = e.xconfigure.x, y = e.xconfigure.y;
        if (!e.xconfigure.send_event) {
            Window child;
            XTranslateCoordinates(i.dpy, e.xconfigure.window, i.root, 0, 0, &x, &y, &child);
        }
        if (x != w->rect.left || y != w->rect.top) NoteMoved(h, x, y);
        return;
    }
    case ButtonPress:
    case ButtonRelease: {
        const bool press = e.type == ButtonPress;
        unsigned int state = e.xbutton.state;
        const unsigned int b = e.xbutton.button;
        // Buttons 4 and 5 are the wheel. Only the press counts, as plus or minus 120 per step, and
        // only Shift and Control are passed as flags.
        if (b == 4 || b == 5) {
            if (press) {
                uint32_t flags = ((state & ShiftMask) ? kMouseShift : 0) | ((state & ControlMask) ? kMouseCtrl : 0);
                DeliverPointer(EventType::MouseWheel, e.xbutton.x_root, e.xbutton.y_root, flags, b == 4 ? 120 : -120);
            }
            return;
        }
        // Buttons above 5 are ignored.
        const unsigned int bit = b == 1 ? Button1Mask : b == 2 ? Button2Mask : b == 3 ? Button3Mask : 0;
        if (!bit) return;
        // X reports the state from before the event, so the button's own bit is added on press and
        // removed on release. Pressing the left button with nothing held turns state 0 into
        // Button1Mask, which sets kMouseLeft.
        state = press ? (state | bit) : (state & ~bit);
        uint32_t flags = ((state & Button1Mask) ? kMouseLeft : 0) | ((state & Button3Mask) ? kMouseRight : 0) |
                         ((state & Button2Mask) ? kMouseMiddle : 0) | ((state & ShiftMask) ? kMouseShift : 0) |
                         ((state & ControlMask) ? kMouseCtrl : 0);
        // Pointer positions are passed in root (screen) coordinates.
        EventType type = b == 1 ? (press ? EventType::LButtonDown : EventType::LButtonUp)
                         : b == 3 ? (press ? EventType::RButtonDown : EventType::RButtonUp)
                                  : (press ? EventType::MButtonDown : EventType::MButtonUp);
        DeliverPointer(type, e.xbutton.x_root, e.xbutton.y_root, flags);
        return;
    }
    case MotionNotify: {
        // Only the newest of several queued moves counts.
        while (XCheckTypedWindowEvent(i.dpy, e.xmotion.window, MotionNotify, &e)) {
        }
        // Each XCheckTypedWindowEvent call above overwrites e with a newer motion event for the
        // same window, so only the last one is read here.
        const unsigned int s = e.xmotion.state;
        uint32_t flags = ((s & Button1Mask) ? kMouseLeft : 0) | ((s & Button3Mask) ? kMouseRight : 0) |
                         ((s & Button2Mask) ? kMouseMiddle : 0) | ((s & ShiftMask) ? kMouseShift : 0) |
                         ((s & ControlMask) ? kMouseCtrl : 0);
        DeliverPointer(EventType::MouseMove, e.xmotion.x_root, e.xmotion.y_root, flags);
        return;
    }
    case KeyPress:
    case KeyRelease: {
        bool* down = i.keysDown;
        // X keycodes lie between 8 and 255, and the mask keeps the index inside keysDown.
        const unsigned int code = e.xkey.keycode & 0xFF;
        const bool press = e.type == KeyPress;
        // Because of detectable auto-repeat, a press while the key is still marked down is a
        // repeat.
        const bool repeat = press && down[code];
        down[code] = press;
        char text[16];
        KeySym sym = NoSymbol;
        const int n = XLookupString(&e.xkey, text, sizeof text, &sym, nullptr);
        // The unshifted keysym names the key, so Shift+1 still reports '1'. The translated keysym
        // is the fallback when the unshifted one is unknown.
        const KeySym base = XLookupKeysym(&e.xkey, 0);
        const uint32_t key = KeyOfSym(base) ? KeyOfSym(base) : KeyOfSym(sym);
        // Characters are reported only on press.
        const uint8_t c = press ? CharOfSym(sym, text, n, e.xkey.state) : 0;
        // Mod1 is read as Alt.
        const uint32_t mods = ((e.xkey.state & ShiftMask) ? kModShift : 0) |
                              ((e.xkey.state & ControlMask) ? kModCtrl : 0) |
                              ((e.xkey.state & Mod1Mask) ? kModAlt : 0);
        // Events with neither a known key nor a character are dropped.
        if (key || c) DeliverKey(press, key, c, mods, repeat);
        return;
    }
    case FocusIn:
        // Focus events from before the last XSetInputFocus, and those caused by the pointer, are
        // ignored.
        if (e.xfocus.serial < i.focusSerial || e.xfocus.detail == NotifyPointer) return;
        NoteFocus(HandleOf(e.xfocus.window));
        return;
    case FocusOut: {
        if (e.xfocus.serial < i.focusSerial || e.xfocus.detail == NotifyInferior || e.xfocus.detail == NotifyPointer)
            return;
        // NotifyInferior means the focus only moved into a child. Otherwise the real focus is read
        // back: if it is not a program window and the window that lost it was the active one, the
        // program has lost the focus.
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(i.dpy, &focus, &revert);
        if (!HandleOf(focus) && HandleOf(e.xfocus.window) == m_active) NoteFocus(0);
        return;
    }
    case ClientMessage:
        // The window manager's close button, enabled by WM_DELETE_WINDOW in NativeCreate.
        if (e.xclient.message_type == i.wmProtocols && static_cast<Atom>(e.xclient.data.l[0]) == i.wmDelete)
            NoteCloseRequest(HandleOf(e.xclient.window));
        return;
    case SelectionRequest: ServeSelection(&e); return;
    case SelectionClear:
        // Another client took the clipboard, so requests are no longer answered from the stored
        // text.
        if (e.xselectionclear.selection == i.clipboardAtom) i.ownClipboard = false;
        return;
    case ReparentNotify:
        // A window manager framed the window, or gave it back to the root.
        if (Win* w = Find(HandleOf(e.xreparent.window)); w && w->native) {
            // The cached frame is out of date; ServerStacking looks it up again.
            static_cast<XWin*>(w->native)->frame = 0;
            i.stackingChanged = true;
        }
        return;
    // The keyboard mapping changed; refreshing it keeps XLookupString and XLookupKeysym current.
    case MappingNotify: XRefreshKeyboardMapping(&e.xmapping); return;
    default: return;
    }
}

void X11WindowSystem::GetPointerPosition(int32_t& x, int32_t& y) const
{
    Window root, child;
    int rx = 0, ry = 0, wx, wy;
    unsigned int mask;
    // Only the root coordinates are kept; they start at 0 for the case where the query fills
    // nothing.
    XQueryPointer(m->dpy, m->root, &root, &child, &rx, &ry, &wx, &wy, &mask);
    x = rx;
    y = ry;
}

uint32_t X11WindowSystem::LiveModifiers() const
{
    char keys[32];
    // The keymap holds 256 bits, one per keycode; keycode c is bit c % 8 of byte c / 8, so keycode
    // 50 is bit 2 of byte 6. It gives the keys held now, not the state at an event.
    XQueryKeymap(m->dpy, keys);
    auto held = [&](KeySym sym) {
        // A keysym missing from the keyboard map gives keycode 0 and reads as not held.
        const KeyCode c = XKeysymToKeycode(m->dpy, sym);
        return c && (keys[c / 8] & (1 << (c % 8)));
    };
    uint32_t mods = 0;
    if (held(XK_Alt_L) || held(XK_Alt_R)) mods |= kModAlt;
    if (held(XK_Shift_L) || held(XK_Shift_R)) mods |= kModShift;
    if (held(XK_Control_L) || held(XK_Control_R)) mods |= kModCtrl;
    // Space is reported as a modifier of its own.
    if (held(XK_space)) mods |= kModSpace;
    return mods;
}

ScreenRect X11WindowSystem::WorkArea() const
{
    // Starts as the whole screen and is narrowed to the first desktop's area from _NET_WORKAREA
    // (x, y, width, height); {0,30,1920,1050} gives {0,30,1920,1080}.
    ScreenRect r{0, 0, DisplayWidth(m->dpy, m->screen), DisplayHeight(m->dpy, m->screen)};
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(m->dpy, m->root, m->workArea, 0, 4, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) == Success &&
        data && format == 32 && count >= 4) {
        const long* v = reinterpret_cast<const long*>(data);
        // An area without a positive width and height is ignored.
        if (v[2] > 0 && v[3] > 0) r = {static_cast<int32_t>(v[0]), static_cast<int32_t>(v[1]),
                                       static_cast<int32_t>(v[0] + v[2]), static_cast<int32_t>(v[1] + v[3])};
    }
    if (data) XFree(data);
    return r;
}

void X11WindowSystem::Beep()
{
    // A percent of 0 rings at the base volume.
    XBell(m->dpy, 0);
    XFlush(m->dpy);
}

// --- clipboard ---

void X11WindowSystem::ServeSelection(void* request)
{
    // Each request gets a SelectionNotify reply; a reply property of None tells the requestor that
    // the conversion was refused.
    const XSelectionRequestEvent& r = static_cast<XEvent*>(request)->xselectionrequest;
    Impl& i = *m;
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.requestor = r.requestor;
    reply.xselection.selection = r.selection;
    reply.xselection.target = r.target;
    reply.xselection.time = r.time;
    reply.xselection.property = None;
    // Old clients may send no property; then the target atom is used as the property name.
    const Atom property = r.property != None ? r.property : r.target;
    // Requests are refused when this program does not hold the clipboard, or when the target is
    // not supported.
    if (r.selection == i.clipboardAtom && i.ownClipboard) {
        if (r.target == i.targets) {
            Atom list[4] = {i.targets, i.utf8, XA_STRING, i.textAtom};
            // With an empty clipboard, only TARGETS itself is listed (count 1); otherwise all four
            // are.
            XChangeProperty(i.dpy, r.requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(list), i.clipboard.empty() ? 1 : 4);
            reply.xselection.property = property;
        } else if (!i.clipboard.empty() && (r.target == i.utf8 || r.target == i.textAtom || r.target == XA_STRING)) {
            std::string bytes;
            // STRING gets Latin-1 bytes. UTF8_STRING and TEXT both get UTF-8, tagged as
            // UTF8_STRING. The whole text goes in one property.
            if (r.target == XA_STRING) {
                // Latin-1: the Windows-1252 letters outside it become '?'.
                for (char ch : i.clipboard) {
                    const uint8_t c = static_cast<uint8_t>(ch);
                    bytes.push_back(c >= 0x80 && c < 0xA0 ? '?' : ch);
                }
            } else {
                bytes = Cp1252ToUtf8(i.clipboard);
            }
            XChangeProperty(i.dpy, r.requestor, property, r.target == XA_STRING ? XA_STRING : i.utf8, 8,
                            PropModeReplace, reinterpret_cast<const unsigned char*>(bytes.data()),
                            static_cast<int>(bytes.size()));
            reply.xselection.property = property;
        }
    }
    // With event mask 0, XSendEvent delivers the reply to the client that created the requestor
    // window.
    XSendEvent(i.dpy, r.requestor, False, 0, &reply);
    XFlush(i.dpy);
}

bool X11WindowSystem::FetchSelection(unsigned long target, std::vector<uint8_t>& data, unsigned long& type)
{
    Impl& i = *m;
    // False when no client holds the clipboard.
    if (XGetSelectionOwner(i.dpy, i.clipboardAtom) == None) return false;
    // The old content of the transfer property is removed, so only this reply can fill it.
    XDeleteProperty(i.dpy, i.selection, i.transfer);
    // Asks the owner to write the conversion into QW_SELECTION on the helper window.
    XConvertSelection(i.dpy, i.clipboardAtom, static_cast<Atom>(target), i.transfer, i.selection, CurrentTime);
    XFlush(i.dpy);
    // Waits up to one second, polling every 10 ms, for the SelectionNotify. Under the virtual
    // clock it checks once. Other events stay queued for NativePoll.
    const uint64_t until = TickCount64() + 1000;
    XEvent e;
    for (;;) {
        if (XCheckTypedWindowEvent(i.dpy, i.selection, SelectionNotify, &e)) break;
        if (TickCount64() >= until || IsVirtualClock()) return false;
        struct pollfd p{ConnectionNumber(i.dpy), POLLIN, 0};
        poll(&p, 1, 10);
    }
    // A property of None means the owner refused the conversion.
    if (e.xselection.property == None) return false;
    Atom actual;
    int format;
    unsigned long count, after;
    unsigned char* bytes = nullptr;
    // Reads up to 1 << 20 units of 32 bits and deletes the property in the same request.
    if (XGetWindowProperty(i.dpy, i.selection, i.transfer, 0, 1 << 20, True, AnyPropertyType, &actual, &format,
                           &count, &after, &bytes) != Success)
        return false;
    type = actual;
    // Xlib hands back format-32 items as longs in memory, so the unit is sizeof(long); with a long
    // of 8 bytes, 3 items give 24 bytes.
    const size_t unit = format == 32 ? sizeof(long) : static_cast<size_t>(format / 8);
    data.assign(bytes, bytes + count * unit);
    XFree(bytes);
    // Transfers in pieces are not taken.
    return actual != XInternAtom(i.dpy, "INCR", False);
}

bool X11WindowSystem::HasClipboardText()
{
    Impl& i = *m;
    // When this program owns the clipboard, the stored text answers without asking the server.
    if (i.ownClipboard) return !i.clipboard.empty();
    std::vector<uint8_t> data;
    unsigned long type = 0;
    // Otherwise the owner's TARGETS list is fetched and scanned for UTF8_STRING or STRING.
    if (!FetchSelection(i.targets, data, type)) return false;
    const long* atoms = reinterpret_cast<const long*>(data.data());
    return std::any_of(atoms, atoms + data.size() / sizeof(long), [&](long a) {
        return static_cast<Atom>(a) == i.utf8 || static_cast<Atom>(a) == XA_STRING;
    });
}

bool X11WindowSystem::GetClipboardText(std::string& text)
{
    Impl& i = *m;
    // Its own text is returned directly, still in Cp1252.
    if (i.ownClipboard) {
        if (i.clipboard.empty()) return false;
        text = i.clipboard;
        return true;
    }
    std::vector<uint8_t> data;
    unsigned long type = 0;
    // UTF-8 is preferred and converted to Cp1252; STRING is the second try, a new conversion
    // request whose bytes are taken as they are.
    if (FetchSelection(i.utf8, data, type) && type == i.utf8) {
        text = Utf8ToCp1252(std::string(data.begin(), data.end()));
        return true;
    }
    if (FetchSelection(XA_STRING, data, type) && type == XA_STRING) {
        text.assign(data.begin(), data.end());
        return true;
    }
    return false;
}

bool X11WindowSystem::SetClipboardText(const std::string& text)
{
    Impl& i = *m;
    // X may refuse ownership without reporting it, so ownership is read back before the text is
    // stored.
    XSetSelectionOwner(i.dpy, i.clipboardAtom, i.selection, CurrentTime);
    if (XGetSelectionOwner(i.dpy, i.clipboardAtom) != i.selection) return false;
    i.ownClipboard = true;
    i.clipboard = text;
    return true;
}

namespace {
// Pixels of a drawable as R, G, B rows.
bool ReadPixels(Display* dpy, Drawable drawable, int32_t left, int32_t top, int32_t width, int32_t height,
                std::vector<uint8_t>& rgb)
{
    if (width <= 0 || height <= 0) return false;
    // XSync first, so every drawing request reaches the server before the pixels are read.
    XSync(dpy, False);
    XImage* image = XGetImage(dpy, drawable, left, top, static_cast<unsigned>(width), static_cast<unsigned>(height),
                              AllPlanes, ZPixmap);
    // XGetImage fails when the area lies outside the drawable, or the window is not viewable; the
    // error goes to RecordError.
    if (!image) return false;
    rgb.resize(static_cast<size_t>(width) * height * 3);
    // Channels are taken out with the image's own masks and shifts, and each lands in one byte.
    // With masks FF0000, FF00 and FF, pixel 0x336699 gives 0x33, 0x66, 0x99. Rows are written
    // top-down as R, G, B.
    const uint32_t rs = ShiftOf(image->red_mask), gs = ShiftOf(image->green_mask), bs = ShiftOf(image->blue_mask);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t c = 0; c < width; ++c) {
            const unsigned long p = XGetPixel(image, c, y);
            uint8_t* d = &rgb[(static_cast<size_t>(y) * width + c) * 3];
            d[0] = static_cast<uint8_t>((p & image->red_mask) >> rs);
            d[1] = static_cast<uint8_t>((p & image->green_mask) >> gs);
            d[2] = static_cast<uint8_t>((p & image->blue_mask) >> bs);
        }
    XDestroyImage(image);
    return true;
}
}  // namespace

bool X11WindowSystem::CaptureWindow(WindowHandle window, std::vector<uint8_t>& rgb, int32_t& width, int32_t& height)
{
    const Win* w = Find(window);
    if (!w || !w->native) return false;
    // The window's current size from its rect, read from its own origin.
    width = w->rect.right - w->rect.left;
    height = w->rect.bottom - w->rect.top;
    return ReadPixels(m->dpy, static_cast<XWin*>(w->native)->xid, 0, 0, width, height, rgb);
}

// --- popup menus and choosers ---

namespace {
bool IsInputEvent(int type)
{
    // The event types that the modal filters swallow for the program's windows while a menu or
    // chooser is open.
    return type == ButtonPress || type == ButtonRelease || type == MotionNotify || type == KeyPress ||
           type == KeyRelease || type == EnterNotify || type == LeaveNotify;
}
}  // namespace

void X11WindowSystem::NativeWaitFor(int descriptor, uint64_t until)
{
    const uint64_t now = TickCount64();
    // Waits at most 250 ms per call, and not at all once until has passed.
    if (until > now) WaitModal(descriptor, static_cast<uint32_t>(std::min<uint64_t>(until - now, 250)));
}

void X11WindowSystem::WaitModal(int descriptor, uint32_t bound)
{
    Display* dpy = m->dpy;
    XFlush(dpy);
    // Returns at once when events are already queued, when the idle hook brings new ones, or when
    // a timer is due.
    if (XEventsQueued(dpy, QueuedAfterReading)) return;
    if (RunIdleHook()) {
        XFlush(dpy);
        if (XEventsQueued(dpy, QueuedAfterReading) || HasPendingEvents()) return;
    }
    const uint64_t now = TickCount64();
    const uint64_t due = NextTimerDue();
    if (due && due <= now) return;
    // The poll waits until the next timer or the bound, whichever is sooner; a timer due in 40 ms
    // with a bound of 250 gives 40.
    const uint64_t timeout = due ? std::min<uint64_t>(due - now, bound) : bound;
    struct pollfd p[2] = {{ConnectionNumber(dpy), POLLIN, 0}, {descriptor, POLLIN, 0}};
    // A negative descriptor polls only the X connection.
    poll(p, descriptor >= 0 ? 2 : 1, static_cast<int>(timeout));
}

bool X11WindowSystem::OpenMenuRect(ScreenRect& rect) const
{
    // A rectangle is set only while NativePopupMenu runs.
    if (!m->menu) return false;
    rect = m->menuRect;
    return true;
}

int32_t X11WindowSystem::NativePopupMenu(const MenuRequest& request)
{
    Impl& i = *m;
    // Yields -1 for an empty menu or while another menu is open.
    if (request.items.empty() || i.menu) return -1;
    PopupMenuView view(request);
    const ScreenRect place = view.Place(WorkArea());
    const int32_t w = view.Width(), h = view.Height();
    XSetWindowAttributes a{};
    // Override-redirect keeps the window manager from framing or moving the menu; save_under asks
    // the server to keep what lies beneath it.
    a.override_redirect = True;
    a.save_under = True;
    a.background_pixmap = None;
    a.border_pixel = 0;
    a.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask | KeyReleaseMask;
    g_lastError = 0;
    const Window win = XCreateWindow(i.dpy, i.root, place.left, place.top, static_cast<unsigned>(w),
                                     static_cast<unsigned>(h), 0, i.depth, InputOutput, i.visual,
                                     CWOverrideRedirect | CWSaveUnder | CWBackPixmap | CWBorderPixel | CWEventMask, &a);
    XSync(i.dpy, False);
    if (g_lastError) return -1;
    GC gc = XCreateGC(i.dpy, win, 0, nullptr);
    XImage* image = CreateImage(i.dpy, i.visual, i.depth, w, h);
    if (!image) {
        XFreeGC(i.dpy, gc);
        XDestroyWindow(i.dpy, win);
        return -1;
    }
    const ::Cursor arrow = XCreateFontCursor(i.dpy, XC_left_ptr);
    XDefineCursor(i.dpy, win, arrow);
    // Redraws the whole menu. The canvas rows are top-down R, G, B, unlike NativePresent's
    // bottom-up backing, and each pixel is packed with the default visual's shifts.
    auto draw = [&] {
        Canvas canvas(w, h, 0);
        view.Draw(canvas);
        for (int32_t y = 0; y < h; ++y) {
            uint32_t* dst = reinterpret_cast<uint32_t*>(image->data + static_cast<size_t>(y) * image->bytes_per_line);
            const uint8_t* src = &canvas.rgb[static_cast<size_t>(y) * w * 3];
            for (int32_t x = 0; x < w; ++x)
                dst[x] = (uint32_t(src[3 * x]) << i.rShift) | (uint32_t(src[3 * x + 1]) << i.gShift) |
                         (uint32_t(src[3 * x + 2]) << i.bShift);
        }
        XPutImage(i.dpy, win, gc, image, 0, 0, 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h));
        XFlush(i.dpy);
    };
    XMapRaised(i.dpy, win);
    // Grabs need a viewable window; a client that holds a grab of its own may let go a little later.
    bool pointer = false, keyboard = false;
    // Keeps trying both grabs every 5 ms for up to 500 ms; after that, the menu runs with
    // whichever grabs it got.
    const uint64_t grabUntil = TickCount64() + 500;
    for (;;) {
        XWindowAttributes wa;
        XSync(i.dpy, False);
        if (XGetWindowAttributes(i.dpy, win, &wa) && wa.map_state == IsViewable) {
            if (!pointer)
                pointer = XGrabPointer(i.dpy, win, False, ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                                       GrabModeAsync, GrabModeAsync, None, arrow, CurrentTime) == GrabSuccess;
            if (!keyboard)
                keyboard = XGrabKeyboard(i.dpy, win, False, GrabModeAsync, GrabModeAsync, CurrentTime) == GrabSuccess;
        }
        if ((pointer && keyboard) || TickCount64() >= grabUntil) break;
        poll(nullptr, 0, 5);
    }
    bool redraw = true;
    // All events for the menu window are consumed here. For other windows, input events are
    // swallowed while the rest go on to normal handling. The lambda captures locals by reference,
    // so it is cleared before they go out of scope.
    i.modal = [&](XEvent& e) -> bool {
        if (e.xany.window != win) return IsInputEvent(e.type);  // the program's windows wait
        switch (e.type) {
        case Expose: redraw = true; break;
        case MotionNotify:
            while (XCheckTypedWindowEvent(i.dpy, win, MotionNotify, &e)) {
            }
            redraw = view.PointerMove(e.xmotion.x, e.xmotion.y) || redraw;
            break;
        case ButtonPress:
        case ButtonRelease: {
            const unsigned int b = e.xbutton.button;
            if (b > 3) break;
            // X buttons 1, 3 and 2 become view buttons 0, 1 and 2; the wheel buttons are ignored.
            const int button = b == 1 ? 0 : b == 3 ? 1 : 2;
            const bool changed = e.type == ButtonPress ? view.PointerDown(button, e.xbutton.x, e.xbutton.y)
                                                       : view.PointerUp(button, e.xbutton.x, e.xbutton.y);
            redraw = changed || redraw;
            break;
        }
        // The key is looked up from the unshifted keysym, as for ordinary windows.
        case KeyPress: redraw = view.Key(KeyOfSym(XLookupKeysym(&e.xkey, 0))) || redraw; break;
        default: break;
        }
        return true;
    };
    // Set before the loop, so OpenMenuRect reports the menu while it is open.
    i.menu = win;
    i.menuRect = place;
    {
        Window rootReturn, child;
        int rx = 0, ry = 0, wx, wy;
        unsigned int mask;
        // The pointer's current position goes to the view in menu coordinates; a pointer at
        // (300,200) over a menu at (250,180) gives (50,20).
        if (XQueryPointer(i.dpy, i.root, &rootReturn, &child, &rx, &ry, &wx, &wy, &mask))
            view.PointerMove(rx - place.left, ry - place.top);
    }
    const uint64_t start = TickCount64();
    // Each pass dispatches events through the modal filter and serves the program's windows. It
    // then redraws when something changed, checks the watchdog and waits at most 250 ms.
    while (view.GetState() == PopupMenuView::State::Open) {
        NativePoll();
        ServeWindows();
        if (view.GetState() != PopupMenuView::State::Open) break;
        if (redraw) {
            draw();
            redraw = false;
        }
        if (m_waitLimit && TickCount64() - start >= m_waitLimit) {
            view.Cancel();
            i.modal = nullptr;
            WatchdogFailure("a popup menu stays open without an answer");
            break;
        }
        WaitModal(-1, 250);
    }
    // Cleared before the locals it captures are destroyed.
    i.modal = nullptr;
    i.menu = 0;
    // Remembered so that events still queued for the destroyed window are dropped in HandleXEvent.
    i.closedMenu = win;
    if (keyboard) XUngrabKeyboard(i.dpy, CurrentTime);
    if (pointer) XUngrabPointer(i.dpy, CurrentTime);
    XDestroyWindow(i.dpy, win);
    XDestroyImage(image);
    XFreeGC(i.dpy, gc);
    XFreeCursor(i.dpy, arrow);
    XSync(i.dpy, False);
    // The chosen item, or -1 when the menu was cancelled.
    return view.GetState() == PopupMenuView::State::Chosen ? view.Choice() : -1;
}

namespace {
const char kNoFileChooser[] = "No file chooser program was found.\nInstall zenity or kdialog to choose files and folders.";
const char kNoColorChooser[] = "No color chooser program was found.\nInstall zenity or kdialog to choose colors.";
}  // namespace

bool X11WindowSystem::NoChooser(WindowHandle owner, const char* text)
{
    // Shows the error box and returns false, so callers can return its result directly.
    MessageBoxRequest box;
    box.owner = owner;
    box.text = text;
    box.caption = "Error";
    box.icon = MessageIcon::Error;
    MessageBox(box);
    return false;
}

bool X11WindowSystem::RunChooser(const std::string& program, const std::vector<std::string>& arguments,
                                 WindowHandle owner, std::string& output, const char* what)
{
    ChooserProcess child;
    // Start's result, kept in ended, decides between waiting for the program and reporting that it
    // could not be started.
    bool ended = child.Start(program, arguments, DisplayString(m->dpy));
    if (ended) {
        // While the chooser runs, input to every program window is swallowed, though other events
        // are still handled.
        m->modal = [](XEvent& e) { return IsInputEvent(e.type); };
        const uint64_t start = TickCount64();
        // Waits until Collect reports the program done. The wait is cut short by the watchdog,
        // which kills the program.
        while (!child.Collect()) {
            ServeWindows();
            if (m_waitLimit && TickCount64() - start >= m_waitLimit) {
                child.Kill();
                m->modal = nullptr;
                WatchdogFailure("the file chooser runs without an answer");
                return false;
            }
            // The output may end before the process does; then it is looked at now and then.
            WaitModal(child.OutputDescriptor(), child.OutputDescriptor() < 0 ? 20 : 250);
        }
        m->modal = nullptr;
        // Exit status 0 yields the output; status 1 counts as cancelled, with no message; any
        // other status shows an error.
        if (child.ExitStatus() == 0) {
            output = child.Output();
            return true;
        }
        if (child.ExitStatus() == 1) return false;  // cancelled
    }
    // The message names only the program's file name; "/opt/tools/pick" gives "pick".
    const size_t slash = program.rfind('/');
    MessageBoxRequest box;
    box.owner = owner;
    box.text = std::string("The ") + what + " \"" +
               Utf8ToCp1252(program.substr(slash == std::string::npos ? 0 : slash + 1)) +
               (ended ? "\" ended with an error." : "\" could not be started.");
    box.caption = "Error";
    box.icon = MessageIcon::Error;
    MessageBox(box);
    return false;
}

bool X11WindowSystem::NativeChooseFile(const FileChoiceRequest& request, std::string& path)
{
    const ChooserProgram chooser = FindChooser();
    if (chooser.kind == ChooserKind::Missing) return NoChooser(request.owner, kNoFileChooser);
    FileChoiceRequest run = request;
    // Runs the chooser until a path is settled. A save path gains the default extension when it
    // lacks one; a name that changes that way and already exists needs confirmation.
    for (;;) {
        std::string output;
        if (!RunChooser(chooser.path, FileChooserArguments(chooser.kind, run), request.owner, output)) return false;
        const std::string chosen = ChosenPath(output);
        if (chosen.empty()) return false;
        // Only saves get the default extension.
        const std::string named = run.save ? WithDefaultExtension(chosen, run.defaultExtension) : chosen;
        // The name is taken as it is when unchanged, or when the extended name does not exist yet.
        if (named == chosen || !PathExists(named.c_str())) {
            path = named;
            return true;
        }
        // The chooser asked about the name as typed; with the extension it names another file.
        const size_t slash = named.rfind('\\');
        MessageBoxRequest ask;
        ask.owner = request.owner;
        ask.text = named.substr(slash + 1) + " already exists.\nDo you want to replace it?";
        ask.caption = "Confirm Save As";
        ask.buttons = MessageButtons::YesNo;
        ask.icon = MessageIcon::Warning;
        if (MessageBox(ask) == kIdYes) {
            path = named;
            return true;
        }
        // Declining reopens the chooser in that folder with that name. "dir\plan.txt" gives folder
        // "dir\" and name "plan.txt"; without a backslash, npos + 1 wraps to 0, giving an empty
        // folder and the whole name.
        run.folder = named.substr(0, slash + 1);
        run.fileName = named.substr(slash + 1);
    }
}

bool X11WindowSystem::NativeChooseFolder(const FolderChoiceRequest& request, std::string& path)
{
    const ChooserProgram chooser = FindChooser();
    if (chooser.kind == ChooserKind::Missing) return NoChooser(request.owner, kNoFileChooser);
    std::string output;
    // An empty chosen path counts as no choice.
    if (!RunChooser(chooser.path, FolderChooserArguments(chooser.kind, request), request.owner, output)) return false;
    path = ChosenPath(output);
    return !path.empty();
}

bool X11WindowSystem::NativeChooseColor(const ColorChoiceRequest& request, uint8_t rgb[3])
{
    const ChooserProgram chooser = FindChooser();
    if (chooser.kind == ChooserKind::Missing) return NoChooser(request.owner, kNoColorChooser);
    std::string output;
    if (!RunChooser(chooser.path, ColorChooserArguments(chooser.kind, request), request.owner, output,
                    "color chooser"))
        return false;
    // True only when the chooser's output yields a color.
    return ChosenColor(output, rgb);
}

bool X11WindowSystem::CaptureScreen(const ScreenRect& rect, std::vector<uint8_t>& rgb)
{
    // Reads from the root in screen coordinates. An empty or inverted rectangle fails in
    // ReadPixels.
    return ReadPixels(m->dpy, m->root, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, rgb);
}

// --- synthetic input ---

bool X11WindowSystem::HasTestInput() const { return m->xtest; }

bool X11WindowSystem::FakeMotion(int32_t x, int32_t y)
{
    // Moves the pointer to absolute coordinates on this screen.
    if (!m->xtest) return false;
    XTestFakeMotionEvent(m->dpy, m->screen, x, y, CurrentTime);
    XFlush(m->dpy);
    return true;
}

bool X11WindowSystem::FakeButton(int button, bool press)
{
    if (!m->xtest) return false;
    // The button is an X button number, as in HandleXEvent: 1 left, 2 middle, 3 right, 4 and 5 the
    // wheel.
    XTestFakeButtonEvent(m->dpy, static_cast<unsigned>(button), press ? True : False, CurrentTime);
    XFlush(m->dpy);
    return true;
}

bool X11WindowSystem::FakeKey(uint32_t key, bool press)
{
    // The key is mapped to a keysym, then to a keycode of the current keyboard. It fails when
    // XTest is missing, the key is unknown, or the keysym has no keycode.
    const KeySym sym = SymOfKey(key);
    const KeyCode code = sym != NoSymbol ? XKeysymToKeycode(m->dpy, sym) : 0;
    if (!m->xtest || !code) return false;
    XTestFakeKeyEvent(m->dpy, code, press ? True : False, CurrentTime);
    XFlush(m->dpy);
    return true;
}

// A full round trip: every request sent so far has been handled, and its errors recorded.
void X11WindowSystem::Sync() { XSync(m->dpy, False); }

}  // namespace qwp
