// The content digest of a table: a fingerprint of its rows as the server sends them, taken while
// the backup streams them and again from a restored copy, so that "the restore gives back what
// was backed up" can be checked without trusting the file in between.
//
// Definition (version 1, "xxh3-128-rowsum"):
//   - a row is encoded column by column, in the order the dump selects them (generated columns
//     left out, FLOAT as its double text): NULL is the byte 0x00; any other value is 0x01, its
//     length as 8 bytes little-endian, then its bytes as the text protocol delivers them, so
//     ("ab","c") and ("a","bc") differ, and NULL differs from '';
//   - each row's encoding gets its XXH3-128 hash; the table's value is the sum of these hashes
//     modulo 2^128, so the server may hand the restored copy back in another row order;
//   - the digest is XXH3-128 of "dalmoset-rows-v1", the row count (8 bytes little-endian) and
//     that sum (low then high half, 8 bytes little-endian each), written as 32 hex digits;
//   - a text value whose bytes do not survive the session's character set (a cp1250 byte with no
//     Unicode character, sent as "?") is counted when the table starts, by the server comparing
//     the stored bytes with their round trip; a count above zero is hashed after the sum (8
//     bytes little-endian), so a copy that holds "?" where the original held other bytes never
//     has the original's digest. Tables without such values keep the digest above.
// The values depend on the session (time zone for TIMESTAMP, character set for text), so the
// digest records both and a check reads with the same ones.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base_dump.h"
#include "db.h"

struct XXH3_state_s;

namespace dalmoset::sqlscript {

inline constexpr const char* kContentDigestAlgorithm = "xxh3-128-rowsum-v1";

class ContentDigest : public DumpRowObserver {
public:
    ContentDigest();
    ~ContentDigest() override;
    ContentDigest(ContentDigest&&) noexcept;
    ContentDigest& operator=(ContentDigest&&) noexcept;

    // Starts over (no rows, no session noted).
    void Reset();
    // One row; nullopt is NULL.
    void AddRow(const std::vector<std::optional<std::string_view>>& values);

    // ---- DumpRowObserver: resets, and notes the session's time zone and character set ----
    void TableStarted(const std::string& table, db::Connection& connection) override;
    void RowRead(const db::Result& row) override;
    // The rows of one key range, summed apart and added: the sum does not depend on the order.
    std::unique_ptr<DumpRowObserver> NewRangeObserver() const override;
    void AddRange(const DumpRowObserver& range) override;

    uint64_t Rows() const { return rows_; }
    // Values of the table whose bytes the session's character set cannot carry.
    uint64_t LostValues() const { return lost_; }
    // 32 lower-case hex digits.
    std::string Hex() const;
    const std::string& TimeZone() const { return timeZone_; }
    const std::string& CharacterSet() const { return characterSet_; }

private:
    // Rows up to this size are encoded into row_ and hashed in one go.
    static constexpr size_t kLargeRow = size_t(1) << 16;
    template <typename Row>
    void AddValues(const Row& row);
    template <typename Row>
    void AddLargeValues(const Row& row);
    void AddHash(uint64_t low, uint64_t high);
    struct FreeState {
        void operator()(XXH3_state_s* state) const;
    };

    // kLargeRow bytes for the encoding of the row under way, made at the first row and never
    // cleared: a run holds a digest per table, and only the bytes a row uses are ever touched.
    std::unique_ptr<char[]> row_;
    std::unique_ptr<XXH3_state_s, FreeState> state_;
    uint64_t rows_ = 0;
    uint64_t sumLow_ = 0;
    uint64_t sumHigh_ = 0;
    uint64_t lost_ = 0;
    std::string timeZone_;
    std::string characterSet_;
};

// The digest of a table of the connection's current database, read by the same dump code that
// backs tables up (its rows written nowhere), so the columns and their texts match a backup's.
// The caller sets the session's time zone and character set first.
ContentDigest DigestOfTable(db::Connection& connection, const std::string& table);

}  // namespace dalmoset::sqlscript
