/*
 * Plays a text script that acts as the user of a program on the headless or the X11 window system.
 * Parse turns each line into a Command after checking everything that does not need a running
 * program. Start hooks Step into the window system's idle handling, and each Step runs one
 * command, pausing for waits and open choosers. "box" commands are armed ahead: their answers are
 * queued before the command that shows the box, and the box text is checked once that command has
 * run. A failure stops the run and is reported at once, and Finish reports commands left unrun
 * when the windows closed first.
 */
#include "framework/ui/qwf_uiscript.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "framework/core/qwf_file.h"
#include "framework/imaging/qwf_png.h"
#include "framework/ui/qwf_control.h"
#include "framework/ui/qwf_editline.h"
#include "framework/ui/qwf_static.h"
#include "framework/ui/qwf_window.h"
#include "platform/qw_clock.h"
#include "platform/qw_format.h"
#include "platform/qw_paths.h"
#include "platform/qw_winsys_headless.h"
#include "platform/qw_winsys_x11.h"

namespace {

// Steps of the virtual clock while a "wait" runs, so that every timer tick is seen.
constexpr uint64_t kWaitStep = 10;

// A command word with the fewest and most arguments it takes after itself. A drag takes a window,
// a start, and up to eight further places or held keys.
struct Verb {
    const char* name;
    size_t least;
    size_t most;
};
constexpr Verb kVerbs[] = {
    {"click", 2, 4}, {"move", 2, 2},   {"drag", 3, 10},      {"wheel", 3, 3},  {"key", 1, 1},
    {"type", 1, 1},  {"wait", 1, 1},   {"box", 2, 2},       {"menu", 1, 1},   {"file", 1, 1},
    {"window", 1, 1}, {"no-window", 1, 1}, {"text", 3, 3},  {"close", 1, 1},  {"screenshot", 1, 1},
    {"color", 1, 1},
};

// Answer words of a "box" command and the dialog result each one gives.
struct Answer {
    const char* name;
    int32_t id;
};
constexpr Answer kAnswers[] = {{"ok", qwp::kIdOk},       {"cancel", qwp::kIdCancel}, {"abort", qwp::kIdAbort},
                               {"retry", qwp::kIdRetry}, {"ignore", qwp::kIdIgnore}, {"yes", qwp::kIdYes},
                               {"no", qwp::kIdNo}};

struct NamedKey {
    const char* name;
    uint32_t key;
};
// Names for keys without a one-character spelling, aliases included. They are looked up only after
// single letters, digits and F1 to F12.
constexpr NamedKey kKeys[] = {
    {"Enter", qwp::vk::Return},   {"Return", qwp::vk::Return}, {"Escape", qwp::vk::Escape},
    {"Esc", qwp::vk::Escape},     {"Tab", qwp::vk::Tab},       {"Back", qwp::vk::Back},
    {"Backspace", qwp::vk::Back}, {"Delete", qwp::vk::Delete}, {"Insert", qwp::vk::Insert},
    {"Home", qwp::vk::Home},      {"End", qwp::vk::End},       {"PageUp", qwp::vk::PageUp},
    {"PageDown", qwp::vk::PageDown}, {"Up", qwp::vk::Up},      {"Down", qwp::vk::Down},
    {"Left", qwp::vk::Left},      {"Right", qwp::vk::Right},   {"Space", qwp::vk::Space},
    {"Plus", qwp::vk::Add},       {"Minus", qwp::vk::Minus},   {"=", qwp::vk::Equals},
    {"-", qwp::vk::Minus},        {",", qwp::vk::Comma},       {".", qwp::vk::Period},
    {"[", qwp::vk::BracketLeft},  {"]", qwp::vk::BracketRight}, {"/", qwp::vk::Slash},
};

bool SameText(const std::string& a, const char* b) { return qwp::SameAsciiText(a, b); }

// The base-10 number must fill the string. strtol still skips leading blanks and clamps values too
// large for long.
bool Number(const std::string& s, long& out)
{
    if (s.empty()) return false;
    char* end = nullptr;
    out = std::strtol(s.c_str(), &end, 10);
    return end && *end == 0;
}

// "X,Y" (signed whole numbers).
bool Point(const std::string& s, int32_t& x, int32_t& y)
{
    // The first comma splits the text: "3,-4" gives 3 and -4, while "1,2,3" fails because "2,3" is
    // not a number.
    const size_t comma = s.find(',');
    long a = 0, b = 0;
    if (comma == std::string::npos || !Number(s.substr(0, comma), a) || !Number(s.substr(comma + 1), b))
        return false;
    x = static_cast<int32_t>(a);
    y = static_cast<int32_t>(b);
    return true;
}

// A control named in a script: "NAME", or "KIND:NAME" where one name stands for controls of
// several kinds (a slider and its edit line); the first matching control, null when none.
constexpr struct {
    const char* name;
    uint8_t kind;
} kKinds[] = {{"slider", QWF_CTRL_SLIDER},   {"image", QWF_CTRL_STATIC_IMAGE}, {"text", QWF_CTRL_STATIC_TEXT},
              {"progress", QWF_CTRL_PROGRESS}, {"button", QWF_CTRL_BUTTON},   {"radio", QWF_CTRL_RADIO},
              {"check", QWF_CTRL_CHECKBOX},  {"edit", QWF_CTRL_EDIT},         {"scrollbar", QWF_CTRL_SCROLLBAR},
              {"list", QWF_CTRL_LIST},       {"preview", QWF_CTRL_PREVIEW},   {"ruler", QWF_CTRL_RULER}};

// "slider:Size" finds only a slider named Size, and an unknown kind before the colon finds
// nothing. A name with no colon takes the first control of that name, in control order.
CQWF_Control* NamedControl(const CQWF_Window& w, const std::string& place)
{
    std::string name = place;
    int kind = 0;  // any kind (the kinds count from 1)
    if (const size_t colon = place.find(':'); colon != std::string::npos) {
        for (const auto& k : kKinds)
            if (place.compare(0, colon, k.name) == 0 && std::strlen(k.name) == colon) kind = k.kind;
        if (!kind) return nullptr;
        name = place.substr(colon + 1);
    }
    for (int32_t i = 0; i < w.GetControlCount(); ++i) {
        CQWF_Control* c = w.GetControl(i);
        if (name == c->GetName() && (!kind || c->GetKind() == kind)) return c;
    }
    return nullptr;
}

// Modifier keys held through a click or a drag ("Ctrl", "Shift+Alt"); false for anything else.
bool ParseHeld(const std::string& text, bool& ctrl, bool& shift, bool& alt)
{
    // Every piece between plus signs must be a modifier, so an empty text or "Ctrl+" fails.
    ctrl = shift = alt = false;
    size_t from = 0;
    for (;;) {
        const size_t plus = text.find('+', from);
        const std::string mod = text.substr(from, plus == std::string::npos ? std::string::npos : plus - from);
        if (SameText(mod, "Ctrl")) ctrl = true;
        else if (SameText(mod, "Shift")) shift = true;
        else if (SameText(mod, "Alt")) alt = true;
        else return false;
        if (plus == std::string::npos) return true;
        from = plus + 1;
    }
}

// A key with its modifiers ("Ctrl+Shift+Z"); false for an unknown key.
bool ParseKey(const std::string& text, uint32_t& key, bool& ctrl, bool& shift, bool& alt)
{
    ctrl = shift = alt = false;
    std::string rest = text;
    // Pieces are taken as modifiers while a plus sign has text after it. In "Ctrl++" the final "+"
    // is therefore the key, and since it is not in the key table the parse fails.
    for (;;) {
        const size_t plus = rest.find('+');
        if (plus == std::string::npos || plus + 1 >= rest.size()) break;
        const std::string mod = rest.substr(0, plus);
        if (SameText(mod, "Ctrl")) ctrl = true;
        else if (SameText(mod, "Shift")) shift = true;
        else if (SameText(mod, "Alt")) alt = true;
        else return false;
        rest = rest.substr(plus + 1);
    }
    // A single letter gives its upper-case code and a digit its own code: "Ctrl+Shift+z" gives Z
    // with Ctrl and Shift.
    if (rest.size() == 1) {
        const char c = rest[0];
        if (c >= 'a' && c <= 'z') key = static_cast<uint32_t>(c - 32);
        else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) key = static_cast<uint32_t>(c);
        else key = 0;
        if (key) return true;
    }
    // F1 to F12 count on from the F1 code. "F13" falls through to the names and fails.
    if (rest.size() >= 2 && (rest[0] == 'F' || rest[0] == 'f')) {
        long n = 0;
        if (Number(rest.substr(1), n) && n >= 1 && n <= 12) {
            key = qwp::vk::F1 + static_cast<uint32_t>(n - 1);
            return true;
        }
    }
    for (const NamedKey& k : kKeys)
        if (SameText(rest, k.name)) {
            key = k.key;
            return true;
        }
    return false;
}

// Splits a line into words and quoted texts; false with the reason on a broken quote. A "#" that
// starts a word starts a comment to the end of the line.
bool Words(const std::string& line, std::vector<std::string>& out, std::string& why)
{
    size_t i = 0;
    while (i < line.size()) {
        if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
            ++i;
            continue;
        }
        // A "#" starts a comment only at the start of a word; inside a word it is kept, and so is
        // a quote.
        if (line[i] == '#') break;
        std::string word;
        if (line[i] != '"') {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') word += line[i++];
            out.push_back(word);
            continue;
        }
        ++i;
        bool closed = false;
        while (i < line.size()) {
            char c = line[i++];
            if (c == '"') {
                closed = true;
                break;
            }
            if (c != '\\') {
                word += c;
                continue;
            }
            // \n gives a newline, and \x with two characters after it is read as hex. \x with
            // fewer characters left gives x, and any other escaped character, such as a quote or a
            // backslash, stands for itself.
            if (i == line.size()) break;  // a lone "\" at the end
            c = line[i++];
            if (c == 'n') word += '\n';
            else if (c == 'x' && i + 2 <= line.size()) {
                word += static_cast<char>(std::strtol(line.substr(i, 2).c_str(), nullptr, 16));
                i += 2;
            } else word += c;
        }
        if (!closed) {
            why = "a text is not closed with \"";
            return false;
        }
        out.push_back(word);
    }
    return true;
}

// Splits interleaved RGB into red, green and blue planes plus an opaque alpha plane, and writes
// them as one PNG. Both the write and the close must succeed.
bool WriteScreenPng(const std::string& path, const std::vector<uint8_t>& rgb, int32_t width, int32_t height)
{
    if (std::min(width, height) < 1 || std::max(width, height) > 32767) return false;  // PNG sizes are 16-bit
    const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
    std::vector<uint8_t> planes(n * 4, 255);
    for (size_t i = 0; i < n; ++i)
        for (size_t c = 0; c < 3; ++c) planes[c * n + i] = rgb[i * 3 + c];
    QWF_PNGSettings settings;
    settings.width = static_cast<int16_t>(width);
    settings.height = static_cast<int16_t>(height);
    for (size_t c = 0; c < 4; ++c) settings.planes[c] = planes.data() + c * n;
    settings.stride = width;
    CQWF_StdFile file;
    if (!file.Open(CQWF_String(qwp::ToWindowsPath(path.c_str()).c_str()), CQWF_StdFile::kModeWrite)) return false;
    CQWF_ImagePNG png;
    png.AttachFile(&file);
    const bool written = png.Write(settings);
    png.Release();
    return file.Close() && written;
}

}  // namespace

CQWF_UiScript::CQWF_UiScript() = default;
CQWF_UiScript::~CQWF_UiScript() = default;

// Stops at the first bad line, with m_error set to "line N: ..."; commands from the earlier lines
// stay in m_commands.
bool CQWF_UiScript::Parse(const std::string& text)
{
    m_commands.clear();
    m_failed = false;
    m_error.clear();
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        std::vector<std::string> words;
        std::string why;
        if (!Words(line, words, why)) {
            m_error = "line " + std::to_string(number) + ": " + why;
            return false;
        }
        if (words.empty()) continue;
        const Verb* verb = nullptr;
        // Verbs match exactly, so case matters.
        for (const Verb& v : kVerbs)
            if (words[0] == v.name) verb = &v;
        if (!verb) {
            m_error = "line " + std::to_string(number) + ": unknown command \"" + words[0] + "\"";
            return false;
        }
        const size_t n = words.size() - 1;
        if (n < verb->least || n > verb->most) {
            // Example: "drag w 1,1" gives "drag" takes 3 to 10 arguments, not 2.
            m_error = "line " + std::to_string(number) + ": \"" + words[0] + "\" takes " +
                      std::to_string(verb->least) +
                      (verb->most > verb->least ? " to " + std::to_string(verb->most) : std::string()) +
                      " argument" + (verb->most > 1 ? "s" : "") + ", not " + std::to_string(n);
            return false;
        }
        Command c;
        c.line = number;
        c.verb = words[0];
        c.args.assign(words.begin() + 1, words.end());
        // What can be checked before the run is checked now.
        std::string bad;
        long value = 0;
        uint32_t key = 0;
        bool ctrl = false, shift = false, alt = false;
        if (c.verb == "key" && !ParseKey(c.args[0], key, ctrl, shift, alt)) bad = "unknown key \"" + c.args[0] + "\"";
        // For wait and menu the number is the only argument, and for wheel the last one, so
        // args.back() names the bad word.
        if ((c.verb == "wait" && (!Number(c.args[0], value) || value < 0)) ||
            (c.verb == "wheel" && !Number(c.args[2], value)) ||
            (c.verb == "menu" && c.args[0] != "none" && (!Number(c.args[0], value) || value < 0)))
            bad = "\"" + c.args.back() + "\" is not a number here";
        if (c.verb == "click") {
            // Only the first word after the place may be "right"; every other extra word must
            // parse as held keys.
            for (size_t i = 2; i < c.args.size(); ++i) {
                const bool right = i == 2 && c.args[i] == "right";
                if (!right && !ParseHeld(c.args[i], ctrl, shift, alt))
                    bad = "click takes \"right\" and held keys (\"Ctrl+Shift\") after the place";
            }
        }
        if (c.verb == "color" && c.args[0] != "cancel" &&
            (c.args[0].size() != 6 ||
             c.args[0].find_first_not_of("0123456789abcdefABCDEF") != std::string::npos))
            bad = "\"" + c.args[0] + "\" is not a color (RRGGBB) or cancel";
        if (c.verb == "box") {
            bool known = false;
            for (const Answer& a : kAnswers) known = known || SameText(c.args[1], a.name);
            if (!known) bad = "unknown answer \"" + c.args[1] + "\" (ok, cancel, yes, no, abort, retry, ignore)";
        }
        if (!bad.empty()) {
            m_error = "line " + std::to_string(number) + ": " + bad;
            return false;
        }
        m_commands.push_back(c);
    }
    return true;
}

bool CQWF_UiScript::LoadFile(const std::string& path)
{
    // The whole file is read in binary mode, so CR line ends reach Words, which skips them as
    // blanks.
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        m_error = "cannot read the UI script " + path;
        return false;
    }
    std::stringstream all;
    all << f.rdbuf();
    if (!Parse(all.str())) {
        m_error = path + ": " + m_error;
        return false;
    }
    return true;
}

// Searched from the end of the live window list, skipping windows with no native handle or already
// closing. Names compare without regard to case.
CQWF_Window* CQWF_UiScript::FindWindow(const char* skinName)
{
    const std::vector<CQWF_Window*>& all = QWF_LiveWindows();
    for (size_t i = all.size(); i-- > 0;) {
        CQWF_Window* w = all[i];
        if (w->GetHWND() && !w->IsClosing() && w->GetName().CompareNoCase(skinName) == 0) return w;
    }
    return nullptr;
}

void CQWF_UiScript::Start(qwp::X11WindowSystem& ws)
{
    m_x11 = &ws;
    m_ws = nullptr;
    m_next = 0;
    m_boxes.clear();
    m_boxesDue = 0;
    m_waiting = false;
    // Box commands at the head of the script are armed before anything runs. On X11 that fails the
    // run.
    ArmBoxes();
    ws.SetIdleHook([this] { Step(); });
}

void CQWF_UiScript::Start(qwp::HeadlessWindowSystem& ws)
{
    m_ws = &ws;
    m_x11 = nullptr;
    m_next = 0;
    m_boxes.clear();
    m_boxesDue = 0;
    m_waiting = false;
    ArmBoxes();
    // The first step is queued only when a command is left after arming.
    if (m_next < m_commands.size()) ws.PushIdleAction([this] { Step(); });
}

void CQWF_UiScript::Again()
{
    // On X11 the idle hook calls Step at every wait; it is asked to come back soon even when
    // the last command caused no event.
    if (m_ws) m_ws->PushIdleAction([this] { Step(); });
    else m_x11->WakeIdleHookAfter(1);
}

void CQWF_UiScript::Step()
{
    // Nothing runs after a failure or before Start.
    if (m_failed || (!m_ws && !m_x11)) return;
    // On X11 a chooser program may be open: the next command waits for its answer.
    if (m_x11 && m_x11->ChooserRunning()) {
        m_x11->WakeIdleHookAfter(20);
        return;
    }
    if (m_stepHook) m_stepHook();
    // On X11 the idle hook sleeps out the rest of the wait. Headless time moves at most kWaitStep
    // per idle action, so a wait of 35 advances the clock by 10, 10, 10 and 5.
    if (m_waiting) {
        const uint64_t now = qwp::TickCount64();
        if (now < m_waitUntil) {
            if (m_x11) {
                m_x11->WakeIdleHookAfter(static_cast<uint32_t>(m_waitUntil - now));
                return;
            }
            m_ws->AdvanceTime(std::min(m_waitUntil - now, kWaitStep));
            Again();
            return;
        }
        m_waiting = false;
    }
    // Boxes due from the previous command are checked before the next one runs; a missing or wrong
    // box fails here.
    if (!CheckBoxes(false)) return;
    if (m_next == m_commands.size()) return;
    const Command& c = m_commands[m_next++];
    // The boxes armed before this command are due once it has run.
    m_boxesDue = m_boxes.size();
    // Run returns false only after Fail has been called, so stepping ends there.
    if (!Run(c)) return;
    // What the server does with synthetic input is queued before the program waits again.
    if (m_x11) m_x11->Sync();
    ArmBoxes();
    // Another step is needed while waiting, while commands remain, or while armed boxes wait to be
    // checked. Otherwise stepping stops and Finish checks the rest.
    if (m_waiting || m_next != m_commands.size() || m_boxesDue) Again();
}

// Always returns false, so callers can end with return Fail(...). m_error names the command's line
// and verb.
bool CQWF_UiScript::Fail(const Command& c, const std::string& why)
{
    m_failed = true;
    m_error = "line " + std::to_string(c.line) + " (" + c.verb + "): " + why;
    if (m_report) {
        std::fprintf(m_report, "UI script failed: %s\n", m_error.c_str());
        std::fflush(m_report);
    }
    // On a real display nobody else would end the run: the windows are asked to close, the
    // newest first, as a user who cancels would.
    if (m_x11) {
        const std::vector<CQWF_Window*>& all = QWF_LiveWindows();
        for (size_t i = all.size(); i-- > 0;) {
            if (!all[i]->GetHWND() || all[i]->IsClosing()) continue;
            qwp::Event close;
            close.window = all[i]->GetHWND();
            close.type = qwp::EventType::Close;
            m_x11->Post(close);
        }
    }
    return false;
}

// Consumes consecutive box commands at m_next and queues their answers in order. m_boxBase is the
// index in the message box record where the first pending box must appear. m_boxes holds pointers
// into m_commands.
void CQWF_UiScript::ArmBoxes()
{
    while (m_next < m_commands.size() && m_commands[m_next].verb == "box") {
        const Command& c = m_commands[m_next++];
        if (!m_ws) {
            Fail(c, "message boxes are answered only on the headless window system");
            return;
        }
        if (m_boxes.empty()) m_boxBase = m_ws->MessageBoxes().size();
        for (const Answer& answer : kAnswers)
            if (SameText(c.args[1], answer.name)) m_ws->AnswerMessageBox(answer.id);
        m_boxes.push_back(&c);
    }
}

// The k-th pending box must be record entry m_boxBase + k and contain the expected text somewhere.
// With a base of 2 and two boxes due, entries 2 and 3 are checked and the base becomes 4. With all
// set, boxes armed after the last command count too.
bool CQWF_UiScript::CheckBoxes(bool all)
{
    if (!m_ws) return true;
    const size_t due = all ? m_boxes.size() : m_boxesDue;
    const auto& shown = m_ws->MessageBoxes();
    for (size_t k = 0; k < due; ++k) {
        const Command& c = *m_boxes[k];
        if (shown.size() <= m_boxBase + k)
            return Fail(c, "no message box appeared (expected \"" + c.args[0] + "\")");
        const std::string& text = shown[m_boxBase + k].request.text;
        if (text.find(c.args[0]) == std::string::npos)
            return Fail(c, "the message box says \"" + text + "\", not \"" + c.args[0] + "\"");
    }
    m_boxes.erase(m_boxes.begin(), m_boxes.begin() + static_cast<std::ptrdiff_t>(due));
    m_boxBase += due;
    m_boxesDue = 0;
    return true;
}

// Returns null after failing with the names of the open windows.
CQWF_Window* CQWF_UiScript::Window(const Command& c, const std::string& name)
{
    CQWF_Window* w = FindWindow(name.c_str());
    if (!w) {
        std::string open;
        for (CQWF_Window* x : QWF_LiveWindows())
            if (x->GetHWND() && !x->IsClosing()) open += std::string(open.empty() ? "" : ", ") + x->GetName().GetBuffer();
        Fail(c, "no window \"" + name + "\" is open (open: " + (open.empty() ? "none" : open) + ")");
    }
    return w;
}

// A place is "X,Y" relative to the window, or a control whose rectangle centre is taken: 10,20 to
// 50,40 gives 30,30. Callers add the window origin.
bool CQWF_UiScript::Place(const Command& c, CQWF_Window& w, const std::string& place, int32_t& x, int32_t& y)
{
    if (Point(place, x, y)) return true;
    CQWF_Control* control = NamedControl(w, place);
    if (!control) return Fail(c, "no control \"" + place + "\" in window \"" + w.GetName().GetBuffer() + "\"");
    const QWF_Rect r = control->GetRect();
    if (QWF_IsWholeRect(r)) return Fail(c, "control \"" + place + "\" has no place of its own");
    x = (r.left + r.right) / 2;
    y = (r.top + r.bottom) / 2;
    return true;
}

void CQWF_UiScript::PointerTo(int32_t x, int32_t y)
{
    if (m_ws) m_ws->MovePointer(x, y);
    else m_x11->FakeMotion(x, y);
}

void CQWF_UiScript::Button(int button, bool down)
{
    if (m_ws) {
        if (down) m_ws->PressButton(button);
        else m_ws->ReleaseButton(button);
    } else {
        m_x11->FakeButton(button ? 3 : 1, down);  // the left (0) or right (1) button
    }
}

void CQWF_UiScript::Key(uint32_t key, bool down)
{
    if (m_ws) {
        if (down) m_ws->KeyDown(key);
        else m_ws->KeyUp(key);
    } else {
        m_x11->FakeKey(key, down);
    }
}

// Headless takes the text whole. On X11 each character becomes key presses, with Shift held for
// capitals.
bool CQWF_UiScript::Type(const Command& c, const std::string& text)
{
    if (m_ws) {
        m_ws->TypeText(text);
        return true;
    }
    // On X11 the keys of a US keyboard that make the text: letters, digits, blank, . , -
    // (classified in the C locale).
    static constexpr char kSigns[] = " .,-";
    static constexpr uint32_t kSignKeys[] = {qwp::vk::Space, qwp::vk::Period, qwp::vk::Comma, qwp::vk::Minus};
    for (const char ch : text) {
        const unsigned char u = static_cast<unsigned char>(ch);
        // std::strchr would find the terminator for a NUL character, so NUL is excluded first and
        // then fails like any other untypable character.
        const char* sign = ch ? std::strchr(kSigns, ch) : nullptr;
        uint32_t key = 0;
        bool shift = false;
        if (std::islower(u)) key = static_cast<uint32_t>(std::toupper(u));
        else if (std::isupper(u)) key = u, shift = true;
        else if (std::isdigit(u)) key = u;
        else if (sign) key = kSignKeys[sign - kSigns];
        else return Fail(c, std::string("the character '") + ch + "' cannot be typed on X11");
        if (shift) Key(qwp::vk::Shift, true);
        Key(key, true);
        Key(key, false);
        if (shift) Key(qwp::vk::Shift, false);
    }
    return true;
}

bool CQWF_UiScript::Run(const Command& c)
{
    // ws serves only the close command, which posts through the common interface.
    qwp::WindowSystem& ws = m_ws ? static_cast<qwp::WindowSystem&>(*m_ws) : *m_x11;
    const std::vector<std::string>& a = c.args;
    auto screen = [](CQWF_Window& w, int32_t& x, int32_t& y) {
        QWF_Rect r{0, 0, 0, 0};
        w.GetWindowRect(r);
        x += r.left;
        y += r.top;
    };
    // The pointer reaches the first place before any held key goes down. The keys are released in
    // reverse order after the action.
    if (c.verb == "click" || c.verb == "move" || c.verb == "wheel" || c.verb == "drag") {
        CQWF_Window* w = Window(c, a[0]);
        int32_t x = 0, y = 0;
        if (!w || !Place(c, *w, a[1], x, y)) return false;
        screen(*w, x, y);
        PointerTo(x, y);
        bool ctrl = false, shift = false, alt = false;
        // A drag's last word counts as held keys when it parses as them and at least one waypoint
        // comes before it.
        size_t lastPlace = a.size() - 1;  // of a drag
        if (c.verb == "click") {
            const size_t heldAt = a.size() > 2 && a[2] == "right" ? 3 : 2;
            if (a.size() > heldAt) ParseHeld(a[heldAt], ctrl, shift, alt);
        } else if (c.verb == "drag" && a.size() > 3 && ParseHeld(a.back(), ctrl, shift, alt)) {
            lastPlace = a.size() - 2;
        }
        if (ctrl) Key(qwp::vk::Control, true);
        if (shift) Key(qwp::vk::Shift, true);
        if (alt) Key(qwp::vk::Alt, true);
        auto release = [&] {
            if (alt) Key(qwp::vk::Alt, false);
            if (shift) Key(qwp::vk::Shift, false);
            if (ctrl) Key(qwp::vk::Control, false);
        };
        if (c.verb == "click") {
            const int button = a.size() > 2 && a[2] == "right" ? 1 : 0;
            Button(button, true);
            Button(button, false);
            release();
        } else if (c.verb == "wheel") {
            long n = 0;
            Number(a[2], n);
            if (m_ws) {
                m_ws->Wheel(static_cast<int32_t>(n));
            } else {
                // Buttons 4 and 5 are the wheel's two ways, one click a notch.
                const int button = n > 0 ? 4 : 5;
                for (long i = 0; i < std::labs(n); ++i) {
                    m_x11->FakeButton(button, true);
                    m_x11->FakeButton(button, false);
                }
            }
        } else if (c.verb == "drag") {
            // Through every waypoint in four steps each; an offset is from the point before.
            Button(0, true);
            for (size_t k = 2; k <= lastPlace; ++k) {
                int32_t ex = 0, ey = 0;
                // "+DX,DY" is added to the previous point, which is already in screen coordinates;
                // a place is turned into screen coordinates.
                if (!a[k].empty() && a[k][0] == '+') {
                    if (!Point(a[k].substr(1), ex, ey)) {
                        Button(0, false);
                        release();
                        // On a bad waypoint the button and the keys are let go before failing, so
                        // no input stays held.
                        return Fail(c, "\"" + a[k] + "\" is not an offset +DX,DY");
                    }
                    ex += x;
                    ey += y;
                } else if (!Place(c, *w, a[k], ex, ey)) {
                    Button(0, false);
                    release();
                    return false;
                } else {
                    screen(*w, ex, ey);
                }
                // Example: from 0,0 to 100,40 the pointer visits 25,10, then 50,20, then 75,30,
                // then 100,40.
                for (int i = 1; i <= 4; ++i) PointerTo(x + (ex - x) * i / 4, y + (ey - y) * i / 4);
                x = ex;
                y = ey;
            }
            Button(0, false);
            release();
        } else {
            release();
        }
        return true;
    }
    if (c.verb == "key") {
        uint32_t key = 0;
        bool ctrl = false, shift = false, alt = false;
        // Parse has already checked the key, so the result is not tested again.
        ParseKey(a[0], key, ctrl, shift, alt);
        if (ctrl) Key(qwp::vk::Control, true);
        if (shift) Key(qwp::vk::Shift, true);
        if (alt) Key(qwp::vk::Alt, true);
        Key(key, true);
        Key(key, false);
        if (alt) Key(qwp::vk::Alt, false);
        if (shift) Key(qwp::vk::Shift, false);
        if (ctrl) Key(qwp::vk::Control, false);
        return true;
    }
    if (c.verb == "type") return Type(c, a[0]);
    if (c.verb == "wait") {
        long ms = 0;
        // Parse ensured a whole number of 0 or more; Step holds further commands until the clock
        // passes m_waitUntil.
        Number(a[0], ms);
        m_waitUntil = qwp::TickCount64() + static_cast<uint64_t>(ms);
        m_waiting = true;
        return true;
    }
    if ((c.verb == "menu" || c.verb == "file" || c.verb == "color") && !m_ws)
        return Fail(c, "menus, file and color choosers are answered only on the headless window system");
    if (c.verb == "menu") {
        long n = -1;
        // "none" answers with -1.
        if (a[0] != "none") Number(a[0], n);
        m_ws->AnswerMenu(static_cast<int32_t>(n));
        return true;
    }
    if (c.verb == "file") {
        // "cancel" answers with an empty text; a path is passed in Windows form.
        m_ws->AnswerFile(a[0] == "cancel" ? std::string() : qwp::ToWindowsPath(a[0].c_str()));
        return true;
    }
    if (c.verb == "color") {
        m_ws->AnswerColor(a[0] == "cancel" ? std::string() : a[0]);
        return true;
    }
    // window and no-window only check which windows are open.
    if (c.verb == "window") return Window(c, a[0]) != nullptr;
    if (c.verb == "no-window") {
        if (FindWindow(a[0].c_str())) return Fail(c, "window \"" + a[0] + "\" is open");
        return true;
    }
    if (c.verb == "text") {
        CQWF_Window* w = Window(c, a[0]);
        if (!w) return false;
        CQWF_Control* control = NamedControl(*w, a[1]);
        if (!control) return Fail(c, "no control \"" + a[1] + "\" in window \"" + a[0] + "\"");
        std::string shown;
        // Edit lines and the two static kinds are read, and the text must match exactly.
        if (control->GetKind() == QWF_CTRL_EDIT)
            shown = static_cast<CQWF_CtrlEditLine*>(control)->GetText().GetBuffer();
        else if (control->GetKind() == QWF_CTRL_STATIC_TEXT || control->GetKind() == QWF_CTRL_STATIC_IMAGE)
            shown = static_cast<CQWF_CtrlStatic*>(control)->GetText();
        else
            return Fail(c, "control \"" + a[1] + "\" shows no text");
        if (shown != a[2]) return Fail(c, "control \"" + a[1] + "\" shows \"" + shown + "\", not \"" + a[2] + "\"");
        return true;
    }
    if (c.verb == "close") {
        CQWF_Window* w = Window(c, a[0]);
        if (!w) return false;
        qwp::Event close;
        close.window = w->GetHWND();
        close.type = qwp::EventType::Close;
        // The close is only posted here; a later "no-window" can check that it took effect.
        ws.Post(close);
        return true;
    }
    if (c.verb == "screenshot") {
        std::vector<uint8_t> rgb;
        int32_t width = 0, height = 0;
        bool captured = false;
        if (m_ws) {
            captured = m_ws->CaptureScreen(rgb, width, height);
        } else {
            // On X11 the capture spans from the origin to the work area's right and bottom edges.
            const qwp::ScreenRect all = m_x11->WorkArea();
            width = all.right;
            height = all.bottom;
            captured = m_x11->CaptureScreen({0, 0, width, height}, rgb);
        }
        if (!captured || !WriteScreenPng(a[0], rgb, width, height))
            return Fail(c, "cannot write the screenshot " + a[0]);
        return true;
    }
    return Fail(c, "unknown command");
}

// Checks every armed box, including those after the last command. A command still unrun means the
// windows closed first, which is reported like a failure.
bool CQWF_UiScript::Finish()
{
    if (m_failed) return false;
    if ((m_ws || m_x11) && !CheckBoxes(true)) return false;
    if (m_next < m_commands.size()) {
        const Command& c = m_commands[m_next];
        m_failed = true;
        m_error = "line " + std::to_string(c.line) + " (" + c.verb +
                  "): the program's windows had closed before it could run";
        if (m_report) {
            std::fprintf(m_report, "UI script failed: %s\n", m_error.c_str());
            std::fflush(m_report);
        }
        return false;
    }
    return true;
}

namespace {
// Set only after a script has been loaded and started; QWF_FinishProgramScript does nothing while
// it is null.
CQWF_UiScript* g_programScript = nullptr;
}

// A missing or empty QW_UI_SCRIPT means no script and success. The script is static, so it
// outlives this call for the idle handling that steps it. The window system is told apart by its
// name.
bool QWF_StartProgramScript()
{
    const char* path = std::getenv("QW_UI_SCRIPT");
    if (!path || !*path) return true;
    qwp::WindowSystem& ws = qwp::WS();
    static CQWF_UiScript script;
    if (!script.LoadFile(path)) {
        std::fprintf(stderr, "QW_UI_SCRIPT: %s\n", script.GetError().c_str());
        return false;
    }
    if (std::strcmp(ws.Name(), "headless") == 0) {
        script.Start(static_cast<qwp::HeadlessWindowSystem&>(ws));
    } else if (std::strcmp(ws.Name(), "x11") == 0) {
        script.Start(static_cast<qwp::X11WindowSystem&>(ws));
    } else {
        std::fprintf(stderr, "QW_UI_SCRIPT: the %s window system takes no script\n", ws.Name());
        return false;
    }
    g_programScript = &script;
    return true;
}

// Returns true, after printing a hint, only when running headless without a script, where nobody
// could have answered the window.
bool QWF_NobodyAnswered(const char* program, const char* window)
{
    const char* path = std::getenv("QW_UI_SCRIPT");
    if ((path && *path) || std::strcmp(qwp::WS().Name(), "headless") != 0) return false;
    std::fprintf(stderr,
                 "%s: nobody answered %s (it ran headless without QW_UI_SCRIPT), so it closed as cancelled; "
                 "QW_UI_SCRIPT=FILE plays the user, QW_WINDOW_SYSTEM=x11 shows it on a display\n",
                 program, window);
    return true;
}

bool QWF_FinishProgramScript()
{
    if (!g_programScript) return true;
    // A failure is reported on the error stream when it happens.
    return g_programScript->Finish();
}
