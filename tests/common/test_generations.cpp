// The history folder's rules that need no server: generation names that always sort after the
// last, the retention rule, and what makes a generation damaged.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "generations.h"

namespace dalmoset {
namespace {

TEST(GenerationNames, ANewNameAlwaysSortsAfterEveryExistingOne) {
    // GenerationNameFor keeps the time to the second, with dashes for colons. NextGenerationName
    // uses that name when it sorts after every existing generation. Otherwise it takes the newest
    // and adds or raises a six-digit counter, so a clock set back a day still gives -000010 after
    // -000009. Names that are no generations are ignored, and past -999999 it returns an empty
    // name.
    const std::string clock = GenerationNameFor("2026-12-14T03:46:55.120Z");
    EXPECT_EQ(clock, "2026-12-14T03-46-55Z");
    struct Case {
        const char* what;
        std::string fromClock;
        std::vector<std::string> existing;
        std::string expected;
    } cases[] = {
        {"first run", clock, {}, clock},
        {"a later second", clock, {"2026-12-14T03-46-54Z", "2026-12-13T01-00-00Z"}, clock},
        {"same second", clock, {clock}, clock + "-000001"},
        {"same second again", clock, {clock, clock + "-000001"}, clock + "-000002"},
        {"clock set back a day", "2026-12-13T03-46-55Z", {clock + "-000009"}, clock + "-000010"},
        {"folders that are no generations do not count", clock, {"2027-zzz", ".partial-2027-01-01T00-00-00Z"}, clock},
        {"a broken clock runs out of names", clock, {clock + "-999999"}, ""},
    };
    for (const Case& c : cases) {
        const std::string name = NextGenerationName(c.fromClock, c.existing);
        EXPECT_EQ(name, c.expected) << c.what;
        if (name.empty()) continue;
        EXPECT_TRUE(IsGenerationName(name)) << c.what;
        for (const std::string& e : c.existing) {
            if (IsGenerationName(e)) {
                // Plain string order is the order of the runs, so every new name must be greater.
                EXPECT_GT(name, e) << c.what;
            }
        }
    }
}

TEST(GenerationNames, TheHistoryLiesBesideTheSqlFolder) {
    // HistoryFolder takes the folder part of the text, drops its trailing separator and appends
    // -history/; "/" has no name to extend and gives an empty text.
    EXPECT_EQ(HistoryFolder("/srv/b/Backup_SQL/"), "/srv/b/Backup_SQL-history/");
    // A folder text is a prefix of the file names: its folder is /srv/b/.
    EXPECT_EQ(HistoryFolder("/srv/b/Backup_SQL"), "/srv/b-history/");
    EXPECT_EQ(HistoryFolder("/"), "");
}

// A sound generation, named from its start time and carrying a manifest with that time.
GenerationInfo Good(const std::string& started) {
    GenerationInfo g;
    g.name = GenerationNameFor(started);
    g.manifest = BackupManifest{};
    g.manifest->started = started;
    return g;
}

TEST(Retention, KeepsTheNewestOfEachDayWeekAndMonthAndNeverTheDamagedInPlaceOfAGoodOne) {
    // Two runs a day for 70 days, oldest first, from Monday 2026-10-05.
    std::vector<GenerationInfo> list;
    // The last day is 2026-12-13, and the 13:00 run is the newest of each day.
    const QDateTime start(QDate(2026, 10, 5), QTime(1, 0), Qt::UTC);
    for (int day = 0; day < 70; ++day)
        for (int hour : {1, 13})
            list.push_back(
                Good(start.addDays(day).addSecs((hour - 1) * 3600).toString(Qt::ISODateWithMs).toStdString()));
    // Returns the names GenerationsToPrune leaves, in the list's order, oldest first.
    auto kept = [&](const HistorySettings& rule) {
        const std::vector<std::string> pruned = GenerationsToPrune(list, rule);
        std::vector<std::string> names;
        for (const GenerationInfo& g : list)
            if (std::find(pruned.begin(), pruned.end(), g.name) == pruned.end()) names.push_back(g.name);
        return names;
    };

    // Keeps the newest run of each of the last three days.
    HistorySettings daily;
    daily.daily = 3, daily.weekly = 0, daily.monthly = 0;
    EXPECT_EQ(kept(daily),
              (std::vector<std::string>{"2026-12-11T13-00-00Z", "2026-12-12T13-00-00Z", "2026-12-13T13-00-00Z"}));

    HistorySettings defaults;  // 7 days, 4 weeks, 6 months
    const std::vector<std::string> all = kept(defaults);
    // 7 days; the Sundays of 3 weeks before this one (its own is Sunday the 13th); the ends of
    // October and November; the run of the 13th counts for day, week and month at once.
    EXPECT_EQ(all.size(), 7u + 3u + 2u) << ::testing::PrintToString(all);
    EXPECT_NE(std::find(all.begin(), all.end(), "2026-10-31T13-00-00Z"), all.end());
    EXPECT_NE(std::find(all.begin(), all.end(), "2026-11-22T13-00-00Z"), all.end());

    HistorySettings none;
    none.daily = none.weekly = none.monthly = 0;
    // With no rule keeping anything, the newest good run still stays.
    EXPECT_EQ(kept(none), std::vector<std::string>{"2026-12-13T13-00-00Z"}) << "the newest good one stays";
    HistorySettings lastThree = none;
    // last keeps the newest runs whatever their day: both runs of the 13th and the late one of the
    // 12th.
    lastThree.last = 3;
    EXPECT_EQ(kept(lastThree),
              (std::vector<std::string>{"2026-12-12T13-00-00Z", "2026-12-13T01-00-00Z", "2026-12-13T13-00-00Z"}));

    // The newest three are damaged: they are neither pruned nor take the places of good ones.
    for (size_t i = list.size() - 3; i < list.size(); ++i) {
        list[i].damaged = true;
        list[i].manifest.reset();
    }
    // With the newest three damaged, the daily rule finds its three days' newest good runs on the
    // 10th, the 11th and the 12th at 01:00, and the damaged ones stay beside them.
    EXPECT_EQ(kept(daily),
              (std::vector<std::string>{"2026-12-10T13-00-00Z", "2026-12-11T13-00-00Z", "2026-12-12T01-00-00Z",
                                        "2026-12-12T13-00-00Z", "2026-12-13T01-00-00Z", "2026-12-13T13-00-00Z"}));
    // Keeping nothing by rule still leaves the newest good run, the 12th at 01:00, together with
    // the damaged ones.
    EXPECT_EQ(kept(none), (std::vector<std::string>{"2026-12-12T01-00-00Z", "2026-12-12T13-00-00Z",
                                                    "2026-12-13T01-00-00Z", "2026-12-13T13-00-00Z"}));
}

TEST(GenerationList, AGenerationWhoseManifestIsMissingOrDoesNotMatchIsDamaged) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string history = dir.path().toStdString() + "/";
    // Makes a generation folder with a 5-byte t.sql.zst. Unless manifestName is empty, it adds a
    // manifest that gives manifestName as its generation and recordedSize as the stored size.
    auto make = [&](const std::string& name, const std::string& manifestName, uint64_t recordedSize) {
        const std::string folder = history + name + "/";
        QDir().mkpath(QString::fromStdString(folder));
        QFile f(QString::fromStdString(folder + "t.sql.zst"));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("12345");
        f.close();
        if (manifestName.empty()) return;
        BackupManifest m;
        m.generation = manifestName;
        m.started = "2026-12-14T01:00:00.000Z";
        ManifestTable t;
        t.table = "t";
        t.file = "t.sql";
        t.stored = "t.sql.zst";
        t.storedSize = recordedSize;
        m.tables.push_back(t);
        std::string error;
        EXPECT_TRUE(WriteManifest(folder + kManifestFileName, m, &error)) << error;
    };
    // The four are sound, without a manifest, recording 6 bytes against 5 on disk, and carrying
    // another generation's manifest. The notes folder has no generation name and is not listed.
    make("2026-12-14T01-00-00Z", "2026-12-14T01-00-00Z", 5);
    make("2026-12-14T02-00-00Z", "", 5);
    make("2026-12-14T03-00-00Z", "2026-12-14T03-00-00Z", 6);
    make("2026-12-14T04-00-00Z", "2026-12-14T01-00-00Z", 5);
    QDir().mkpath(QString::fromStdString(history + "notes"));

    const std::vector<GenerationInfo> list = ListGenerations(history);
    ASSERT_EQ(list.size(), 4u);
    EXPECT_FALSE(list[0].damaged) << list[0].damage;
    EXPECT_EQ(list[0].tables, 1);
    EXPECT_EQ(list[0].damage, "");
    EXPECT_EQ(list[1].damage, "its manifest is missing");
    EXPECT_EQ(list[2].damage, "t.sql.zst is 5 bytes, the manifest says 6");
    EXPECT_TRUE(list[3].damaged);
    EXPECT_NE(list[3].damage.find("not this generation's"), std::string::npos) << list[3].damage;

    // The good one is the newest good one: retention never lets it go for the damaged ones.
    HistorySettings none;
    none.daily = none.weekly = none.monthly = 0;
    // Only the sound first generation could be pruned, and it is the newest good one, so nothing
    // is pruned.
    EXPECT_TRUE(GenerationsToPrune(list, none).empty());

    std::string error;
    // The verification mark is read back on a fresh listing and does not make the generation
    // damaged.
    ASSERT_TRUE(MarkGenerationVerified(list[0].folder, "verify: 1 of 1 tables equal", &error)) << error;
    const std::vector<GenerationInfo> again = ListGenerations(history);
    EXPECT_TRUE(again[0].verified);
    EXPECT_NE(again[0].verifiedText.find("verify: 1 of 1 tables equal"), std::string::npos);
    EXPECT_FALSE(again[0].damaged) << "the mark is no file of the manifest";
}

}  // namespace
}  // namespace dalmoset
