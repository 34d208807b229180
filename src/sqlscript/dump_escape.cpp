#include "dump_escape.h"

#include <array>
#include <cctype>
#include <string>

namespace dalmoset::sqlscript {

namespace {

// The character after the backslash for each byte, 0 for bytes that stay as they are.
constexpr std::array<char, 256> MakeEscapeTable() {
    std::array<char, 256> t{};
    t[0] = '0';
    t['\n'] = 'n';
    t['\r'] = 'r';
    t[26] = 'Z';
    t['"'] = '"';
    t['\''] = '\'';
    t['\\'] = '\\';
    return t;
}
constexpr std::array<char, 256> kEscape = MakeEscapeTable();

constexpr char kHexDigits[] = "0123456789ABCDEF";

}  // namespace

size_t EscapeWithBackslashes(char* out, const char* in, size_t n) {
    char* o = out;
    const auto* p = reinterpret_cast<const unsigned char*>(in);
    const auto* end = p + n;
    while (p < end) {
        unsigned char c = *p++;
        char e = kEscape[c];
        if (e == 0) {
            *o++ = static_cast<char>(c);
        } else {
            o[0] = '\\';
            o[1] = e;
            o += 2;
        }
    }
    return static_cast<size_t>(o - out);
}

size_t HexEncode(char* out, const char* in, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        auto c = static_cast<unsigned char>(in[i]);
        out[2 * i] = kHexDigits[c >> 4];
        out[2 * i + 1] = kHexDigits[c & 15];
    }
    return 2 * n;
}

bool EscapesLikeSingleByte(std::string_view charset) {
    std::string cs;
    for (char c : charset) cs.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    // Every byte of a multi-byte utf8mb4 character is 0x80 or above, so no special byte can hide
    // inside one; latin1 and binary have no multi-byte characters at all.
    return cs == "utf8mb4" || cs == "latin1" || cs == "binary";
}

ValueEscaper::ValueEscaper(const db::Connection& connection)
    : connection_(&connection), useTable_(EscapesLikeSingleByte(connection.characterSet())) {}

size_t ValueEscaper::escape(char* out, std::string_view value) const {
    if (useTable_) return EscapeWithBackslashes(out, value.data(), value.size());
    // Double-byte sets (sjis, gbk, big5, cp932, euckr): the library keeps lead and trail together.
    return connection_->escapeWithBackslashes(out, value);
}

}  // namespace dalmoset::sqlscript
