// The content digest: its definition (value boundaries, NULL, row order, duplicates), and that a
// table of every column type, backed up and replayed by our own restore, reads back to the same
// digest, while one changed value does not.
#include <xxhash.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "all_types_fixture.h"
#include "content_digest.h"
#include "test_dump_util.h"

using namespace dumptest;
using namespace dalmoset::sqlscript;
using dalmoset::testing::ScratchDatabase;

namespace {

using Row = std::vector<std::optional<std::string_view>>;

std::string DigestOf(const std::vector<Row>& rows) {
    ContentDigest d;
    for (const Row& r : rows) d.AddRow(r);
    return d.Hex();
}

TEST(ContentDigest, TellsApartWhatATableTellsApart) {
    struct Case {
        const char* what;
        std::vector<Row> a, b;
        bool equal;
    };
    const Case cases[] = {
        {"a value boundary moved", {{"ab", "c"}}, {{"a", "bc"}}, false},
        {"NULL against the empty string", {{std::nullopt}}, {{""}}, false},
        {"NULL against the text NULL", {{std::nullopt}}, {{"NULL"}}, false},
        {"one more column", {{"1"}}, {{"1", std::nullopt}}, false},
        {"another row order", {{"1", "x"}, {"2", "y"}}, {{"2", "y"}, {"1", "x"}}, true},
        {"a duplicate row", {{"1"}, {"1"}}, {{"1"}}, false},
        // A sum, not an exclusive or: two equal pairs must not cancel out to the same value.
        {"two duplicate pairs", {{"1"}, {"1"}}, {{"2"}, {"2"}}, false},
        {"one byte changed", {{std::string_view("a\0b", 3)}}, {{std::string_view("a\0c", 3)}}, false},
        {"no rows against no rows", {}, {}, true},
    };
    for (const Case& c : cases) EXPECT_EQ(DigestOf(c.a) == DigestOf(c.b), c.equal) << c.what;
}

// The manifest keeps digests across program versions, so the value follows its written
// definition exactly; here it is computed again from that definition alone.
TEST(ContentDigest, FollowsItsDefinition) {
    auto encode = [](const Row& row) {
        std::string e;
        for (const auto& v : row) {
            if (!v) {
                e.push_back('\0');
                continue;
            }
            e.push_back('\1');
            for (int i = 0; i < 8; ++i) e.push_back(static_cast<char>((uint64_t(v->size()) >> (8 * i)) & 0xFF));
            e.append(*v);
        }
        return e;
    };
    auto le = [](uint64_t n) {
        std::string s;
        for (int i = 0; i < 8; ++i) s.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
        return s;
    };
    // The second row is large enough to be hashed in pieces; the value must not change by it.
    const std::string large(200000, '\x5C');
    const std::vector<Row> rows = {{"1", std::nullopt, "x\r\ny"}, {"2", "", large}, {"3", "", "\xC3\xA6"}};
    unsigned __int128 sum = 0;
    for (const Row& r : rows) {
        const std::string e = encode(r);
        const XXH128_hash_t h = XXH3_128bits(e.data(), e.size());
        sum += (static_cast<unsigned __int128>(h.high64) << 64) | h.low64;
    }
    const std::string input = std::string("dalmoset-rows-v1") + le(rows.size()) + le(static_cast<uint64_t>(sum)) +
                              le(static_cast<uint64_t>(sum >> 64));
    const XXH128_hash_t final = XXH3_128bits(input.data(), input.size());
    char expected[33];
    std::snprintf(expected, sizeof expected, "%016llx%016llx", static_cast<unsigned long long>(final.high64),
                  static_cast<unsigned long long>(final.low64));
    EXPECT_EQ(DigestOf(rows), expected);
    ContentDigest d;
    for (const Row& r : rows) d.AddRow(r);
    EXPECT_EQ(d.Rows(), 3u);
}

TEST(ContentDigest, EveryColumnTypeReadsBackEqualAfterOurRestore) {
    ScratchDatabase source("digest_src"), target("digest_dst");
    Connection c;
    c.connect(source.params());
    c.execute(kAllTypesCreate);
    for (const char* sql : kAllTypesRows) c.execute(sql);
    // The session's own time zone is not the server's: the dump reads in UTC whatever it is, and
    // records that, so TIMESTAMP values round-trip as instants.
    c.execute("SET time_zone = '+05:30'");

    ContentDigest taken;
    MySQLDump dump(&c);
    ProgramOptions(dump);
    dump.SetTableNamesText("alltypes");
    dump.SetRowObserver(&taken);
    const std::string path = TempPath("digest.sql");
    dump.BackupToFile(path);
    EXPECT_EQ(taken.Rows(), 6u);
    EXPECT_EQ(taken.TimeZone(), "+00:00");
    EXPECT_EQ(taken.CharacterSet(), "utf8mb4");

    Connection t;
    t.connect(target.params());
    t.execute("SET time_zone = '+05:30'");
    MySQLDump restore(&t);
    restore.RestoreFromFile(path);
    std::remove(path.c_str());

    const ContentDigest again = DigestOfTable(t, "alltypes");
    EXPECT_EQ(again.Rows(), 6u);
    EXPECT_EQ(again.Hex(), taken.Hex());

    // Read back from a session in yet another zone, the digest is the same: it is taken from the
    // instants, not from the session's local texts.
    t.execute("SET time_zone = '-03:00'");
    EXPECT_EQ(DigestOfTable(t, "alltypes").Hex(), taken.Hex());
    t.execute("SET time_zone = '+05:30'");

    // One value changed in one row of the restored copy: same row count, another digest. Each
    // column of the table is tried, so no type escapes the digest.
    for (const char* change :
         {"UPDATE alltypes SET lbl = CONCAT(lbl, 'x') WHERE id = 1",
          "UPDATE alltypes SET ts = ts + INTERVAL 1 SECOND WHERE id = 4",
          "UPDATE alltypes SET dbl = 0.30000000000000009 WHERE id = 5", "UPDATE alltypes SET hidden = 43 WHERE id = 1",
          "UPDATE alltypes SET vc = NULL WHERE id = 2", "UPDATE alltypes SET bt64 = b'0111' WHERE id = 1"}) {
        Connection w;
        w.connect(target.params());
        w.execute("SET time_zone = '+05:30'");
        w.execute("START TRANSACTION");
        w.execute(change);
        const ContentDigest changed = DigestOfTable(w, "alltypes");
        w.execute("ROLLBACK");
        EXPECT_EQ(changed.Rows(), 6u) << change;
        EXPECT_NE(changed.Hex(), taken.Hex()) << change;
    }
}

}  // namespace
