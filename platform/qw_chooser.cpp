/*
 * Builds command lines for zenity or kdialog, runs the chosen program as a child process and turns
 * its answer back into a Windows-style path or a colour. FindChooser picks the program from PATH,
 * and the Arguments functions turn a request into an argument list. ChooserProcess::Start spawns
 * the child with its output in a non-blocking pipe. Collect is called repeatedly until it returns
 * true, and then ExitStatus and Output feed ChosenPath or ChosenColor. Kill, which the destructor
 * also runs, ends a child that is still running and waits for it.
 */
#include "platform/qw_chooser.h"

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/qw_paths.h"
#include "platform/qw_winsys_x11.h"

// The process environment, copied into the child's with DISPLAY replaced when asked.
extern char** environ;

namespace qwp {

namespace {

std::string FindOnPath(const char* name)
{
    // Returns the first executable folder/name along PATH, or "" when there is none. An empty
    // entry means the current folder, so "a::b" also tries "./name".
    const char* path = std::getenv("PATH");
    if (!path || !*path) return std::string();
    const std::string list(path);
    size_t start = 0;
    for (;;) {
        const size_t end = list.find(':', start);
        std::string folder = list.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (folder.empty()) folder = ".";
        const std::string candidate = folder + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        if (end == std::string::npos) return std::string();
        start = end + 1;
    }
}

bool ContainsNoCase(const char* text, const char* word)
{
    // A null text never matches; both sides are lowered byte by byte before the search.
    if (!text) return false;
    std::string t(text), w(word);
    for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (char& c : w) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return t.find(w) != std::string::npos;
}

// "png" -> "*.[pP][nN][gG]": the choosers match patterns by case, the system's dialog does not.
std::string Pattern(const std::string& extension)
{
    std::string p = "*.";
    for (char ch : extension) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (std::isalpha(c)) {
            p += '[';
            p += static_cast<char>(std::tolower(c));
            p += static_cast<char>(std::toupper(c));
            p += ']';
        } else if (ch == '*' || ch == '?' || ch == '[' || ch == ']' || ch == '\\') {
            p += '[';
            p += ch;
            p += ']';
        } else {
            p += ch;
        }
    }
    return p;
}

std::string Patterns(const FileFilter& filter)
{
    std::string list;
    for (const std::string& e : filter.extensions) {
        if (e.empty()) continue;
        if (!list.empty()) list += ' ';
        list += Pattern(e);
    }
    // A filter with no nonempty extension matches every file.
    return list.empty() ? std::string("*") : list;
}

// A description without the character that separates it from the patterns.
std::string Description(const std::string& text)
{
    // The text is converted to UTF-8 first. '|' divides a zenity filter and '\n' divides kdialog's
    // filter list, so both become '/'.
    std::string d = Cp1252ToUtf8(text);
    for (char& c : d)
        if (c == '|' || c == '\n') c = '/';
    return d;
}

std::string HostFolder(const std::string& windowsFolder)
{
    if (windowsFolder.empty()) return std::string();
    std::string host = ToHostPath(windowsFolder.c_str());
    // A trailing '/' is ensured, so HostStart can add a file name by plain concatenation.
    if (host.empty() || host.back() != '/') host += '/';
    return host;
}

// The save dialog's starting file: the folder and the initial name.
std::string HostStart(const FileChoiceRequest& request)
{
    std::string start = HostFolder(request.folder);
    // Open dialogs and saves without a name start in the folder alone.
    if (!request.save || request.fileName.empty()) return start;
    std::string name = request.fileName;
    for (char& c : name)
        if (c == '\\') c = '/';
    // A name that carries its own folder is converted whole and the request's folder is ignored;
    // the slash-converted copy serves only for this test.
    if (name.find('/') != std::string::npos) return ToHostPath(request.fileName.c_str());
    return start + name;
}

}  // namespace

ChooserProgram FindChooser()
{
    // Either KDE sign only puts kdialog first; both programs are still tried, so a KDE desktop
    // without kdialog falls back to zenity.
    const bool kde = ContainsNoCase(std::getenv("XDG_CURRENT_DESKTOP"), "kde") || std::getenv("KDE_FULL_SESSION");
    const char* order[2] = {"zenity", "kdialog"};
    if (kde) std::swap(order[0], order[1]);
    for (const char* name : order) {
        ChooserProgram p;
        p.path = FindOnPath(name);
        if (p.path.empty()) continue;
        p.kind = std::strcmp(name, "zenity") == 0 ? ChooserKind::Zenity : ChooserKind::Kdialog;
        return p;
    }
    // Kind Missing with an empty path when neither program is on PATH.
    return ChooserProgram();
}

std::vector<std::string> FileChooserArguments(ChooserKind kind, const FileChoiceRequest& request)
{
    std::vector<std::string> args;
    const std::string start = HostStart(request);
    if (kind == ChooserKind::Zenity) {
        args.push_back("--file-selection");
        if (request.save) {
            args.push_back("--save");
            args.push_back("--confirm-overwrite");
        }
        if (!request.title.empty()) args.push_back("--title=" + Cp1252ToUtf8(request.title));
        if (!start.empty()) args.push_back("--filename=" + start);
        for (const FileFilter& f : request.filters)
            args.push_back("--file-filter=" + Description(f.description) + " | " + Patterns(f));
    } else if (kind == ChooserKind::Kdialog) {
        if (!request.title.empty()) {
            args.push_back("--title");
            args.push_back(Cp1252ToUtf8(request.title));
        }
        args.push_back(request.save ? "--getsavefilename" : "--getopenfilename");
        // kdialog takes a start position right after its mode option, so "." is passed when there
        // is none.
        args.push_back(start.empty() ? std::string(".") : start);
        std::string filters;
        for (const FileFilter& f : request.filters) {
            if (!filters.empty()) filters += '\n';
            // kdialog's filters are one string, with a "patterns|description" pair on each line,
            // for example "*.[pP][nN][gG]|Images".
            filters += Patterns(f) + "|" + Description(f.description);
        }
        if (!filters.empty()) args.push_back(filters);
    }
    return args;
}

std::vector<std::string> FolderChooserArguments(ChooserKind kind, const FolderChoiceRequest& request)
{
    std::vector<std::string> args;
    const std::string start = HostFolder(request.startFolder);
    if (kind == ChooserKind::Zenity) {
        args.push_back("--file-selection");
        args.push_back("--directory");
        if (!request.title.empty()) args.push_back("--title=" + Cp1252ToUtf8(request.title));
        if (!start.empty()) args.push_back("--filename=" + start);
    } else if (kind == ChooserKind::Kdialog) {
        if (!request.title.empty()) {
            args.push_back("--title");
            args.push_back(Cp1252ToUtf8(request.title));
        }
        args.push_back("--getexistingdirectory");
        args.push_back(start.empty() ? std::string(".") : start);
    }
    return args;
}

std::vector<std::string> ColorChooserArguments(ChooserKind kind, const ColorChoiceRequest& request)
{
    char start[8];
    // "#RRGGBB" fits in 8 bytes with its NUL. Red 255, green 128 and blue 0 give "#FF8000".
    std::snprintf(start, sizeof start, "#%02X%02X%02X", request.red, request.green, request.blue);
    // Untitled, the chooser is the system's colour dialog and titled as that is.
    const std::string title = Cp1252ToUtf8(request.title.empty() ? std::string("Color") : request.title);
    std::vector<std::string> args;
    if (kind == ChooserKind::Zenity) {
        args.push_back("--color-selection");
        args.push_back("--title=" + title);
        args.push_back(std::string("--color=") + start);
    } else if (kind == ChooserKind::Kdialog) {
        args.push_back("--title");
        args.push_back(title);
        args.push_back("--getcolor");
        args.push_back("--default");
        args.push_back(start);
    }
    return args;
}

bool ChosenColor(const std::string& output, uint8_t rgb[3])
{
    // Only the first line of the output counts, with a trailing '\r' removed.
    std::string line = output.substr(0, output.find('\n'));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    int v[3] = {0, 0, 0};
    // For the "#RRGGBB" form, all six digits are checked before strtol, so "#12G456" fails instead
    // of being read in part.
    if (line.size() == 7 && line[0] == '#') {
        for (size_t i = 1; i < 7; ++i)
            if (!std::isxdigit(static_cast<unsigned char>(line[i]))) return false;
        for (int k = 0; k < 3; ++k) v[k] = static_cast<int>(std::strtol(line.substr(1 + 2 * k, 2).c_str(), nullptr, 16));
    } else {
        const bool alpha = line.rfind("rgba(", 0) == 0;
        if (!alpha && line.rfind("rgb(", 0) != 0) return false;
        const char* p = line.c_str() + (alpha ? 5 : 4);
        for (int k = 0; k < 3; ++k) {
            // Each value must start with a digit, so signs and blanks are refused, and none may
            // exceed 255. "rgb(255,128,0)" gives 255, 128 and 0.
            if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
            char* end = nullptr;
            const long n = std::strtol(p, &end, 10);
            if (n > 255) return false;
            v[k] = static_cast<int>(n);
            p = end;
            // The first two values end with ','. The third ends with ')' for rgb and with ',' for
            // rgba, whose alpha and anything after it are never read.
            if (*p != (k < 2 || alpha ? ',' : ')')) return false;
            ++p;
        }
    }
    // rgb is written only here, after every check has passed.
    for (int k = 0; k < 3; ++k) rgb[k] = static_cast<uint8_t>(v[k]);
    return true;
}

std::string ChosenPath(const std::string& output)
{
    std::string line = output.substr(0, output.find('\n'));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // An empty or relative first line gives "", the same as no choice.
    if (line.empty() || line[0] != '/') return std::string();
    return ToWindowsPath(line.c_str());
}

std::string WithDefaultExtension(const std::string& windowsPath, const std::string& extension)
{
    if (extension.empty() || windowsPath.empty()) return windowsPath;
    const size_t slash = windowsPath.find_last_of("\\/");
    const std::string name = slash == std::string::npos ? windowsPath : windowsPath.substr(slash + 1);
    // Only the last component is checked. "C:\a.b\file" gets the extension, while "file.txt" and a
    // path ending in a separator stay as they are.
    if (name.empty() || name.find('.') != std::string::npos) return windowsPath;
    return windowsPath + "." + extension;
}

// --- the child process ---

ChooserProcess::~ChooserProcess()
{
    // Kill waits for the child first; the read end is then closed if Collect has not already
    // closed it.
    Kill();
    if (m_output >= 0) ::close(m_output);
}

bool ChooserProcess::Start(const std::string& program, const std::vector<std::string>& arguments,
                           const std::string& display)
{
    if (Running()) return false;
    int fds[2];
    // O_CLOEXEC keeps both pipe ends out of the program itself; the dup2 below gives the child a
    // standard output without that flag.
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e)
        if (std::strncmp(*e, "DISPLAY=", 8) != 0 || display.empty()) env.push_back(*e);
    if (!display.empty()) env.push_back("DISPLAY=" + display);
    std::vector<char*> envp;
    // envp and argv point into env and argStore, which stay alive until posix_spawn has returned.
    for (std::string& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argStore;
    argStore.push_back(program);
    argStore.insert(argStore.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& s : argStore) argv.push_back(s.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input comes from /dev/null, standard output goes into the pipe and standard error
    // goes to /dev/null.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    // posix_spawn does not search PATH, so program must be a full path such as FindChooser
    // returns.
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    // The parent's write end is already closed, so reads see end of file once every writer in the
    // child's tree has closed it; a failed spawn closes the read end as well.
    if (rc != 0) {
        ::close(fds[0]);
        return false;
    }
    m_pid = pid;
    m_output = fds[0];
    ::fcntl(m_output, F_SETFL, ::fcntl(m_output, F_GETFL) | O_NONBLOCK);
    // The read end was just made non-blocking so that Collect can drain it without stalling; the
    // status and text are reset for the new run.
    m_finished = false;
    m_status = -1;
    m_text.clear();
    return true;
}

bool ChooserProcess::Collect()
{
    if (m_finished) return true;
    // With no child, because it was never started or was killed, there is nothing to collect and
    // the call reports finished.
    if (!Running()) {
        m_finished = true;
        return true;
    }
    auto drain = [this] {
        char buffer[4096];
        while (m_output >= 0) {
            const ssize_t n = TEMP_FAILURE_RETRY(::read(m_output, buffer, sizeof buffer));
            if (n > 0) {
                // A path is short; a chooser that writes without end is not kept further.
                if (m_text.size() < (1u << 20)) m_text.append(buffer, static_cast<size_t>(n));
            } else if (n < 0 && errno == EAGAIN) {
                // No more data for now; the pipe stays open for the next call.
                return;
            } else {
                ::close(m_output);
                // End of file, or a read error other than EAGAIN, closes the pipe, and
                // OutputDescriptor then returns -1.
                m_output = -1;
            }
        }
    };
    drain();
    // The process may end while something it started still holds the pipe open.
    int status = 0;
    const pid_t done = static_cast<pid_t>(TEMP_FAILURE_RETRY(::waitpid(m_pid, &status, WNOHANG)));
    // With WNOHANG, 0 means the child still runs, so the caller must wait on the descriptor or a
    // timer and call again.
    if (done == 0) return false;
    // A second drain takes output written between the first drain and the child's exit.
    drain();
    // Only a normal exit yields an exit code; an end by a signal gives -1.
    m_status = done == m_pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    m_pid = -1;
    m_finished = true;
    return true;
}

void ChooserProcess::Kill()
{
    // SIGKILL is followed by a blocking waitpid, so no zombie is left and Collect afterwards
    // reports finished with status -1.
    if (!Running()) return;
    ::kill(m_pid, SIGKILL);
    int status = 0;
    (void)TEMP_FAILURE_RETRY(::waitpid(m_pid, &status, 0));
    m_pid = -1;
    m_status = -1;
    m_finished = true;
}

}  // namespace qwp
