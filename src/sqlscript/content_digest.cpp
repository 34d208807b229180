#include "content_digest.h"

#include <xxhash.h>

#include <cstring>
#include <ostream>
#include <streambuf>

#include "mysql_dump.h"

namespace dalmoset::sqlscript {

namespace {

constexpr std::string_view kDomain = "dalmoset-rows-v1";

void PutLength(std::string& out, uint64_t n) {
    char bytes[8];
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>((n >> (8 * i)) & 0xFF);
    out.append(bytes, 8);
}

// Drops everything: the digest of a restored table needs the dump's reading, not its text.
class NullBuffer : public std::streambuf {
protected:
    int_type overflow(int_type c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

}  // namespace

ContentDigest::ContentDigest() { row_.reserve(4096); }

void ContentDigest::Reset() {
    rows_ = sumLow_ = sumHigh_ = 0;
    row_.clear();
}

void ContentDigest::AddEncoded() {
    const XXH128_hash_t h = XXH3_128bits(row_.data(), row_.size());
    const uint64_t low = sumLow_ + h.low64;
    sumHigh_ += h.high64 + (low < sumLow_ ? 1 : 0);
    sumLow_ = low;
    ++rows_;
}

void ContentDigest::AddRow(const std::vector<std::optional<std::string_view>>& values) {
    row_.clear();
    for (const auto& v : values) {
        if (!v) {
            row_.push_back('\0');
            continue;
        }
        row_.push_back('\1');
        PutLength(row_, v->size());
        row_.append(v->data(), v->size());
    }
    AddEncoded();
}

void ContentDigest::TableStarted(const std::string& /*table*/, db::Connection& connection) {
    Reset();
    timeZone_ = connection.queryValue("SELECT @@session.time_zone");
    characterSet_ = connection.characterSet();
}

void ContentDigest::RowRead(const db::Result& row) {
    row_.clear();
    const size_t n = row.fieldCount();
    for (size_t i = 0; i < n; ++i) {
        if (row.isNull(i)) {
            row_.push_back('\0');
            continue;
        }
        const std::string_view v = row.value(i);
        row_.push_back('\1');
        PutLength(row_, v.size());
        row_.append(v.data(), v.size());
    }
    AddEncoded();
}

std::string ContentDigest::Hex() const {
    std::string input(kDomain);
    PutLength(input, rows_);
    PutLength(input, sumLow_);
    PutLength(input, sumHigh_);
    XXH128_canonical_t canonical;
    XXH128_canonicalFromHash(&canonical, XXH3_128bits(input.data(), input.size()));
    static const char* const kDigits = "0123456789abcdef";
    std::string hex;
    hex.reserve(32);
    for (unsigned char b : canonical.digest) {
        hex.push_back(kDigits[b >> 4]);
        hex.push_back(kDigits[b & 0x0F]);
    }
    return hex;
}

ContentDigest DigestOfTable(db::Connection& connection, const std::string& table) {
    ContentDigest digest;
    MySQLDump dump(&connection);
    dump.Options.CompleteInsert = true;
    dump.SetObjects({DumpObject::doData});
    dump.SetTableNames({table});
    dump.SetRowObserver(&digest);
    NullBuffer nothing;
    std::ostream out(&nothing);
    dump.BackupToStream(out);
    return digest;
}

}  // namespace dalmoset::sqlscript
