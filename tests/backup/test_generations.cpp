// The history of the unattended backup on the sandbox: a generation per successful run beside
// the SQL folder, unchanged tables shared by hard link, retention, no generation from a failed
// run or on a full disk, and the off-site command (a real restic into a local repository).
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "backup_fixture.h"
#include "backup_manifest.h"
#include "child_process.h"
#include "company_database.h"
#include "compressed_file.h"
#include "generations.h"
#include "logon_settings.h"
#include "program_log.h"
#include "run_report.h"
#include "scripted_dialogs.h"
#include "unattended_backup.h"

namespace dalmoset::backup::testing {
namespace {

ino_t Inode(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

std::string Decompressed(const std::string& path) {
    sqlscript::ScriptFile file(path);
    std::string text((std::istreambuf_iterator<char>(file.Stream())), std::istreambuf_iterator<char>());
    file.ThrowIfDamaged();
    return text;
}

class GenerationsTest : public BackupTest {
protected:
    void SetUp() override {
        scratch = std::make_unique<dalmoset::testing::CompanyDatabase>(
            "generations", std::vector<std::string>{"company_users.sql", "company/company.sql"},
            "system=A;document=RW;contact=RW;calendar=R;accounts=RW;");
        BackupTest::SetUp();
        // The documents' own folder is not part of a generation: none here, so none fail.
        Sql("DELETE FROM document");
        sqlFolder = Folder("out/sql");
        docFolder = Folder("out/docs");
        startFolder = Folder("out");
        history = HistoryFolder(sqlFolder);
        QDir().mkpath(QString::fromStdString(startFolder + scratch->name()));
    }

    // The start-up stages on fresh settings, the unattended settings plus the keys given, and the run.
    int Run(const std::map<std::string, std::string>& keys = {}) {
        ResetSettingsForTests();
        ResetLogForTests();
        ResetWorkState();
        ResetSignInState();
        QDir(home.filePath("Pelkmar")).removeRecursively();
        CommonStartup();
        SettingsStartup({"dalmoset-backup", "auto"});
        PrepareCompanyConnection();
        UnattendedSettings s;
        db::ConnectParams p = scratch->params();
        s.server = p.host + ":" + std::to_string(p.port);
        s.database = p.database;
        s.user = p.user;
        s.password = p.password;
        s.sqlFolder = sqlFolder;
        s.documentFolder = docFolder;
        s.startFolder = startFolder;
        s.tableMarks = std::string(40, '1');
        WriteUnattendedSettings(s);
        // Beside the other backup settings, in the file of the remembered sign-in.
        LogonData data;
        data.server = s.server;
        data.database = s.database;
        data.serverUser = s.user;
        SwitchIniFile(LogonIniNameFor(1, data));
        WriteString(kHistoryLastKey, "10");  // several runs a day here
        for (const auto& [key, value] : keys) WriteString(key, value);
        FlushSettings();
        SwitchIniFile(kMainIniName);
        summary = RunSummary{};
        return RunUnattendedBackup(&dialogs, &summary);
    }

    std::string RunLog() { return ReadFileBytes(RunLogFileName(startFolder, scratch->name(), QDate::currentDate())); }

    std::vector<GenerationInfo> Generations() { return ListGenerations(history); }

    // Everything in the history folder, hidden entries too: no run leaves a folder of its own.
    QStringList HistoryEntries() {
        return QDir(QString::fromStdString(history)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    std::string sqlFolder, docFolder, startFolder, history;
    RunSummary summary;
};

TEST_F(GenerationsTest, EachGoodRunKeepsAGenerationAndUnchangedTablesCostNoSpace) {
    ASSERT_EQ(Run(), kUnattendedOk) << RunLog();
    const std::vector<GenerationInfo> first = Generations();
    ASSERT_EQ(first.size(), 1u);
    const GenerationInfo& g1 = first[0];
    EXPECT_FALSE(g1.damaged) << g1.damage;
    EXPECT_EQ(summary.generation, g1.name);
    EXPECT_EQ(HistoryEntries(), QStringList{QString::fromStdString(g1.name)});
    // The SQL folder is as it always was: plain files and the manifest, nothing compressed.
    for (const QString& f : QDir(QString::fromStdString(sqlFolder)).entryList(QDir::Files))
        EXPECT_TRUE(f.endsWith(".sql") || f == kManifestFileName || f.startsWith(".dalmoset")) << f.toStdString();
    // Every file of the run is in the generation, compressed, and decompresses to the SQL file.
    const auto manifest = ReadManifest(ManifestPath(sqlFolder), nullptr);
    ASSERT_TRUE(manifest);
    ASSERT_EQ(g1.tables, static_cast<int>(manifest->tables.size()));
    for (const ManifestTable& t : g1.manifest->tables) {
        EXPECT_EQ(t.stored, t.file + ".zst");
        EXPECT_EQ(Decompressed(g1.folder + t.stored), ReadFileBytes(sqlFolder + t.file)) << t.file;
    }
    ASSERT_EQ(g1.manifest->objectFiles.size(), 2u);
    for (const ManifestObjectFile& f : g1.manifest->objectFiles)
        EXPECT_EQ(Decompressed(g1.folder + f.stored), ReadFileBytes(sqlFolder + f.file)) << f.file;
    EXPECT_TRUE(g1.manifest->documents.empty());
    // The sandbox keeps no binary log, and the manifest says so rather than nothing.
    EXPECT_EQ(manifest->binlog, "off");
    EXPECT_EQ(g1.manifest->binlog, "off");
    uint64_t plain = 0;
    for (const ManifestTable& t : manifest->tables) plain += t.size;
    EXPECT_LT(g1.bytes, plain) << "compressed";

    // One table changes; the next run, in the same second or not, sorts after the first.
    Sql("INSERT INTO projects (id, name) VALUES (900001, 'new wing')");
    ASSERT_EQ(Run(), kUnattendedOk) << RunLog();
    const std::vector<GenerationInfo> two = Generations();
    ASSERT_EQ(two.size(), 2u);
    EXPECT_LT(two[0].name, two[1].name);
    // The sign-in records itself in the users row, so users changes with every run too.
    for (const ManifestTable& t : two[1].manifest->tables) {
        const bool shared = Inode(two[0].folder + t.stored) == Inode(two[1].folder + t.stored);
        EXPECT_EQ(shared, t.table != "projects" && t.table != "users") << t.table;
        // A shared copy is described as what it holds: the earlier run's file.
        if (shared) {
            EXPECT_EQ(Decompressed(two[1].folder + t.stored).size(), t.size) << t.table;
        }
    }
    EXPECT_LT(two[1].ownBytes, two[1].bytes / 4) << "only the changed table and the manifest are new";
    EXPECT_NE(RunLog().find("Generation " + two[1].name + " kept in " + history), std::string::npos) << RunLog();

    // A shared copy gone bad (same size, one byte altered) is not shared on: the next
    // generation compresses that table anew, and the damage stays where it is.
    const std::string accounts = two[1].folder + "accounts.sql.zst";
    {
        QFile file(QString::fromStdString(accounts));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        QByteArray bytes = file.readAll();
        bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 1);
        file.seek(0);
        file.write(bytes);
    }
    ASSERT_EQ(Run(), kUnattendedOk) << RunLog();
    const GenerationInfo third = Generations().back();
    EXPECT_NE(Inode(third.folder + "accounts.sql.zst"), Inode(accounts));
    EXPECT_EQ(Decompressed(third.folder + "accounts.sql.zst"), ReadFileBytes(sqlFolder + "accounts.sql"));
    EXPECT_EQ(Inode(third.folder + "customers.sql.zst"), Inode(two[1].folder + "customers.sql.zst"));
}

TEST_F(GenerationsTest, RetentionPrunesAfterAGoodRunAndAFailedRunKeepsAndPrunesNothing) {
    const std::map<std::string, std::string> keepNone = {
        {kHistoryLastKey, "0"}, {kHistoryDailyKey, "0"}, {kHistoryWeeklyKey, "0"}, {kHistoryMonthlyKey, "0"}};
    // What killed runs left goes; the folder of a run still under way (process 1 lives) stays.
    const QStringList left = {".partial-2026-01-01T00-00-00Z", ".partial-run-999999999-aBc123"};
    for (const QString& folder : left + QStringList{".partial-run-1-dEf456"})
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(history) + folder));
    ASSERT_EQ(Run(keepNone), kUnattendedOk);
    for (const QString& folder : left) EXPECT_FALSE(HistoryEntries().contains(folder)) << folder.toStdString();
    EXPECT_TRUE(HistoryEntries().contains(".partial-run-1-dEf456"));
    ASSERT_TRUE(QDir(QString::fromStdString(history) + ".partial-run-1-dEf456").removeRecursively());
    ASSERT_EQ(Run(keepNone), kUnattendedOk);
    std::vector<GenerationInfo> list = Generations();
    ASSERT_EQ(list.size(), 1u) << "the newest good generation alone is kept";
    const std::string kept = list[0].name;
    EXPECT_NE(RunLog().find("Pruned generation "), std::string::npos) << RunLog();

    // A damaged generation newer than the good one: left alone, and never the reason the good one goes.
    const std::string damaged = NextGenerationName(kept, {kept});
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(history + damaged)));

    // A table that cannot be read fails the run: no generation, nothing pruned.
    Sql("CREATE TABLE gone_part (id INT) ENGINE=MyISAM");
    Sql("CREATE TABLE broken_merge (id INT) ENGINE=MERGE UNION=(gone_part)");
    Sql("DROP TABLE gone_part");
    EXPECT_EQ(Run(keepNone), kUnattendedFailures);
    list = Generations();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].name, kept);
    EXPECT_TRUE(list[1].damaged);
    EXPECT_NE(RunLog().find("No generation is kept: a table of this run failed"), std::string::npos) << RunLog();
    EXPECT_EQ(HistoryEntries().size(), 2) << "the failed run's compressed copies are gone";

    // A level too slow to compress beside the dump: the files are compressed after the run.
    Sql("DROP TABLE broken_merge");
    std::map<std::string, std::string> slowLevel = keepNone;
    slowLevel[kHistoryLevelKey] = "6";
    ASSERT_EQ(Run(slowLevel), kUnattendedOk);
    list = Generations();
    ASSERT_EQ(list.size(), 2u) << "the damaged one stays, the older good one goes, the new one is kept";
    EXPECT_EQ(list[0].name, damaged);
    EXPECT_GT(list[1].name, damaged) << "a new name sorts after every folder, damaged ones too";
    EXPECT_FALSE(list[1].damaged) << list[1].damage;
    // Each stored file holds the SQL file's text (an unchanged one an earlier run's, whose date
    // line differs), and the manifest's hash of that text.
    for (const ManifestTable& t : list[1].manifest->tables) {
        Sha256Stream text("-- Script date ");
        text.Add(Decompressed(list[1].folder + t.stored));
        const std::string hash = text.Finish();
        EXPECT_EQ(hash, t.dataSha256) << t.file;
        EXPECT_EQ(hash, FileSha256Without(sqlFolder + t.file, "-- Script date ", nullptr, nullptr)) << t.file;
    }
    EXPECT_NE(RunLog().find("Generation " + damaged + " is damaged (its manifest is missing)"), std::string::npos);

    // History off: no generation at all.
    ASSERT_EQ(Run({{kHistoryKey, "0"}}), kUnattendedOk);
    EXPECT_EQ(Generations().size(), 2u);
}

TEST_F(GenerationsTest, AFullDiskKeepsTheSqlFilesWholeRemovesTheGenerationAndPrunesNothing) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root (CI runs as root)";
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(history)));
    ASSERT_EQ(dalmoset::testing::RunChild({"mount", "-t", "tmpfs", "-o", "size=2m", "tmpfs", history}).exitCode, 0);
    struct Unmount {
        std::string path;
        ~Unmount() { dalmoset::testing::RunChild({"umount", path}); }
    } unmount{history};
    const std::map<std::string, std::string> keepNone = {
        {kHistoryLastKey, "0"}, {kHistoryDailyKey, "0"}, {kHistoryWeeklyKey, "0"}, {kHistoryMonthlyKey, "0"}};
    ASSERT_EQ(Run(keepNone), kUnattendedOk) << RunLog();
    const std::string first = Generations().at(0).name;

    // What is left of the disk is less than one changed table needs.
    Sql("INSERT INTO projects (id, name) SELECT 900000 + seq, CONCAT('bulk ', MD5(seq)) FROM seq_1_to_40000");
    {
        std::ofstream fill(history + "filler", std::ios::binary);
        const std::string block(4096, 'x');
        while (fill.write(block.data(), block.size())) {}
    }
    EXPECT_EQ(Run(keepNone), kUnattendedFailures);
    const std::string log = RunLog();
    EXPECT_NE(log.find("ERROR: No generation was kept: "), std::string::npos) << log;
    EXPECT_NE(log.find("No space left on device"), std::string::npos) << log;
    // The copy made beside the dump met the full disk first, on its own thread: that is told too.
    EXPECT_NE(
        log.find("WARNING: The compressed copy of " + sqlFolder + "projects.sql could not be made during the run"),
        std::string::npos)
        << log;
    // The SQL folder's files are whole: each as its manifest says.
    const auto manifest = ReadManifest(ManifestPath(sqlFolder), nullptr);
    ASSERT_TRUE(manifest);
    for (const ManifestTable& t : manifest->tables) {
        ASSERT_FALSE(t.failed) << t.table;
        EXPECT_EQ(FileSha256(sqlFolder + t.file, nullptr, nullptr).value_or(""), t.sha256) << t.file;
    }
    // No generation half written, and the older one was not pruned.
    const std::vector<GenerationInfo> list = Generations();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].name, first);
    EXPECT_FALSE(list[0].damaged);
    EXPECT_EQ(QDir(QString::fromStdString(history)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{QString::fromStdString(first), "filler"}));
}

TEST_F(GenerationsTest, TheOffsiteCommandGetsTheGenerationAndItsFailureFailsTheRun) {
    const std::string repo = Folder("restic-repo");
    const std::string passwordFile = Folder("restic") + "password";
    { std::ofstream(passwordFile) << "not-a-secret\n"; }
    const dalmoset::testing::ChildOutcome init =
        dalmoset::testing::RunChild({"restic", "-r", repo, "--password-file", passwordFile, "init"});
    ASSERT_EQ(init.exitCode, 0) << init.standardError;
    const std::string restic =
        "restic -r " + repo + " --password-file " + passwordFile + " --tag \"$DALMOSET_DATABASE\" backup";
    ASSERT_EQ(Run({{kHistoryCommandKey, restic}}), kUnattendedOk) << RunLog();
    const GenerationInfo g = Generations().at(0);
    EXPECT_EQ(summary.offsite, "ok");
    EXPECT_NE(RunLog().find("Off-site command for generation " + g.name + ": done (exit 0)"), std::string::npos);
    EXPECT_NE(RunLog().find("Off-site: snapshot "), std::string::npos) << RunLog();
    QProcess snapshots;
    snapshots.start("restic", {"-r", QString::fromStdString(repo), "--password-file",
                               QString::fromStdString(passwordFile), "snapshots", "--json"});
    ASSERT_TRUE(snapshots.waitForFinished(60000));
    ASSERT_EQ(snapshots.exitCode(), 0) << snapshots.readAllStandardError().toStdString();
    const QJsonArray list = QJsonDocument::fromJson(snapshots.readAllStandardOutput()).array();
    ASSERT_EQ(list.size(), 1);
    const QJsonObject snapshot = list[0].toObject();
    std::string folder = g.folder;
    folder.pop_back();
    EXPECT_EQ(snapshot["paths"].toArray()[0].toString().toStdString(), folder);
    EXPECT_EQ(snapshot["tags"].toArray()[0].toString().toStdString(), scratch->name());

    // The variables are there, and a failing command fails the run, with its output in the log.
    const std::string failing = "echo \"gen=$DALMOSET_GENERATION manifest=$DALMOSET_MANIFEST arg=\"; exit 3; :";
    EXPECT_EQ(Run({{kHistoryCommandKey, failing}}), kUnattendedFailures);
    const GenerationInfo g2 = Generations().back();
    EXPECT_EQ(summary.offsite, "failed: exit 3");
    EXPECT_NE(RunLog().find("Off-site: gen=" + g2.name + " manifest=" + g2.folder + kManifestFileName),
              std::string::npos)
        << RunLog();
    EXPECT_NE(RunLog().find("ERROR: Off-site command for generation " + g2.name + ": failed: exit 3"),
              std::string::npos);
    EXPECT_NE(RunSummaryJson(summary).find("\"offsite\":\"failed: exit 3\""), std::string::npos);
}

}  // namespace
}  // namespace dalmoset::backup::testing
