// Escaping of row values for the dump files. The output is byte for byte what Connector/C's
// mysql_real_escape_string gives for the connection; for character sets where no multi-byte
// character can contain an ASCII byte (utf8mb4, latin1, binary) a table does it at memory speed.
#pragma once

#include <cstddef>
#include <string_view>

#include "db.h"

namespace dalmoset::sqlscript {

// Room an escaped value of n bytes may need.
constexpr size_t EscapedBound(size_t n) { return 2 * n + 1; }

// NUL, LF, CR, Ctrl-Z, ", ' and \ get a backslash (\0 \n \r \Z \" \' \\); returns bytes written.
size_t EscapeWithBackslashes(char* out, const char* in, size_t n);
// Two upper-case hexadecimal digits per byte; returns 2 * n.
size_t HexEncode(char* out, const char* in, size_t n);

// True for character sets whose escaping the table above reproduces exactly.
bool EscapesLikeSingleByte(std::string_view charset);

// Escapes values for one connection, always with backslashes: the script sets its own SQL mode
// (without NO_BACKSLASH_ESCAPES) before any row, so quote doubling, which the library would
// choose while the source server runs in that mode, would turn every backslash of the data into
// an escape on restore.
class ValueEscaper {
public:
    explicit ValueEscaper(const db::Connection& connection);
    bool usesTable() const { return useTable_; }
    // Writes the escaped bytes (no quotes) to out, which has EscapedBound(value.size()) bytes.
    size_t escape(char* out, std::string_view value) const;

private:
    const db::Connection* connection_ = nullptr;
    bool useTable_ = false;
};

}  // namespace dalmoset::sqlscript
