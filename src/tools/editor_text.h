// The editor's whole-text commands and its file encodings, kept free of widgets so that each can
// be checked on plain text. A text is handled as its lines (UTF-8, without line ends).
#pragma once

#include <QByteArray>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace dalmoset::editortext {

using Lines = std::vector<std::string>;

// Splits at CR LF, LF or a lone CR. A line end at the very end opens no further line, as in a
// memo's line list; an empty text has no lines.
Lines SplitLines(const std::string& text);
std::string JoinLines(const Lines& lines, const std::string& lineEnd = "\n");

// ---- Search ----

// First line at or after `from` that contains `what` without regard to case (both upper-cased
// with the locale's rules); -1 when there is none or `what` is empty.
int FindLine(const Lines& lines, const std::string& what, int from);

// Search and find next share their state the way the editor window keeps it.
struct FindState {
    int LastFindIndex = 0;
    std::string LastFindStr;
};
// "Søk": from the top. Returns the hit line or -1; a hit is remembered for find next.
int Search(FindState& state, const Lines& lines, const std::string& answer);
// "Finn neste": from the line after the last hit; no further hit starts the next try at the top.
int FindNext(FindState& state, const Lines& lines);

// ---- Line commands ----

// Breaks every "><" after its ">". `progress` is told (inserted so far, line index) after each
// line, as the counter label shows it. Returns the number of breaks inserted.
int BreakXmlLines(Lines& lines, const std::function<void(int inserted, int line)>& progress = {});

// Sorted without regard to case, in the locale's order.
void SortLines(Lines& lines);

// Reads the answer to "Remove semicolon number:". nullopt means "do nothing" (empty answer, or a
// character other than a digit, comma or full stop, or the input was not numeric). An answer
// that passes that test but is not a whole number throws UsageError, whose message is
// the standard conversion error.
std::optional<int> SemicolonNumber(const std::string& answer, bool inputIsNumeric);
// The n-th semicolon (from 1) becomes a blank; a line with fewer stays as it is.
std::string RemoveNthSemicolon(const std::string& line, int n);

std::string UpperLine(const std::string& line);
std::string LowerLine(const std::string& line);
// Lower-cases the line, then upper-cases its first character and every character that follows
// a blank or one of " ' ( ) * + , - . / : ; = [ \ ] ^ _ { }.
std::string CapitaliseWords(const std::string& line);

std::string RemoveTrailingBlanks(const std::string& line);
// Blanks, CR and LF off the end, then off the start.
std::string TrimBlanksBothEnds(const std::string& line);
std::string CollapseBlanks(const std::string& line);
// Each tab becomes a blank, then trailing blanks go.
std::string TabsToBlanks(const std::string& line);

// Text that went through the Nordic DOS code page, or the Macintosh set, read as Windows text.
std::string RepairDosCharacters(const std::string& line);
std::string RepairAppleCharacters(const std::string& line);
// "=F8" / "%F8" and the like (upper-case hex only) become the Norwegian letters.
std::string RepairEscapes(const std::string& line);

// ---- Files ----

// The choices of the save dialog's encoding list. "ANSI" and any other choice save in the
// system's encoding (UTF-8 here, without a byte-order mark); Windows-1252 is the encoding of
// text files from Windows programs.
enum class Encoding { System, Ascii, Utf16LE, Utf16BE, Utf8, Windows1252 };
Encoding EncodingFromName(const std::string& dialogName);  // "ASCII", "Unicode", ...
std::vector<std::string> EncodingNames();                  // the save dialog's list

struct DecodedText {
    std::string text;  // UTF-8
    Encoding encoding = Encoding::System;
    std::string lineEnd;  // "\r\n" when the file used CR LF, else "\n"
};
// A byte-order mark selects UTF-8 or UTF-16; otherwise UTF-8 when the bytes are valid UTF-8, and
// Windows-1252 when they are not. Every byte has its character there (the five that Windows-1252
// leaves free stand for the control characters of the same number), so saving the text again in
// Windows-1252 gives back the same bytes.
DecodedText DecodeText(const QByteArray& bytes);
// Unicode encodings start with their byte-order mark. ASCII and Windows-1252 write "?" for what
// they cannot hold, and then *lossless (when given) is false.
QByteArray EncodeText(const std::string& text, Encoding encoding, bool* lossless = nullptr);

// ---- The file ----
// These show nothing: a file that cannot be read or written throws FileError with the reason in
// words ("Cannot open file ...", "Cannot read file ...", "Cannot save file ..."), and the window
// that called decides what the person sees.
QByteArray ReadTextFile(const std::string& fileName);
// A device or a pipe takes the bytes as they are. Any other file gets a new file beside it that is
// renamed over it only when every byte is written, so a full disk leaves the old file as it was; a
// link keeps pointing at the file it names, which gets the new text.
void WriteTextFile(const std::string& fileName, const QByteArray& bytes);

}  // namespace dalmoset::editortext
