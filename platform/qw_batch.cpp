/*
 * Runs a small batch-file dialect used for removal. Every nonblank line is parsed into a Line
 * first, so one line that is not a label, a del or rmdir of one quoted path, or an if exist "path"
 * goto label fails the whole run before anything is deleted. Execution then walks the lines in
 * order. A goto searches forward and wraps round for its label. A jump to an earlier line sleeps
 * 50 ms and counts as a retry, and after kMaxBatchRetries such jumps the goto is passed over.
 * Paths write "%" as "%%" and may hold no wildcards.
 */
#include "platform/qw_batch.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/qw_clock.h"
#include "platform/qw_format.h"
#include "platform/qw_hostfile.h"
#include "platform/qw_paths.h"

namespace qwp {
namespace {

enum class Op { Label, Del, Rmdir, IfExistGoto };

struct Line {
    Op op;
    std::string path;   // the path, "%%" undone
    std::string label;  // label of a label line or of a goto
    size_t number;      // 1-based line number in the file
};

// The (lower-case) word at `at`, in any case.
bool SameWord(const std::string& text, size_t at, const char* word)
{
    // The view is clamped to the text's end and cut to the word's length, so a text shorter than
    // the word compares unequal instead of reading past it.
    return SameAsciiText(std::string_view(text).substr(std::min(at, text.size()), std::strlen(word)), word);
}

void SkipBlanks(const std::string& text, size_t& at)
{
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
}

// A keyword followed by at least one blank.
bool Keyword(const std::string& text, size_t& at, const char* word)
{
    size_t n = std::char_traits<char>::length(word);
    // The word must be followed by a blank inside the text: "delete" or a bare "del" fails, while
    // del followed by a quoted path passes with at moved to the quote.
    if (!SameWord(text, at, word) || at + n >= text.size() || (text[at + n] != ' ' && text[at + n] != '\t'))
        return false;
    at += n;
    SkipBlanks(text, at);
    return true;
}

// A quoted path: "%%" stands for "%", a lone "%" and wildcards are refused.
bool QuotedPath(const std::string& text, size_t& at, std::string& path)
{
    // A quoted a%%b yields the path a%b, with at just past the closing quote; a missing closing
    // quote or an empty path fails.
    if (text.compare(std::min(at, text.size()), 1, "\"") != 0) return false;
    size_t end = text.find('"', at + 1);
    if (end == std::string::npos) return false;
    path.clear();
    for (size_t i = at + 1; i < end; ++i) {
        char c = text[i];
        if (c == '*' || c == '?') return false;
        if (c == '%') {
            if (i + 1 >= end || text[i + 1] != '%') return false;
            ++i;
        }
        path += c;
    }
    at = end + 1;
    return !path.empty();
}

bool LabelName(const std::string& text, size_t at, std::string& label)
{
    // The label is the rest of the line with trailing blanks cut; an inner blank or quote fails,
    // so "goto end now" is refused.
    label = text.substr(at);
    while (!label.empty() && (label.back() == ' ' || label.back() == '\t')) label.pop_back();
    if (label.empty()) return false;
    for (char c : label)
        if (c == ' ' || c == '\t' || c == '"') return false;
    return true;
}

bool ParseLine(const std::string& text, Line& line)
{
    size_t at = 0;
    SkipBlanks(text, at);
    // A first nonblank ':' starts a label whose name begins right after the colon, so ": x" keeps
    // a leading blank and is refused.
    if (text.compare(std::min(at, text.size()), 1, ":") == 0) {
        line.op = Op::Label;
        return LabelName(text, at + 1, line.label);
    }
    if (Keyword(text, at, "del")) {
        line.op = Op::Del;
    } else if (Keyword(text, at, "rmdir")) {
        line.op = Op::Rmdir;
    } else if (Keyword(text, at, "if") && Keyword(text, at, "exist")) {
        line.op = Op::IfExistGoto;
        // For the conditional form, goto must follow the path, and the label takes the rest of the
        // line.
        if (!QuotedPath(text, at, line.path)) return false;
        SkipBlanks(text, at);
        return Keyword(text, at, "goto") && LabelName(text, at, line.label);
    } else {
        return false;
    }
    if (!QuotedPath(text, at, line.path)) return false;
    SkipBlanks(text, at);
    // Anything after the path, such as a second path or an option, fails the line.
    return at == text.size();
}

bool SameLabel(const std::string& a, const std::string& b) { return SameAsciiText(a, b); }

bool Fail(std::string* error, const std::string& why)
{
    if (error) *error = why;
    return false;
}

}  // namespace

bool RunBatchText(const std::string& text, std::string* error)
{
    std::vector<Line> lines;
    size_t number = 0;
    for (const std::string& raw : SplitLines(text)) {
        ++number;
        // Lines of only blanks are skipped but still counted, so error messages give the file's
        // own line numbers.
        size_t first = raw.find_first_not_of(" \t");
        if (first == std::string::npos) continue;
        Line line;
        line.number = number;
        if (!ParseLine(raw, line))
            return Fail(error, "line " + std::to_string(number) + " not understood: " + raw);
        lines.push_back(line);
    }
    // Retries are counted over the whole run, not per goto, so kMaxBatchRetries bounds the total
    // waiting.
    int retries = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        const Line& line = lines[i];
        switch (line.op) {
        case Op::Label:
            break;
        case Op::Del:
            RemoveFile(line.path.c_str());
            break;
        case Op::Rmdir:
            RemoveFolder(line.path.c_str());
            break;
        case Op::IfExistGoto: {
            if (!PathExists(line.path.c_str())) break;
            size_t target = lines.size();
            // The search starts after the goto and wraps. With 5 lines and i = 3, j runs 4, 0, 1,
            // 2, 3, so the nearest following label wins.
            for (size_t k = 1; k <= lines.size() && target == lines.size(); ++k) {
                size_t j = (i + k) % lines.size();
                if (lines[j].op == Op::Label && SameLabel(lines[j].label, line.label)) target = j;
            }
            if (target == lines.size())
                return Fail(error, "line " + std::to_string(line.number) + ": no label " + line.label);
            // A target at or before this line repeats earlier lines, so each such jump first
            // sleeps. Once the retries are spent, execution continues with the next line.
            if (target <= i) {
                if (retries >= kMaxBatchRetries) break;  // give up waiting; go on below
                ++retries;
                SleepMs(50);
            }
            // The loop's ++i then moves to the line after the label.
            i = target;  // the label line itself does nothing
            break;
        }
        }
    }
    return true;
}

bool RunBatchFile(const char* windowsPath, std::string* error)
{
    std::string text;
    // A null path or an unreadable file fails with a message; the Windows-style path is mapped to
    // a host path before reading.
    if (!windowsPath || !ReadHostFile(ToHostPath(windowsPath), text))
        return Fail(error, std::string("cannot read ") + (windowsPath ? windowsPath : ""));
    return RunBatchText(text, error);
}
}  // namespace qwp
