/*
 * Holds the text work behind the editor: reading and writing files with encoding detection,
 * cutting text into Lines and back, a case-insensitive line search, and whole-text and per-line
 * repair commands. Bytes from ReadTextFile go through DecodeText, which reports the text, the
 * encoding it recognised and the line end it saw; SplitLines and JoinLines convert between that
 * text and Lines. EncodeText and WriteTextFile write Lines back out once they are joined. Search
 * and FindNext share one FindState, and FindNext does nothing until a Search has hit, because only
 * a hit stores LastFindStr.
 */
#include "editor_text.h"

#include <QCollator>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>
#include <QString>
#include <QStringDecoder>
#include <QStringEncoder>
#include <algorithm>
#include <stdexcept>

#include "errors.h"

namespace dalmoset::editortext {

namespace {

// Both helpers treat std::string as UTF-8, so every command works on characters rather than bytes.
QString Q(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }
std::string S(const QString& s) { return s.toStdString(); }

QString LocaleUpper(const QString& s) { return QLocale().toUpper(s); }
QString LocaleLower(const QString& s) { return QLocale().toLower(s); }

bool IsBlankCrLf(QChar c) { return c == u' ' || c == u'\r' || c == u'\n'; }

// Each UTF-16 unit is replaced by the partner of the first matching pair, in a single pass, so a
// character that was just replaced is never mapped a second time.
std::string MapCharacters(const std::string& line, const std::vector<std::pair<char16_t, char16_t>>& table) {
    QString text = Q(line);
    for (QChar& c : text) {
        for (const auto& [from, to] : table) {
            if (c.unicode() == from) {
                c = QChar(to);
                break;
            }
        }
    }
    return S(text);
}

}  // namespace

// CR, LF and CRLF each end one line. A break at the very end adds no empty line, so "a\n" gives
// {"a"} while "a\n\nb" gives {"a", "", "b"}. "\n" gives one empty line, and "\n\r" counts as two
// breaks.
Lines SplitLines(const std::string& text) {
    Lines lines;
    std::string current;
    bool open = false;  // whether `current` is a line that has begun
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(std::move(current));
            current.clear();
            open = false;
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            current.push_back(c);
            open = true;
        }
    }
    if (open) lines.push_back(std::move(current));
    return lines;
}

// The line end goes only between lines, so joining {"a"} gives "a" and a final break that
// SplitLines dropped does not come back.
std::string JoinLines(const Lines& lines, const std::string& lineEnd) {
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i) out += lineEnd;
        out += lines[i];
    }
    return out;
}

// The match is a substring test after upper-casing both sides in the current locale. An empty
// needle, or a start at or past the end, answers -1, and a negative start counts as 0.
int FindLine(const Lines& lines, const std::string& what, int from) {
    if (what.empty()) return -1;
    const QString needle = LocaleUpper(Q(what));
    for (int i = std::max(from, 0); i < int(lines.size()); ++i) {
        if (LocaleUpper(Q(lines[size_t(i)])).contains(needle)) return i;
    }
    return -1;
}

// This always searches from the first line. A miss resets the index to 0 but keeps the previous
// LastFindStr, so FindNext then continues the old search.
int Search(FindState& state, const Lines& lines, const std::string& answer) {
    state.LastFindIndex = 0;
    if (answer.empty()) return -1;
    int hit = FindLine(lines, answer, 0);
    if (hit >= 0) {
        state.LastFindIndex = hit;
        state.LastFindStr = answer;
    }
    return hit;
}

int FindNext(FindState& state, const Lines& lines) {
    if (state.LastFindStr.empty()) return -1;
    int hit = FindLine(lines, state.LastFindStr, state.LastFindIndex + 1);
    // Without a further hit the next press starts from the top again, the first line included
    // (a rest value of 0 would make it look from line 1 on and skip a hit on the first line).
    state.LastFindIndex = hit >= 0 ? hit : -1;
    return hit;
}

// Each line is split after the '>' of its first "><". The new line is visited next, so splits
// cascade: "<a><b><c>" becomes "<a>", "<b>", "<c>" and the function returns 2. Progress receives
// the count so far and the index just handled.
int BreakXmlLines(Lines& lines, const std::function<void(int, int)>& progress) {
    int inserted = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        const size_t pos = lines[i].find("><");
        if (pos != std::string::npos) {
            std::string rest = lines[i].substr(pos + 1);
            lines[i].erase(pos + 1);
            lines.insert(lines.begin() + std::ptrdiff_t(i) + 1, std::move(rest));
            ++inserted;
        }
        if (progress) progress(inserted, int(i));
    }
    return inserted;
}

// Lines are sorted case-insensitively with the locale's collation. The sort is stable, so lines
// that compare equal keep their original order. Keys are paired with their original indices so the
// strings can be moved rather than copied.
void SortLines(Lines& lines) {
    QCollator collator{QLocale()};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::vector<std::pair<QString, size_t>> keyed;
    keyed.reserve(lines.size());
    for (size_t i = 0; i < lines.size(); ++i) keyed.emplace_back(Q(lines[i]), i);
    std::stable_sort(keyed.begin(), keyed.end(),
                     [&](const auto& a, const auto& b) { return collator.compare(a.first, b.first) < 0; });
    Lines sorted;
    sorted.reserve(lines.size());
    for (const auto& k : keyed) sorted.push_back(std::move(lines[k.second]));
    lines = std::move(sorted);
}

// The answer yields a number only when it is non-empty, inputIsNumeric is set and it holds nothing
// but digits, commas and dots. Otherwise the result is nullopt. "3" gives 3. "1.5", "1,2" or a
// value too large for an int pass the character check but fail toInt, and these throw UsageError.
std::optional<int> SemicolonNumber(const std::string& answer, bool inputIsNumeric) {
    if (answer.empty() || !inputIsNumeric) return std::nullopt;
    for (char c : answer) {
        if (!(std::isdigit(static_cast<unsigned char>(c)) || c == ',' || c == '.')) return std::nullopt;
    }
    bool ok = false;
    const int n = QString::fromStdString(answer).toInt(&ok);
    if (!ok) throw UsageError("'" + answer + "' is not a valid integer value");
    return n;
}

// Only the n-th semicolon is turned into a blank: "a;b;c" with n=2 gives "a;b c". The line comes
// back unchanged when n is below 1 or the line has fewer than n semicolons.
std::string RemoveNthSemicolon(const std::string& line, int n) {
    if (n < 1) return line;
    int seen = 0;
    std::string out = line;
    for (char& c : out) {
        if (c == ';' && ++seen == n) {
            c = ' ';
            break;
        }
    }
    return out;
}

std::string UpperLine(const std::string& line) { return S(LocaleUpper(Q(line))); }
std::string LowerLine(const std::string& line) { return S(LocaleLower(Q(line))); }

// The whole line is lower-cased first. The first character, and each character after one in
// kBreakers, is then upper-cased: "HELLO-world x" gives "Hello-World X".
std::string CapitaliseWords(const std::string& line) {
    static const QString kBreakers = QStringLiteral(" \"'()*+,-./:;=[\\]^_{}");
    const QString lower = LocaleLower(Q(line));
    QString out;
    out.reserve(lower.size());
    for (qsizetype i = 0; i < lower.size(); ++i) {
        const QChar c = lower[i];
        if (i == 0 || kBreakers.contains(lower[i - 1])) {
            out += LocaleUpper(QString(c));
        } else {
            out += c;
        }
    }
    return S(out);
}

// Only spaces are removed. Tabs, CR and LF at the end stay.
std::string RemoveTrailingBlanks(const std::string& line) {
    size_t end = line.size();
    while (end > 0 && line[end - 1] == ' ') --end;
    return line.substr(0, end);
}

// Spaces, CR and LF are trimmed from both ends, but tabs are not.
std::string TrimBlanksBothEnds(const std::string& line) {
    QString text = Q(line);
    qsizetype end = text.size();
    while (end > 0 && IsBlankCrLf(text[end - 1])) --end;
    qsizetype start = 0;
    while (start < end && IsBlankCrLf(text[start])) ++start;
    return S(text.mid(start, end - start));
}

// Every run of spaces shrinks to one space. This includes a leading run, so "   a  b" gives " a
// b".
std::string CollapseBlanks(const std::string& line) {
    std::string out;
    out.reserve(line.size());
    for (char c : line) {
        if (c == ' ' && !out.empty() && out.back() == ' ') continue;
        out.push_back(c);
    }
    return out;
}

// Each tab becomes exactly one space, with no tab stops. Trailing spaces are then removed.
std::string TabsToBlanks(const std::string& line) {
    std::string out = line;
    std::replace(out.begin(), out.end(), '\t', ' ');
    return RemoveTrailingBlanks(out);
}

// Each listed code point is replaced by its paired character. Every other character passes through
// as it is.
std::string RepairDosCharacters(const std::string& line) {
    static const std::vector<std::pair<char16_t, char16_t>> table = {
        {0x008F, u'Å'}, {0x009D, u'Ø'}, {0x00F8, 0x00B0}, {0x2018, u'æ'},
        {0x2019, u'Æ'}, {0x2020, u'å'}, {0x203A, u'ø'},
    };
    return MapCharacters(line, table);
}

std::string RepairAppleCharacters(const std::string& line) {
    static const std::vector<std::pair<char16_t, char16_t>> table = {
        {0x0081, u'Å'}, {0x00AE, u'Æ'}, {0x00AF, u'Ø'}, {0x00BE, u'æ'}, {0x00BF, u'ø'}, {0x0152, u'å'},
    };
    return MapCharacters(line, table);
}

// "=XX" and "%XX" for the six listed hex codes become the letter in the table, so "a=F8b" gives
// "aøb". Case matters: "=f8" stays. Passes repeat until a whole pass changes nothing.
std::string RepairEscapes(const std::string& line) {
    static const std::vector<std::pair<std::string, std::string>> table = {
        {"F8", "ø"}, {"D8", "Ø"}, {"E5", "å"}, {"C5", "Å"}, {"E6", "æ"}, {"C6", "Æ"},
    };
    std::string out = line;
    bool changed = true;
    while (changed) {
        changed = false;
        for (const auto& [hex, letter] : table) {
            for (const char* prefix : {"=", "%"}) {
                const std::string code = prefix + hex;
                size_t pos = 0;
                while ((pos = out.find(code, pos)) != std::string::npos) {
                    out.replace(pos, code.size(), letter);
                    pos += letter.size();
                    changed = true;
                }
            }
        }
    }
    return out;
}

namespace {

// Windows-1252 differs from Latin-1 only in 0x80 to 0x9F. The five bytes it leaves free stand for
// the control characters of the same number, as Windows reads them.
constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98
};

// Bytes outside 0x80 to 0x9F keep their own value as the code point, as in Latin-1.
QString FromWindows1252(const QByteArray& bytes) {
    QString out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        out += QChar(b >= 0x80 && b <= 0x9F ? kWindows1252High[b - 0x80] : char16_t(b));
    }
    return out;
}

// This is the reverse of FromWindows1252. A code point the code page cannot hold is written as '?'
// and clears *lossless. The function never sets *lossless to true, so the caller must do that
// first.
QByteArray ToWindows1252(const QString& text, bool* lossless) {
    QByteArray out;
    out.reserve(text.size());
    for (char32_t cp : text.toUcs4()) {
        int byte = -1;
        if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
            byte = int(cp);
        } else {
            for (int i = 0; i < 32; ++i)
                if (kWindows1252High[i] == cp) byte = 0x80 + i;
        }
        if (byte < 0) {
            if (lossless) *lossless = false;
            byte = '?';
        }
        out.append(char(byte));
    }
    return out;
}

}  // namespace

// Each name except "ANSI" has a match in EncodingFromName. "ANSI", and any unknown name, gives
// Encoding::System.
std::vector<std::string> EncodingNames() {
    return {"ANSI", "ASCII", "Unicode", "Big Endian Unicode", "UTF-8", "Windows-1252"};
}

Encoding EncodingFromName(const std::string& name) {
    if (name == "ASCII") return Encoding::Ascii;
    if (name == "Unicode") return Encoding::Utf16LE;
    if (name == "Big Endian Unicode") return Encoding::Utf16BE;
    if (name == "UTF-8") return Encoding::Utf8;
    if (name == "Windows-1252") return Encoding::Windows1252;
    return Encoding::System;
}

// A byte order mark decides the encoding and is stripped. Without one, the bytes are decoded as
// strict UTF-8, and any invalid sequence switches the whole file to Windows-1252. The line end
// becomes "\r\n" if that pair appears anywhere in the text, and "\n" otherwise.
DecodedText DecodeText(const QByteArray& bytes) {
    DecodedText result;
    QString text;
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        result.encoding = Encoding::Utf8;
        text = QString::fromUtf8(bytes.mid(3));
    } else if (bytes.startsWith("\xFF\xFE")) {
        result.encoding = Encoding::Utf16LE;
        QStringDecoder decoder(QStringDecoder::Utf16LE);
        text = decoder.decode(bytes.mid(2));
    } else if (bytes.startsWith("\xFE\xFF")) {
        result.encoding = Encoding::Utf16BE;
        QStringDecoder decoder(QStringDecoder::Utf16BE);
        text = decoder.decode(bytes.mid(2));
    } else {
        // Stateless: a sequence cut off at the end of the file is an error too, not a wait for more.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        text = decoder.decode(bytes);
        if (decoder.hasError()) {
            text = FromWindows1252(bytes);
            result.encoding = Encoding::Windows1252;
        }
    }
    result.text = S(text);
    result.lineEnd = text.contains(QStringLiteral("\r\n")) ? "\r\n" : "\n";
    return result;
}

// *lossless starts true, and only the ASCII and Windows-1252 paths can clear it. The UTF-16 and
// UTF-8 choices write a byte order mark, while System writes UTF-8 without one.
QByteArray EncodeText(const std::string& text, Encoding encoding, bool* lossless) {
    const QString q = Q(text);
    if (lossless) *lossless = true;
    switch (encoding) {
    case Encoding::Ascii: {
        QByteArray out;
        for (char32_t cp : q.toUcs4()) {
            if (cp >= 0x80 && lossless) *lossless = false;
            // Each code point of 0x80 or above becomes a single '?', even when it takes two UTF-16
            // units.
            out.append(cp < 0x80 ? char(cp) : '?');
        }
        return out;
    }
    case Encoding::Windows1252:
        return ToWindows1252(q, lossless);
    case Encoding::Utf16LE: {
        QStringEncoder encoder(QStringEncoder::Utf16LE);
        return QByteArray("\xFF\xFE", 2) + QByteArray(encoder.encode(q));
    }
    case Encoding::Utf16BE: {
        QStringEncoder encoder(QStringEncoder::Utf16BE);
        return QByteArray("\xFE\xFF", 2) + QByteArray(encoder.encode(q));
    }
    case Encoding::Utf8:
        return QByteArray("\xEF\xBB\xBF", 3) + q.toUtf8();
    case Encoding::System:
        break;
    }
    return q.toUtf8();
}

// Opening or reading failures are thrown as FileError, with Qt's reason added to the message.
QByteArray ReadTextFile(const std::string& fileName) {
    QFile file(QString::fromStdString(fileName));
    if (!file.open(QIODevice::ReadOnly))
        throw FileError("Cannot open file \"" + fileName + "\". " + file.errorString().toStdString());
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw FileError("Cannot read file \"" + fileName + "\". " + file.errorString().toStdString());
    return bytes;
}

// QSaveFile replaces the target only on commit, so after a failed save the old file stays as it
// was.
void WriteTextFile(const std::string& fileName, const QByteArray& bytes) {
    const QFileInfo info(QString::fromStdString(fileName));
    // An existing path that is not a regular file, such as a device, is opened and written
    // directly instead of through a temporary file.
    if (info.exists() && !info.isFile()) {
        // There is nothing to replace.
        QFile device(QString::fromStdString(fileName));
        if (!device.open(QIODevice::WriteOnly) || device.write(bytes) != bytes.size() || !device.flush())
            throw FileError("Cannot save file \"" + fileName + "\". " + device.errorString().toStdString());
        return;
    }
    // A symlink is resolved so that its target gets the new content and the link itself stays. A
    // dangling link has no canonical path and falls back to the path as given.
    const QString target = info.isSymLink() ? info.canonicalFilePath() : info.filePath();
    QSaveFile file(target.isEmpty() ? info.filePath() : target);
    // The explicit flush is where a full disk shows: Qt 6.4's commit does not report a buffered
    // write that failed, and would put a cut-off file in place of the good one.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush() || !file.commit()) {
        // The reason is taken before cancelWriting, which throws away the temporary file.
        const std::string reason = file.errorString().toStdString();
        file.cancelWriting();
        throw FileError("Cannot save file \"" + fileName + "\". " + reason);
    }
}

}  // namespace dalmoset::editortext
