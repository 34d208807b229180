/*
 * Implements IniFile. The file is read whole into memory and parsed by SetText into ordered
 * sections of entries, each carrying a folded copy of its name that every lookup compares. Reads
 * go through Value, and the typed reads add ParseInteger's rule on top. Writes change only the
 * memory copy, replacing a value in place or appending a new key, until Flush writes Text() back
 * through QSaveFile. Comment lines are kept as entries with an empty key, so they survive a round
 * trip while every key lookup skips them.
 */
#include "ini_file.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QString>

#include <charconv>
#include <fstream>
#include <sstream>

#include "platform.h"

namespace dalmoset {

namespace {

// Empty or whitespace-only input gives an empty string.
std::string Trim(const std::string& s) {
    const char* ws = " \t\r\n\f\v";
    const auto first = s.find_first_not_of(ws);
    if (first == std::string::npos) return std::string();
    const auto last = s.find_last_not_of(ws);
    return s.substr(first, last - first + 1);
}

// A value is one line of the file: a line break in it would open new keys or sections.
std::string OneLine(const std::string& value) {
    std::string out = value;
    // A "\r\n" becomes two spaces; other control characters pass through unchanged.
    for (char& c : out)
        if (c == '\r' || c == '\n') c = ' ';
    return out;
}

}  // namespace

// Pure ASCII is lowercased by hand; any byte of 0x80 or above sends the whole name through Qt's
// Unicode case folding, so names differing only in case compare equal either way.
std::string FoldName(const std::string& name) {
    bool ascii = true;
    for (unsigned char c : name)
        if (c >= 0x80) {
            ascii = false;
            break;
        }
    if (!ascii) return QString::fromStdString(name).toCaseFolded().toStdString();
    std::string out = name;
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

// A file that cannot be opened leaves the store empty with loaded_ false, while Flush still writes
// to path_.
IniFile::IniFile(std::string path) : path_(std::move(path)) {
    std::ifstream in(path_, std::ios::binary);
    if (!in) return;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    SetText(buffer.str());
    loaded_ = true;
}

void IniFile::SetText(const std::string& input) {
    sections_.clear();
    std::string_view text(input);
    // A leading UTF-8 byte order mark is dropped before parsing.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    Section* current = nullptr;
    size_t pos = 0;
    // Runs while pos <= size so a last line without a newline is still read; after a final
    // newline, pos equals size and one empty line is read and skipped.
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        const std::string line = Trim(std::string(text.substr(pos, end - pos)));
        pos = end + 1;
        if (line.empty()) continue;
        // A repeated header, in any case, reopens the first section of that name instead of adding
        // another.
        if (line.front() == '[' && line.back() == ']') {
            current = &SectionFor(Trim(line.substr(1, line.size() - 2)));
            continue;
        }
        if (!current) continue;  // keys before any section belong nowhere
        // Comments are kept trimmed as entries with an empty key, but only inside a section;
        // before the first section they are dropped.
        if (line.front() == ';' || line.front() == '#') {
            current->entries.push_back({std::string(), std::string(), line});
            continue;
        }
        const auto eq = line.find('=');
        // Lines with no '=' and keys that trim to empty are dropped, so they vanish on the next
        // Flush.
        if (eq == std::string::npos) continue;
        const std::string key = Trim(line.substr(0, eq));
        if (key.empty()) continue;
        const std::string folded = FoldName(key);
        bool seen = false;
        // A duplicate key, matched without regard to case, keeps its first value and the later
        // ones are dropped.
        for (const auto& e : current->entries)
            if (!e.key.empty() && e.folded == folded) seen = true;
        if (!seen) current->entries.push_back({key, folded, Trim(line.substr(eq + 1))});
    }
}

// Sections are separated by one blank line, and comment entries are written back as their stored
// line. Blank lines inside a section are not preserved, since SetText skipped them.
std::string IniFile::Text() const {
    std::string out;
    bool first = true;
    for (const auto& s : sections_) {
        if (!first) out += "\n";
        first = false;
        out += "[" + s.name + "]\n";
        for (const auto& e : s.entries) out += e.key.empty() ? e.value + "\n" : e.key + "=" + e.value + "\n";
    }
    return out;
}

const IniFile::Section* IniFile::FindSection(const std::string& name) const {
    const std::string folded = FoldName(name);
    for (const auto& s : sections_)
        if (s.folded == folded) return &s;
    return nullptr;
}

IniFile::Section* IniFile::FindSection(const std::string& name) {
    // Reuses the const search and casts the result back, as the object is itself non-const here.
    return const_cast<Section*>(std::as_const(*this).FindSection(name));
}

IniFile::Section& IniFile::SectionFor(const std::string& name) {
    if (Section* s = FindSection(name)) return *s;
    // A new section keeps its name as first given; a reference to it is good only until sections_
    // grows again.
    sections_.push_back({name, FoldName(name), {}});
    return sections_.back();
}

// Comment entries have an empty key and never match. "Key=" is a value: an empty string, for which
// ValueExists is true.
std::optional<std::string> IniFile::Value(const std::string& section, const std::string& key) const {
    const Section* s = FindSection(section);
    if (!s) return std::nullopt;
    const std::string folded = FoldName(key);
    for (const auto& e : s->entries)
        if (!e.key.empty() && e.folded == folded) return e.value;
    return std::nullopt;
}

bool IniFile::ValueExists(const std::string& section, const std::string& key) const {
    return Value(section, key).has_value();
}

bool IniFile::SectionExists(const std::string& section) const { return FindSection(section) != nullptr; }

std::string IniFile::ReadString(const std::string& section, const std::string& key, const std::string& fallback) const {
    return Value(section, key).value_or(fallback);
}

// Trims the text, takes one sign and then an optional "0x" or "0X". A second sign is rejected,
// though from_chars would accept a '-'. Example: "-0x10" reads as -16.
std::optional<int32_t> IniFile::ParseInteger(const std::string& input) {
    const std::string text = Trim(input);
    std::string_view digits(text);
    bool negative = false;
    if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    int base = 10;
    // The size > 2 test leaves a bare "0x" to base 10, where from_chars stops at the 'x' and the
    // read fails.
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        base = 16;
        digits.remove_prefix(2);
    }
    if (digits.empty() || digits.front() == '-' || digits.front() == '+') return std::nullopt;
    int64_t value = 0;
    auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    // Trailing characters fail the whole read, so "12abc" gives nullopt, not 12; int64 overflow is
    // reported as an error too.
    if (ec != std::errc() || ptr != digits.data() + digits.size()) return std::nullopt;
    if (negative) value = -value;
    // Hexadecimal may spell a negative number through the sign bit, as 0xFFFFFFFF does.
    if (base == 16 && !negative && value > INT32_MAX && value <= int64_t(UINT32_MAX)) value -= int64_t(1) << 32;
    // Example: "0xFFFFFFFF" became -1 above, while decimal "4294967295" and "0x100000000" fall
    // outside and give nullopt.
    if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
    return int32_t(value);
}

int32_t IniFile::ReadInteger(const std::string& section, const std::string& key, int32_t fallback) const {
    const auto value = Value(section, key);
    if (!value) return fallback;
    return ParseInteger(*value).value_or(fallback);
}

bool IniFile::ReadBool(const std::string& section, const std::string& key, bool fallback) const {
    // The fallback passes through as 1 or 0, so a missing or unreadable value yields the fallback.
    return ReadInteger(section, key, fallback ? 1 : 0) != 0;
}

// Creates the section when missing. An existing key keeps its spelling and position and only its
// value changes; a new key goes at the section's end.
void IniFile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
    Section& s = SectionFor(section);
    const std::string folded = FoldName(key);
    for (auto& e : s.entries)
        if (!e.key.empty() && e.folded == folded) {
            e.value = OneLine(value);
            return;
        }
    s.entries.push_back({key, folded, OneLine(value)});
}

void IniFile::WriteInteger(const std::string& section, const std::string& key, int32_t value) {
    WriteString(section, key, std::to_string(value));
}

void IniFile::WriteBool(const std::string& section, const std::string& key, bool value) {
    WriteString(section, key, value ? "1" : "0");
}

void IniFile::DeleteKey(const std::string& section, const std::string& key) {
    Section* s = FindSection(section);
    if (!s) return;
    const std::string folded = FoldName(key);
    // Removes every entry with that folded key, comments excepted.
    std::erase_if(s->entries, [&](const Entry& e) { return !e.key.empty() && e.folded == folded; });
}

void IniFile::EraseSection(const std::string& section) {
    const std::string folded = FoldName(section);
    std::erase_if(sections_, [&](const Section& s) { return s.folded == folded; });
}

std::vector<std::string> IniFile::Sections() const {
    std::vector<std::string> out;
    for (const auto& s : sections_) out.push_back(s.name);
    return out;
}

std::vector<std::string> IniFile::Keys(const std::string& section) const {
    std::vector<std::string> out;
    if (const Section* s = FindSection(section))
        for (const auto& e : s->entries)
            if (!e.key.empty()) out.push_back(e.key);
    return out;
}

bool IniFile::IsReadOnly(const std::string& path) { return FileIsReadOnly(path); }

bool IniFile::Flush(std::string* error) const {
    auto fail = [&](const QString& why) {
        if (error) *error = why.toStdString();
        return false;
    };
    if (path_.empty()) return fail(QStringLiteral("no file name"));
    const QString path = QString::fromStdString(path_);
    const QFileInfo info(path);
    const bool existed = info.exists();
    const std::string text = Text();
    // Written only when it changes: configuration tools that watch the file see no drift, and a
    // file they keep read-only stays fine as long as nobody changes a value.
    if (existed && info.isFile() && info.size() == qint64(text.size())) {
        QFile current(path);
        // Same size and same bytes means nothing to write, and the call succeeds.
        if (current.open(QIODevice::ReadOnly) && current.readAll() == QByteArray::fromStdString(text)) return true;
    }
    if (existed && IsReadOnly(path_)) return fail(QStringLiteral("the file is read-only"));

    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly)) return fail(out.errorString());
    // Only a file that did not exist before is given owner read and write alone.
    if (!existed) out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // The explicit flush is where a full disk shows: Qt 6.4's commit does not report a buffered
    // write that failed, and would put a cut-off file in place of the good one.
    if (out.write(text.data(), qint64(text.size())) != qint64(text.size()) || !out.flush()) {
        const QString why = out.errorString();
        // Discards the temporary file, so the old file stays in place.
        out.cancelWriting();
        return fail(why);
    }
    // commit puts the new file in place of the old one; if it fails, the error is returned.
    if (!out.commit()) return fail(out.errorString());
    return true;
}

}  // namespace dalmoset
