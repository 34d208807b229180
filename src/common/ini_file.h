// A small ini file held wholly in memory and written back whole on Flush.
// Sections and keys keep the order in which they were first seen; their names compare without
// regard to case. Files are UTF-8.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dalmoset {

class IniFile {
public:
    IniFile() = default;
    // Loads the file when it exists; a missing file gives an empty store on that path.
    explicit IniFile(std::string path);

    const std::string& FileName() const { return path_; }
    bool Loaded() const { return loaded_; }  // the file existed and was read

    // Replaces the content with the parsed text.
    void SetText(const std::string& text);
    std::string Text() const;

    std::optional<std::string> Value(const std::string& section, const std::string& key) const;
    bool ValueExists(const std::string& section, const std::string& key) const;
    bool SectionExists(const std::string& section) const;

    std::string ReadString(const std::string& section, const std::string& key,
                           const std::string& fallback = std::string()) const;
    // Decimal, or hexadecimal after "0x"; anything that does not read as a 32-bit integer
    // gives the fallback.
    int32_t ReadInteger(const std::string& section, const std::string& key, int32_t fallback = 0) const;
    // True when the value reads as a non-zero integer ("yes" is not one).
    bool ReadBool(const std::string& section, const std::string& key, bool fallback = false) const;

    void WriteString(const std::string& section, const std::string& key, const std::string& value);
    void WriteInteger(const std::string& section, const std::string& key, int32_t value);
    void WriteBool(const std::string& section, const std::string& key, bool value);

    void DeleteKey(const std::string& section, const std::string& key);
    void EraseSection(const std::string& section);

    std::vector<std::string> Sections() const;
    std::vector<std::string> Keys(const std::string& section) const;

    // Writes the whole memory copy: a temporary file in the same folder, renamed over the old
    // one, so a crash never leaves half a file. A new file is made readable by its owner only
    // (settings files hold remembered passwords). An existing file without write permission is
    // left alone and the flush fails. On failure, *error (when given) says why.
    bool Flush(std::string* error = nullptr) const;

    // An existing file that we may not, or should not, write.
    static bool IsReadOnly(const std::string& path);

    // The reading rule of ReadInteger, for values from elsewhere.
    static std::optional<int32_t> ParseInteger(const std::string& text);

private:
    struct Entry {
        std::string key;  // empty for a line kept as it is (comment)
        std::string folded;
        std::string value;
    };
    struct Section {
        std::string name;
        std::string folded;
        std::vector<Entry> entries;
    };

    const Section* FindSection(const std::string& name) const;
    Section* FindSection(const std::string& name);
    Section& SectionFor(const std::string& name);

    std::string path_;
    bool loaded_ = false;
    std::vector<Section> sections_;
};

// Case folding used for section and key names.
std::string FoldName(const std::string& name);

}  // namespace dalmoset
