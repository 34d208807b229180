#include "content_digest.h"

#include <endian.h>
#include <xxhash.h>
#if defined(__x86_64__)
// For large rows, the library's run-time choice of the widest vector unit the CPU has: the same
// values, documents hash several times faster. Short rows keep the plain code, which wide vector
// units would only slow down (and the dump's own work on the same core with them).
#define XXH_DISPATCH_DISABLE_REPLACE
#include <xxh_x86dispatch.h>
#define DALMOSET_XXH3_UPDATE XXH3_128bits_update_dispatch
#else
#define DALMOSET_XXH3_UPDATE XXH3_128bits_update
#endif

#include <cctype>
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

// Most values are a few bytes: copied inline, without a call into the C library for each.
inline void CopyValue(char* dst, const char* src, size_t n) {
    if (n > 16) {
        std::memcpy(dst, src, n);
    } else if (n >= 8) {
        uint64_t head, tail;
        std::memcpy(&head, src, 8);
        std::memcpy(&tail, src + n - 8, 8);
        std::memcpy(dst, &head, 8);
        std::memcpy(dst + n - 8, &tail, 8);
    } else if (n >= 4) {
        uint32_t head, tail;
        std::memcpy(&head, src, 4);
        std::memcpy(&tail, src + n - 4, 4);
        std::memcpy(dst, &head, 4);
        std::memcpy(dst + n - 4, &tail, 4);
    } else if (n > 0) {
        dst[0] = src[0];
        dst[n / 2] = src[n / 2];
        dst[n - 1] = src[n - 1];
    }
}

// Drops everything: the digest of a restored table needs the dump's reading, not its text.
class NullBuffer : public std::streambuf {
protected:
    int_type overflow(int_type c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

// The character sets whose every stored value a session in this one carries byte for byte.
bool CarriesAll(const std::string& session, const std::string& column) {
    if (column == session || column == "binary") return true;
    if (session == "utf8mb4") return column == "utf8mb3" || column == "utf8" || column == "ascii" || column == "latin1";
    if (session == "utf8mb3" || session == "utf8") return column == "utf8mb3" || column == "utf8" || column == "ascii";
    return false;
}

// Values of the table's text columns (those the dump reads) that the session's character set
// cannot carry: the server sends them with "?" in place of the bytes it has no character for.
// One read of the table, only where such a column exists.
uint64_t CountLostValues(db::Connection& c, const std::string& table, const std::string& session) {
    if (session.empty() || session == "binary") return 0;
    std::string terms;
    db::Result cols = c.query(
        "SELECT COLUMN_NAME, CHARACTER_SET_NAME, EXTRA FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = "
        "DATABASE() AND TABLE_NAME = " +
        c.quoteString(table) + " AND CHARACTER_SET_NAME IS NOT NULL ORDER BY ORDINAL_POSITION");
    while (cols.next()) {
        const std::string charset(cols.value(1));
        std::string extra(cols.value(2));
        for (char& ch : extra) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        if (extra.find("virtual") != std::string::npos || extra.find("persistent") != std::string::npos ||
            extra.find("stored generated") != std::string::npos || CarriesAll(session, charset))
            continue;
        const std::string col = db::Connection::quoteIdentifier(cols.value(0));
        if (!terms.empty()) terms += " + ";
        terms += "IFNULL(CAST(CONVERT(CONVERT(" + col + " USING " + session + ") USING " + charset +
                 ") AS BINARY) <> CAST(" + col + " AS BINARY), 0)";
    }
    cols.close();
    if (terms.empty()) return 0;
    const std::string n =
        c.queryValue("SELECT COALESCE(SUM(" + terms + "), 0) FROM " + db::Connection::quoteIdentifier(table));
    return n.empty() ? 0 : std::stoull(n);
}

}  // namespace

void ContentDigest::FreeState::operator()(XXH3_state_t* state) const { XXH3_freeState(state); }

ContentDigest::ContentDigest() = default;
ContentDigest::~ContentDigest() = default;
ContentDigest::ContentDigest(ContentDigest&&) noexcept = default;
ContentDigest& ContentDigest::operator=(ContentDigest&&) noexcept = default;

void ContentDigest::Reset() {
    rows_ = sumLow_ = sumHigh_ = lost_ = 0;
    timeZone_.clear();
    characterSet_.clear();
}

std::unique_ptr<DumpRowObserver> ContentDigest::NewRangeObserver() const { return std::make_unique<ContentDigest>(); }

void ContentDigest::AddRange(const DumpRowObserver& range) {
    const auto& part = dynamic_cast<const ContentDigest&>(range);
    const uint64_t low = sumLow_ + part.sumLow_;
    sumHigh_ += part.sumHigh_ + (low < sumLow_ ? 1 : 0);
    sumLow_ = low;
    rows_ += part.rows_;
}

void ContentDigest::AddHash(uint64_t hashLow, uint64_t hashHigh) {
    const uint64_t low = sumLow_ + hashLow;
    sumHigh_ += hashHigh + (low < sumLow_ ? 1 : 0);
    sumLow_ = low;
    ++rows_;
}

// The values of a row one way or the other: a db::Result row, or a list for AddRow.
namespace {

struct ListRow {
    const std::vector<std::optional<std::string_view>>& values;
    size_t fieldCount() const { return values.size(); }
    bool isNull(size_t i) const { return !values[i]; }
    std::string_view value(size_t i) const { return values[i] ? *values[i] : std::string_view(); }
};

}  // namespace

template <typename Row>
void ContentDigest::AddValues(const Row& row) {
    // Called for every row of every table backed up: the encoding is laid out in place, in one
    // pass, in a buffer made once; a row too large for it is hashed in pieces instead.
    const size_t n = row.fieldCount();
    if (!row_) row_.reset(new char[kLargeRow]);
    char* const start = row_.get();
    char* const end = start + kLargeRow;
    char* p = start;
    for (size_t i = 0; i < n; ++i) {
        if (row.isNull(i)) {
            if (p == end) return AddLargeValues(row);
            *p++ = '\0';
            continue;
        }
        const std::string_view v = row.value(i);
        if (static_cast<size_t>(end - p) < 9 + v.size()) return AddLargeValues(row);
        *p++ = '\1';
        const uint64_t length = htole64(v.size());
        std::memcpy(p, &length, 8);
        CopyValue(p + 8, v.data(), v.size());
        p += 8 + v.size();
    }
    const XXH128_hash_t h = XXH3_128bits(start, static_cast<size_t>(p - start));
    AddHash(h.low64, h.high64);
}

template <typename Row>
void ContentDigest::AddLargeValues(const Row& row) {
    // The same bytes through the streaming form of the hash, which gives the same value, so a
    // row with a large document is not copied once more.
    if (!state_) state_.reset(XXH3_createState());
    XXH3_state_t* st = state_.get();
    XXH3_128bits_reset(st);
    const size_t n = row.fieldCount();
    for (size_t i = 0; i < n; ++i) {
        if (row.isNull(i)) {
            DALMOSET_XXH3_UPDATE(st, "\0", 1);
            continue;
        }
        const std::string_view v = row.value(i);
        char head[9];
        head[0] = '\1';
        const uint64_t length = htole64(v.size());
        std::memcpy(head + 1, &length, 8);
        DALMOSET_XXH3_UPDATE(st, head, sizeof head);
        DALMOSET_XXH3_UPDATE(st, v.data(), v.size());
    }
    const XXH128_hash_t h = XXH3_128bits_digest(st);
    AddHash(h.low64, h.high64);
}

void ContentDigest::AddRow(const std::vector<std::optional<std::string_view>>& values) { AddValues(ListRow{values}); }

void ContentDigest::RowRead(const db::Result& row) { AddValues(row); }

void ContentDigest::TableStarted(const std::string& table, db::Connection& connection) {
    Reset();
    timeZone_ = connection.queryValue("SELECT @@session.time_zone");
    characterSet_ = connection.characterSet();
    lost_ = CountLostValues(connection, table, characterSet_);
}

std::string ContentDigest::Hex() const {
    std::string input(kDomain);
    PutLength(input, rows_);
    PutLength(input, sumLow_);
    PutLength(input, sumHigh_);
    if (lost_ > 0) PutLength(input, lost_);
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
