/*
 * Splits a whole script exactly as a restore would, but sends nothing: ScanningScript overrides
 * SendStatement so each statement only updates a ScriptScan. ScanScript drives the splitter to the
 * end of the input, then combines the closing SET lines it saw last and the processor's note of a
 * literal or comment left open into the result. CheckScan turns that result into a ScriptRefused,
 * or returns when the file may run. A guard detaches the stream and rewinds it even when the lexer
 * throws partway through.
 */
#include "script_scan.h"

#include <cctype>
#include <istream>
#include <string_view>
#include <vector>

#include "mysql_script.h"

namespace dalmoset::sqlscript {

namespace {

// upper must already be ASCII upper case, because only a–z in text are folded. For example, ("set
// x", "SET") matches, and a text shorter than the pattern never does.
bool StartsWithNoCase(std::string_view text, std::string_view upper) {
    if (text.size() < upper.size()) return false;
    for (size_t i = 0; i < upper.size(); ++i) {
        char c = text[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        if (c != upper[i]) return false;
    }
    return true;
}

// Tries the pattern at every offset of text, so the cost grows with both lengths.
bool ContainsNoCase(std::string_view text, std::string_view upper) {
    for (size_t i = 0; i + upper.size() <= text.size(); ++i)
        if (StartsWithNoCase(text.substr(i), upper)) return true;
    return false;
}

// Only these four ASCII blanks count, so any other character ends a run of blanks.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

void SkipSpace(std::string_view& t) {
    while (!t.empty() && IsSpace(t.front())) t.remove_prefix(1);
}

// Both forms are run by the server, so they count as statement text and not as comments.
bool IsVersionComment(std::string_view t) { return t.starts_with("/*!") || t.starts_with("/*M!"); }

// Drops blanks and plain comments (not version comments, which the server runs) from the front.
std::string_view WithoutLeadingComments(std::string_view t) {
    for (;;) {
        SkipSpace(t);
        // Any "--" counts here, even without a following blank. A line comment with no newline
        // after it takes the rest of the text.
        if (t.starts_with("--") || t.starts_with("#")) {
            size_t nl = t.find('\n');
            t = nl == std::string_view::npos ? std::string_view() : t.substr(nl + 1);
        } else if (t.starts_with("/*") && !IsVersionComment(t)) {
            size_t end = t.find("*/", 2);
            t = end == std::string_view::npos ? std::string_view() : t.substr(end + 2);
        } else {
            return t;
        }
    }
}

// "/*!40014 SET FOREIGN_KEY_CHECKS=@OLD_FOREIGN_KEY_CHECKS */": the line that gives a session
// value back at the end of a dump. Returns the variable's name in upper case, or empty.
std::string ClosingSetName(std::string_view text) {
    std::string_view t = WithoutLeadingComments(text);
    if (!t.starts_with("/*!")) return {};
    t.remove_prefix(3);
    size_t digits = 0;
    while (digits < t.size() && t[digits] >= '0' && t[digits] <= '9') ++digits;
    if (digits == 0) return {};
    t.remove_prefix(digits);
    SkipSpace(t);
    // A blank is required after SET, so a word that merely begins with SET is not taken.
    if (!StartsWithNoCase(t, "SET") || t.size() < 4 || !IsSpace(t[3])) return {};
    t.remove_prefix(3);
    SkipSpace(t);
    std::string name;
    while (!t.empty() && (std::isalnum(static_cast<unsigned char>(t.front())) || t.front() == '_')) {
        char c = t.front();
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        name.push_back(c);
        t.remove_prefix(1);
    }
    SkipSpace(t);
    if (name.empty() || !t.starts_with("=")) return {};
    t.remove_prefix(1);
    SkipSpace(t);
    if (!StartsWithNoCase(t, "@OLD_")) return {};
    while (!t.empty() && IsSpace(t.back())) t.remove_suffix(1);
    if (!t.ends_with("*/")) return {};
    return name;
}

// The splitter of a restore, with a send that only takes notes.
class ScanningScript : public MySQLScript {
public:
    ScriptScan scan;
    std::vector<std::string> closers;  // the closing SET lines at the end, so far

protected:
    // Returns 0 rows, since nothing reaches a server.
    uint64_t SendStatement(std::string_view text, bool onlyComments) override {
        ++scan.statements;
        // The header is compared against the raw text of the first statement, so anything in front
        // of it stops the file from counting as our own.
        if (scan.statements == 1) scan.ownHeader = text.starts_with(kDumpHeaderStart);
        if (text.size() > scan.largestStatement) {
            scan.largestStatement = text.size();
            // StartLine is 0-based, and the scan reports 1-based lines. The strict comparison
            // keeps the first of several equally large statements.
            scan.largestLine = StartLine + 1;
        }
        // Plain comments run nothing; a version comment is a statement for the server.
        const bool runs = !onlyComments || IsVersionComment(WithoutLeadingComments(text));
        if (runs) scan.anySql = true;

        // The cast is unchecked: it holds only while the processor is a MySQLScriptProcessor.
        switch (static_cast<MySQLScriptProcessor&>(Processor()).StatementCreates()) {
        case MySQLScriptProcessor::Creates::Table:
            scan.createsTable = true;
            break;
        case MySQLScriptProcessor::Creates::View:
            scan.createsView = true;
            break;
        default:
            break;
        }

        // Plain INSERTs are excluded, so row data that happens to contain UNIQUE_CHECKS does not
        // set the flag.
        if (runs && !scan.setsUniqueChecks && Processor().InsertHeadLength() == 0 &&
            ContainsNoCase(text, "UNIQUE_CHECKS"))
            scan.setsUniqueChecks = true;

        // Only the closing lines at the very end count: a comment after them changes nothing,
        // any other statement after them means they were not the end.
        if (std::string name = ClosingSetName(text); !name.empty()) closers.push_back(std::move(name));
        else if (runs) closers.clear();
        return 0;
    }
};

bool Has(const std::vector<std::string>& names, std::string_view name) {
    for (const std::string& n : names)
        if (n == name) return true;
    return false;
}

}  // namespace

ScriptScan ScanScript(std::istream& stream) {
    ScanningScript script;
    // The destructor also runs when ExecuteNext throws. The stream is then never left attached to
    // the script, and the caller gets it with its flags cleared and its position at the start.
    struct Detach {
        ScanningScript& s;
        std::istream& in;
        ~Detach() {
            s.SetStream(nullptr);
            in.clear();
            in.seekg(0);
        }
    } detach{script, stream};
    script.SetStream(&stream);
    while (script.ExecuteNext()) {}
    ScriptScan scan = script.scan;
    // Both names must be among the trailing closers, in any order; other closers may sit beside
    // them.
    scan.closingBlock = Has(script.closers, "FOREIGN_KEY_CHECKS") && Has(script.closers, "SQL_MODE");
    const BaseScriptProcessor& processor = script.Processor();
    scan.unterminatedCode = processor.UnterminatedCode();
    // The processor's 0-based line becomes the 1-based line that ScriptScan documents. It stays 0
    // when nothing was cut off.
    scan.unterminatedLine = processor.UnterminatedCode() ? processor.UnterminatedLine() + 1 : 0;
    return scan;
}

StatementTooLarge::StatementTooLarge(uint64_t needed, uint64_t limit, uint64_t line)
    : ScriptRefused("The statement on line " + std::to_string(line) + " needs max_allowed_packet of " +
                        std::to_string(needed) + " bytes; the server allows " + std::to_string(limit),
                    line),
      needed_(needed),
      limit_(limit) {}

// The checks run in order: a literal cut off at the end is reported first, then one of our own
// files without its closing block, then a file that holds no SQL. Files from other tools never hit
// the second check.
void CheckScan(const ScriptScan& scan) {
    if (scan.unterminatedCode) {
        // Every token code other than comment and quoted name is reported as a string.
        const char* what = scan.unterminatedCode == lcComment ? "a comment"
                           : scan.unterminatedCode == lcIdent ? "a quoted name"
                                                              : "a string";
        throw ScriptRefused(std::string("The file ends inside ") + what + " that begins on line " +
                                std::to_string(scan.unterminatedLine) + ": it is cut off",
                            scan.unterminatedLine);
    }
    if (scan.ownHeader && !scan.closingBlock)
        throw ScriptRefused(
            "The file is incomplete: it does not end with the lines that set FOREIGN_KEY_CHECKS and "
            "SQL_MODE back, as every backup file does, so it was cut off");
    if (!scan.anySql) throw ScriptRefused("The file is empty: it holds no SQL statement");
}

}  // namespace dalmoset::sqlscript
