// The history through the program as a scheduler and an administrator use it: "auto" keeps a
// generation per run, "generations" lists them, "verify --generation" proves one and marks it,
// "restore --from" brings one back; a damaged compressed file is named and never replayed.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include "backup_manifest.h"

#include "program_home.h"
#include "sandbox_env.h"

namespace dalmoset::testing {
namespace {

// Fixture that gives each test a scratch database loaded with the company data and a program home
// whose settings point at it, so the program runs against real tables.
class GenerationsProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        db = std::make_unique<ScratchDatabase>("gen_program");
        const db::ConnectParams p = db->params();
        QProcessEnvironment& env = home.Environment();
        // The password goes into the environment of the programs this home starts, so it is not
        // among the settings tool's arguments below.
        env.insert("DALMOSET_DB_PASSWORD", QString::fromStdString(p.password));
        home.Folder("start/" + db->name());
        sqlFolder = home.Folder("sql");
        // sqlFolder ends in a slash, so dropping its last character and appending "-history/"
        // turns ".../sql/" into ".../sql-history/". The tests look for generation folders and
        // their "verified" marks there.
        history = sqlFolder.substr(0, sqlFolder.size() - 1) + "-history/";
        // The company has to be loaded first, because the settings written next name this
        // database.
        ASSERT_EQ(Execute("bash", {QString::fromStdString(SourceDir() + "/scripts/load_company.sh"),
                                   QString::fromStdString(db->name())}),
                  0);
        // Arguments in order: host:port, database name, user, SQL folder, documents folder and the
        // start folder. The start folder already holds a subfolder named after the database.
        ASSERT_EQ(
            Execute(DALMOSET_DEMO_SETTINGS,
                    {QString::fromStdString(p.host + ":" + std::to_string(p.port)), QString::fromStdString(db->name()),
                     QString::fromStdString(p.user), QString::fromStdString(sqlFolder),
                     QString::fromStdString(home.Folder("docs")), home.Path() + "/start/"}),
            0);
        // Two runs a day here: the newest few stay whatever their day.
        QDirIterator it(home.Path() + "/appdata/Pelkmar/etc", {"*.ini"}, QDir::Files);
        // Every ini file under the settings folder gets the section appended, with CRLF line
        // endings. If there are no ini files, the loop does nothing and no keep-last limit is set.
        while (it.hasNext()) {
            QFile ini(it.next());
            ASSERT_TRUE(ini.open(QIODevice::Append));
            ini.write("\r\n[STANDARD]\r\nSQLHistoryKeepLast=5\r\n");
        }
    }

    // Returns only the exit code. Program below runs the program itself and parses its output into
    // code, report and text.
    int Execute(const QString& program, const QStringList& args) { return home.Execute(program, args); }
    ProgramRun Program(const QStringList& args) { return ReadProgramRun(home.Run(args)); }

    // Opens a fresh connection with the scratch server's credentials but the given database, and
    // returns the first value of the result. The test also uses it for an UPDATE and ignores what
    // it returns.
    std::string Value(const std::string& database, const std::string& sql) {
        db::ConnectParams p = db->params();
        p.database = database;
        db::Connection c;
        c.connect(p);
        return c.queryValue(sql);
    }

    // One byte of a stored file changed, its size kept (what a bad disk block does).
    static void Alter(const std::string& path) {
        QFile file(QString::fromStdString(path));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        QByteArray bytes = file.readAll();
        // XOR with 0x40 flips one bit, so the middle byte always ends up different. A 10-byte file
        // has its byte at index 5 changed. Writing the same number of bytes back from offset 0
        // keeps the size.
        bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x40);
        file.seek(0);
        file.write(bytes);
    }

    ProgramHome home;
    std::unique_ptr<ScratchDatabase> db;
    std::string sqlFolder, history;
};

// Two generations bracket a mistaken update. The first is proven and restored elsewhere; the
// second is damaged twice, first in content and then in size.
TEST_F(GenerationsProgramTest, ListProveAndRestoreAGenerationAndRefuseADamagedFile) {
    // Read before any run, so that a restore of the first generation can later be compared with
    // the name as it was.
    const std::string before = Value(db->name(), "SELECT name FROM customers WHERE id = 7");
    const ProgramRun first = Program({"auto"});
    ASSERT_EQ(first.code, 0) << first.Output();
    // The generation's name comes from the JSON report's "generation" field. An empty name means
    // the run kept nothing.
    const std::string g1 = first.report["generation"].toString().toStdString();
    ASSERT_FALSE(g1.empty()) << first.Output();
    // The change lands between the two runs, so g1 holds the old name and g2 the changed one.
    Value(db->name(), "UPDATE customers SET name = 'Changed by mistake' WHERE id = 7");
    const ProgramRun second = Program({"auto"});
    ASSERT_EQ(second.code, 0) << second.Output();
    const std::string g2 = second.report["generation"].toString().toStdString();
    // Compared as strings. With timestamp names like the unknown one further down, string order is
    // time order, so the later run sorts after.
    ASSERT_GT(g2, g1);

    ProgramRun list = Program({"generations"});
    EXPECT_EQ(list.code, 0) << list.Output();
    EXPECT_TRUE(list.Has(g1) && list.Has(g2)) << list.Output();
    EXPECT_TRUE(list.Has("13 tables")) << list.Output();
    // Neither generation has been verified yet, so no listing line may carry the ")  verified"
    // mark.
    EXPECT_FALSE(list.Has(")  verified")) << list.Output();
    EXPECT_TRUE(list.Has("2 generations, 0 damaged"));
    EXPECT_EQ(list.report["mode"].toString(), "generations");

    // The first generation is proven and marked; the listing says so.
    const ProgramRun proof = Program({"verify", "--generation", QString::fromStdString(g1)});
    ASSERT_EQ(proof.code, 0) << proof.Output();
    EXPECT_TRUE(proof.Has("verify: 13 of 13 tables equal, 0 of 0 documents equal")) << proof.Output();
    // A successful verify leaves a "verified" file inside the generation's folder; the listing
    // reads it.
    EXPECT_TRUE(QFile::exists(QString::fromStdString(history + g1 + "/verified")));
    // Naming the SQL folder explicitly must list the same history the settings point to.
    list = Program({"generations", "--sql-folder", QString::fromStdString(sqlFolder)});
    EXPECT_TRUE(list.Has(g1 + " ") && list.Has(")  verified")) << list.Output();

    // Back to the moment before the mistake, in another database.
    ScratchDatabase target("gen_restored");
    const ProgramRun restored =
        Program({"restore", "--from", QString::fromStdString(g1), "--into", QString::fromStdString(target.name())});
    ASSERT_EQ(restored.code, 0) << restored.Output();
    // 15 = 13 table files plus one item for the routines and one for the events.
    EXPECT_EQ(restored.report["tablesOk"].toInt(), 15) << "13 tables, the routines and the events";
    EXPECT_EQ(Value(target.name(), "SELECT name FROM customers WHERE id = 7"), before);
    // Only customers was updated, so the order count in the live database still matches the
    // restored copy.
    EXPECT_EQ(Value(target.name(), "SELECT COUNT(*) FROM orders"), Value(db->name(), "SELECT COUNT(*) FROM orders"));

    // A byte of the second generation's customers file goes bad: the check names it, and the
    // restore refuses that file before its first statement, keeping the table as it was.
    Alter(history + g2 + "/customers.sql.zst");
    const ProgramRun check = Program({"verify", "--generation", QString::fromStdString(g2)});
    // Exit code 5 is verify's answer for a difference; the proof above returned 0.
    EXPECT_EQ(check.code, 5) << check.Output();
    EXPECT_TRUE(check.Has("table customers: DIFFERENT: file changed")) << check.Output();
    // A failed check must not leave the mark that the listing would show as verified.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(history + g2 + "/verified")));
    const ProgramRun refused =
        Program({"restore", "--from", QString::fromStdString(g2), "--into", QString::fromStdString(target.name())});
    EXPECT_EQ(refused.code, 1) << refused.Output();
    EXPECT_TRUE(refused.Has("customers.sql.zst\" is damaged")) << refused.Output();
    // The target still holds g1's name: the refused restore changed nothing in it.
    EXPECT_EQ(Value(target.name(), "SELECT name FROM customers WHERE id = 7"), before);

    // A cut file makes the generation damaged in the listing, and a restore refuses it whole.
    ASSERT_TRUE(QFile::resize(QString::fromStdString(history + g2 + "/customers.sql.zst"), 100));
    list = Program({"generations"});
    // A listing with a damaged generation exits with 1.
    EXPECT_EQ(list.code, 1);
    EXPECT_TRUE(list.Has("DAMAGED: customers.sql.zst is 100 bytes")) << list.Output();
    const ProgramRun whole =
        Program({"restore", "--from", QString::fromStdString(g2), "--into", QString::fromStdString(target.name())});
    EXPECT_EQ(whole.code, 1);
    // For a damaged generation, the refusal is about the generation as a whole and appears in the
    // error stream.
    EXPECT_NE(whole.errors.find("the generation " + g2 + " is damaged"), std::string::npos) << whole.Output();
    const ProgramRun unknown =
        Program({"restore", "--from", "2020-01-01T00-00-00Z", "--into", QString::fromStdString(target.name())});
    EXPECT_EQ(unknown.code, 1);
    EXPECT_NE(unknown.errors.find("there is no generation 2020-01-01T00-00-00Z"), std::string::npos);
}

// A scheduler's stop during a hung off-site command ends the command and the run, failed.
TEST_F(GenerationsProgramTest, AStopEndsAHungOffsiteCommand) {
    // Appended after the fixture's section; the command runs as the run's child process.
    QDirIterator it(home.Path() + "/appdata/Pelkmar/etc", {"*.ini"}, QDir::Files);
    while (it.hasNext()) {
        QFile ini(it.next());
        ASSERT_TRUE(ini.open(QIODevice::Append));
        // The command's parent is the run: the stop comes while the command waits.
        ini.write("\r\n[STANDARD]\r\nSQLHistoryCommand=kill -TERM $PPID; sleep 120\r\n");
    }
    QElapsedTimer clock;
    clock.start();
    const ProgramRun run = Program({"auto"});
    // Far below the command's 120-second sleep, so the stop ended the command instead of waiting
    // for it to finish.
    EXPECT_LT(clock.elapsed(), 60000);
    EXPECT_EQ(run.code, 1) << run.Output();
    EXPECT_EQ(run.report["offsite"].toString().toStdString(), "failed: ended by the run's stop") << run.Output();
    // Only the off-site step failed: the run exits 1 but still reports the generation it wrote.
    EXPECT_FALSE(run.report["generation"].toString().isEmpty()) << "the generation itself was kept";
}

// A server that keeps a binary log, of this test's own: the manifest of every run, on one
// connection and on several, says where in that log its snapshot lies.
TEST(GenerationsBinlog, TheManifestRecordsTheSnapshotsBinaryLogPosition) {
    ProgramHome home;
    QTemporaryDir serverDir;
    ASSERT_TRUE(serverDir.isValid());
    QProcessEnvironment& env = home.Environment();
    env.insert("DALMOSET_SANDBOX_DIR", serverDir.path());
    // Turns on the binary log with server id 7. Trusting function creators lets routines be
    // created while the log is on.
    env.insert("DALMOSET_SANDBOX_SERVER_OPTIONS", "--log-bin=binlog --server-id=7 --log-bin-trust-function-creators=1");
    const QString sandbox = QString::fromStdString(SourceDir() + "/scripts/sandbox.sh");
    // Starts the program, waits for it and records a failure with its error text. It returns the
    // exit code so the caller's ASSERT can stop the test.
    auto execute = [&](const QString& program, const QStringList& args) {
        const auto proc = home.Start(args, program);
        const ProgramOutcome o = ProgramHome::Finish(*proc);
        EXPECT_EQ(o.code, 0) << program.toStdString() << ": " << o.err;
        return o.code;
    };
    ASSERT_EQ(execute("bash", {sandbox, "start"}), 0);
    // Its destructor purges the sandbox on every way out of the test, including a failed ASSERT.
    // It is declared only after the start succeeded.
    struct Purge {
        ProgramHome& home;
        QString sandbox;
        ~Purge() { ProgramHome::Finish(*home.Start({sandbox, "purge"}, "bash")); }
    } purge{home, sandbox};
    std::map<std::string, std::string> vars;
    QFile envFile(serverDir.path() + "/env");
    ASSERT_TRUE(envFile.open(QIODevice::ReadOnly));
    // Reads "export NAME=value" lines; mid(7) skips "export ". From "export DALMOSET_DB_PORT=3307"
    // this takes key DALMOSET_DB_PORT and value "3307". Lines without '=' are skipped.
    for (const QByteArray& line : envFile.readAll().split('\n')) {
        const qsizetype eq = line.indexOf('=');
        if (line.startsWith("export ") && eq > 0)
            vars[line.mid(7, eq - 7).toStdString()] = line.mid(eq + 1).toStdString();
    }
    db::ConnectParams p;
    p.host = vars["DALMOSET_DB_HOST"];
    // If the env file has no port, the value is empty and std::stoi throws, which ends the test.
    p.port = static_cast<unsigned>(std::stoi(vars["DALMOSET_DB_PORT"]));
    p.user = vars["DALMOSET_DB_USER"];
    p.password = vars["DALMOSET_DB_PASSWORD"];
    env.insert("DALMOSET_DB_PASSWORD", QString::fromStdString(p.password));
    ASSERT_EQ(execute("bash", {QString::fromStdString(SourceDir() + "/scripts/load_company.sh"), "binco"}), 0);
    const std::string sqlFolder = home.Folder("sql");
    home.Folder("start/binco");
    ASSERT_EQ(execute(DALMOSET_DEMO_SETTINGS, {QString::fromStdString(p.host + ":" + std::to_string(p.port)), "binco",
                                               QString::fromStdString(p.user), QString::fromStdString(sqlFolder),
                                               QString::fromStdString(home.Folder("docs")), home.Path() + "/start/"}),
              0);
    p.database = "binco";
    db::Connection c;
    c.connect(p);
    // The current binary log file name and byte position, taken from the first row of SHOW MASTER
    // STATUS.
    auto position = [&] {
        db::Result r = c.query("SHOW MASTER STATUS");
        EXPECT_TRUE(r.next());
        return std::pair<std::string, uint64_t>(r.text(0), std::stoull(r.text(1)));
    };
    // The first pass reads the tables on one connection, the second on two.
    for (const char* threads : {"1", "2"}) {
        QDirIterator it(home.Path() + "/appdata/Pelkmar/etc", {"*.ini"}, QDir::Files);
        while (it.hasNext()) {
            // The first value of a key counts: the earlier one goes.
            QFile ini(it.next());
            ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
            QByteArray text;
            for (const QByteArray& line : ini.readAll().split('\n'))
                if (!line.startsWith("SQL_Threads=")) text += line + "\n";
            ini.close();
            ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ini.write(text + "[STANDARD]\r\nSQL_Threads=" + threads + "\r\n");
        }
        // Taken before the run, so the manifest's position must be at or after it.
        const auto before = position();
        const ProgramOutcome run = home.Run({"auto"});
        ASSERT_EQ(run.code, 0) << run.out << run.err;
        // The one-snapshot message must appear exactly when two connections are used.
        EXPECT_EQ(run.out.find("connections from one snapshot") != std::string::npos, std::string(threads) == "2")
            << run.out;
        // Ids 100000 and 200000 keep the two passes from colliding. The insert moves the log past
        // the run's snapshot, giving the upper bound.
        c.execute("INSERT INTO customers (id, name, city) VALUES (" + std::string(threads) + "00000, 'after', 'x')");
        const auto after = position();
        const auto manifest = ReadManifest(sqlFolder + "backup-manifest.json", nullptr);
        ASSERT_TRUE(manifest);
        EXPECT_EQ(manifest->binlog, "on") << manifest->binlogNote;
        EXPECT_EQ(manifest->binlogFile, before.first);
        EXPECT_GE(manifest->binlogPosition, before.second) << threads;
        EXPECT_LT(manifest->binlogPosition, after.second) << threads << ": the write after the run comes later";
        // A position where an event begins, and the GTID position the server gives for it.
        EXPECT_NO_THROW(c.query("SHOW BINLOG EVENTS IN " + c.quoteString(manifest->binlogFile) + " FROM " +
                                std::to_string(manifest->binlogPosition) + " LIMIT 1"));
        EXPECT_EQ(manifest->gtidPosition, c.queryValue("SELECT BINLOG_GTID_POS(" + c.quoteString(manifest->binlogFile) +
                                                       ", " + std::to_string(manifest->binlogPosition) + ")"));
        // An empty value here would mean the server gave no GTID position for the manifest's
        // position.
        EXPECT_FALSE(manifest->gtidPosition.empty());
        // The generation keeps the same record.
        const QJsonObject report =
            QJsonDocument::fromJson(QByteArray::fromStdString(run.out).trimmed().split('\n').last()).object();
        const auto generation =
            ReadManifest(sqlFolder.substr(0, sqlFolder.size() - 1) + "-history/" +
                             report["generation"].toString().toStdString() + "/backup-manifest.json",
                         nullptr);
        ASSERT_TRUE(generation);
        EXPECT_EQ(generation->binlogPosition, manifest->binlogPosition);
    }
}

}  // namespace
}  // namespace dalmoset::testing
