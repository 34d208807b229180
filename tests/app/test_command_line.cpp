// The program's command line, as an administrator meets it on a machine without a display: the
// help and version, the usage errors, "login" with the password on standard input, and the
// unattended backup that signs in with what it wrote, with its live line on a terminal only.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>

#include <fstream>
#include <sstream>

#include "command_line.h"
#include "common_services.h"
#include "company_database.h"
#include "ini_file.h"
#include "program_home.h"
#include "sandbox_env.h"

namespace dalmoset {
namespace {

using testing::SandboxParams;
using testing::ScratchDatabase;

// ---- the parse ----

TEST(CommandLine, CommandsSwitchesAndUsageErrors) {
    struct Case {
        std::vector<std::string> args;
        bool display;
        ProgramCommand command;
        std::string error;  // a part of the error, UsageError only
    } cases[] = {
        {{"p"}, true, ProgramCommand::Window, ""},
        {{"p"}, false, ProgramCommand::UsageError, "needs a display"},
        {{"p", "auto"}, false, ProgramCommand::Backup, ""},
        {{"p", "auto", "--debug", "-f"}, false, ProgramCommand::Backup, ""},
        {{"p", "restore", "--user", "ola"}, false, ProgramCommand::Restore, ""},
        {{"p", "restore", "--all-files"}, false, ProgramCommand::Restore, ""},
        {{"p", "auto", "--all-files"}, false, ProgramCommand::UsageError, "unknown switch \"--all-files\""},
        {{"p", "--debug", "auto"}, true, ProgramCommand::Window, ""},  // only argument 1 names a job
        {{"p", "--debug", "auto"}, false, ProgramCommand::UsageError, "unknown command or word \"auto\""},
        {{"p", "AUTO"}, false, ProgramCommand::UsageError, "unknown command or word \"AUTO\""},
        {{"p", "Verify"}, false, ProgramCommand::UsageError, "unknown command or word \"Verify\""},
        {{"p", "verify"}, false, ProgramCommand::Verify, ""},
        {{"p", "verify", "--into", "scratch", "--keep"}, false, ProgramCommand::Verify, ""},
        {{"p", "verify", "--into=scratch"}, false, ProgramCommand::Verify, ""},
        {{"p", "verify", "--into=co_check"}, true, ProgramCommand::Verify, ""},
        {{"p", "verify", "--into"}, false, ProgramCommand::UsageError, "--into needs a value"},
        {{"p", "verify", "--bogus"}, true, ProgramCommand::UsageError, "unknown switch \"--bogus\""},
        {{"p", "auto", "--keep"}, false, ProgramCommand::UsageError, "unknown switch \"--keep\""},
        {{"p", "auto", "--bogus"}, true, ProgramCommand::UsageError, "unknown switch \"--bogus\""},
        {{"p", "auto", "--caption"}, false, ProgramCommand::UsageError, "--caption needs a value"},
        {{"p", "--help"}, false, ProgramCommand::Help, ""},
        {{"p", "auto", "-h"}, false, ProgramCommand::Help, ""},
        {{"p", "verify", "--version"}, false, ProgramCommand::Version, ""},
        {{"p", "test", "-platform", "offscreen"}, true, ProgramCommand::Window, ""},
        {{"p", "www.pelkmar.no"}, true, ProgramCommand::Window, ""},
        {{"p", "login", "--server", "db:3307", "--database", "co", "--user", "backup"},
         false,
         ProgramCommand::Login,
         ""},
        // The database may come from the option files: login itself says what is missing.
        {{"p", "login", "--server", "db", "--user", "backup"}, false, ProgramCommand::Login, ""},
        // GNU forms: "--name=value", "--" ends the switches.
        {{"p", "restore", "--into=co", "--sql-folder=/b/sql", "--dry-run"}, false, ProgramCommand::Restore, ""},
        {{"p", "restore", "--yes=no"}, false, ProgramCommand::UsageError, "--yes takes no value"},
        {{"p", "restore", "--into="}, false, ProgramCommand::UsageError, "--into needs a value"},
        {{"p", "restore", "--", "--yes"}, false, ProgramCommand::UsageError, "unknown command or word \"--yes\""},
        {{"p", "auto", "--", "--help"}, false, ProgramCommand::UsageError, "unknown command or word \"--help\""},
        {{"p", "auto", "--no-defaults", "--defaults-extra-file=/etc/x.cnf"}, false, ProgramCommand::Backup, ""},
        {{"p", "auto", "--defaults-file"}, false, ProgramCommand::UsageError, "--defaults-file needs a value"},
        {{"p", "test", "--no-defaults"}, false, ProgramCommand::UsageError, "unknown switch \"--no-defaults\""},
        {{"p", "login", "--server", "--database", "co", "--user", "b"},
         false,
         ProgramCommand::UsageError,
         "--server needs a value"},
        {{"p", "login", "--server", "db", "--database", "co", "--user", "b", "--password", "x"},
         false,
         ProgramCommand::UsageError,
         "unknown switch \"--password\""},
    };
    for (const Case& c : cases) {
        std::string text;
        for (const auto& a : c.args) text += a + " ";
        const ParsedArguments parsed = ParseProgramArguments(c.args, c.display);
        EXPECT_EQ(parsed.command, c.command) << text << parsed.error;
        if (c.command == ProgramCommand::UsageError) {
            EXPECT_NE(parsed.error.find(c.error), std::string::npos) << text << parsed.error;
        }
    }

    // With a display the window goes on and only says what it ignores, as it always has.
    const ParsedArguments window = ParseProgramArguments({"p", "test", "--bogus"}, true);
    EXPECT_EQ(window.command, ProgramCommand::Window);
    ASSERT_EQ(window.ignored.size(), 1u);

    const ParsedArguments login = ParseProgramArguments({"p", "login", "--server", "db:3307", "--database", "co",
                                                         "--user", "backup", "--sql-folder", "/b/sql", "--all-tables"},
                                                        false);
    EXPECT_EQ(login.login.server, "db:3307");
    EXPECT_EQ(login.login.database, "co");
    EXPECT_EQ(login.login.user, "backup");
    EXPECT_EQ(login.login.sqlFolder, "/b/sql");
    EXPECT_TRUE(login.login.allTables);

    // After "=" a value may begin with dashes; after a space it may not (a forgotten value must
    // not swallow the next switch).
    const ParsedArguments dashes =
        ParseProgramArguments({"p", "restore", "--into=--odd", "--sql-folder", "-dir", "--yes"}, false);
    EXPECT_EQ(dashes.command, ProgramCommand::Restore) << dashes.error;
    EXPECT_EQ(dashes.restore.into, "--odd");
    EXPECT_EQ(dashes.restore.sqlFolder, "-dir");
    EXPECT_TRUE(dashes.restore.yes);
    const ParsedArguments files = ParseProgramArguments(
        {"p", "verify", "--defaults-file", "/a.cnf", "--defaults-extra-file=/b.cnf", "--no-defaults"}, false);
    EXPECT_EQ(files.optionFiles.defaultsFile, "/a.cnf");
    EXPECT_EQ(files.optionFiles.defaultsExtraFile, "/b.cnf");
    EXPECT_TRUE(files.optionFiles.noDefaults);
}

// ---- the program ----

using Outcome = testing::ProgramOutcome;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A scheduled job's machine: no display, no platform chosen, the program started in a folder of
// its home.
class ProgramRun : public ::testing::Test {
protected:
    void SetUp() override {
        root = home.Root();
        home.SetWorkingDirectory(home.Folder("work"));
    }

    Outcome Run(const QStringList& args, const std::string& input = std::string()) {
        return home.Run(args, input, 60000);
    }
    Outcome RunOnTerminal(const std::vector<std::string>& args, const std::string& prompt = std::string(),
                          const std::string& answer = std::string()) {
        return home.RunOnTerminal(args, prompt, answer);
    }

    std::string MainIni() const { return root + "/appdata/Pelkmar/etc/pelkmar.ini"; }

    testing::ProgramHome home;
    QProcessEnvironment& env = home.Environment();
    std::string root;
};

TEST_F(ProgramRun, HelpVersionAndUsageErrorsNeedNoDisplay) {
    const Outcome help = Run({"--help"});
    EXPECT_EQ(help.code, 0);
    for (const char* part : {"Usage: dalmoset-backup", "auto ", "restore ", "login --server HOST[:PORT]", "--debug",
                             "pelkmar.ini", "LogToFile", "Exit codes:", "64 "})
        EXPECT_NE(help.out.find(part), std::string::npos) << part;
    EXPECT_EQ(help.err, "");

    const Outcome version = Run({"--version"});
    EXPECT_EQ(version.code, 0);
    // The project's version in CMake ("11.46.3069"), shown as release and build ("11.46-3069").
    std::string cmakeVersion = DALMOSET_PROJECT_VERSION;
    cmakeVersion[cmakeVersion.rfind('.')] = '-';
    EXPECT_EQ(version.out.rfind("dalmoset-backup " + cmakeVersion + " (" + DALMOSET_PROJECT_DATE + ")\n", 0), 0u)
        << version.out;

    // Today's mistakes, each ending at once with the usage code, never inside Qt: one line that
    // says what is wrong and where to read more, not the whole help.
    for (const QStringList& args : {QStringList{"verify", "--bogus"}, QStringList{"auto", "--bogus"}, QStringList{},
                                    QStringList{"login", "--server", "db", "--no-defaults"}}) {
        const Outcome wrong = Run(args);
        EXPECT_EQ(wrong.code, kUsageError) << args.join(' ').toStdString() << wrong.err;
        EXPECT_EQ(wrong.err.rfind("dalmoset-backup: ", 0), 0u) << wrong.err;
        const size_t lineEnd = wrong.err.find('\n');
        EXPECT_EQ(wrong.err.substr(lineEnd + 1), "Try 'dalmoset-backup --help' for more information.\n") << wrong.err;
        EXPECT_EQ(wrong.out, "");
    }
    EXPECT_FALSE(QDir(QString::fromStdString(root + "/appdata")).exists()) << "a usage error wrote settings";

    // The jobs start without a display, also where DISPLAY is empty or names a display that is
    // not there, and end with the missing-settings code and their report line, not with a usage
    // error or a crash in Qt.
    for (const char* display : {"(unset)", "", ":4711"}) {
        if (std::string(display) != "(unset)") env.insert("DISPLAY", display);
        for (const char* job : {"auto", "restore", "verify"}) {
            const Outcome run = Run({QString::fromLatin1(job)});
            EXPECT_EQ(run.code, 4) << job << " DISPLAY=" << display << run.err;
            EXPECT_NE(run.out.find("\"exitCode\":4"), std::string::npos) << job << run.out;
            EXPECT_EQ(run.err.find("Usage:"), std::string::npos) << run.err;
        }
    }
}

TEST_F(ProgramRun, OnATerminalThePasswordIsAskedForWithoutEcho) {
    const db::ConnectParams sandbox = SandboxParams();
    ScratchDatabase company("cmdline_tty");
    const std::string server = sandbox.host + ":" + std::to_string(sandbox.port);
    const Outcome login =
        RunOnTerminal({"login", "--server", server, "--database", company.name(), "--user", sandbox.user},
                      "Password for " + sandbox.user + " on " + server + ": ", sandbox.password + "\n");
    EXPECT_EQ(login.code, 0) << login.out;
    EXPECT_EQ(login.out.find(sandbox.password), std::string::npos) << "the password was echoed: " << login.out;
    EXPECT_NE(login.out.find("Remembered the sign-in"), std::string::npos) << login.out;
    EXPECT_EQ(IniFile(MainIni()).ReadString("FIRMA_SQL", "Password"), Scramble(sandbox.password));
}

TEST_F(ProgramRun, LoginThenTheUnattendedBackupSignsInWithIt) {
    const db::ConnectParams sandbox = SandboxParams();
    // The users row of the sandbox's account, as the company database has it.
    testing::CompanyDatabase company("cmdline", {"company_users.sql"},
                                     "system=A;document=RW;contact=RW;calendar=R;accounts=RW;");
    {
        db::Connection c;
        c.connect(company.params());
        // Enough rows for the terminal line to be drawn while the table is read.
        c.execute("CREATE TABLE measurements (id INT PRIMARY KEY, note VARCHAR(40))");
        c.execute("INSERT INTO measurements SELECT seq, CONCAT('reading ', seq) FROM seq_1_to_3000");
    }
    const std::string server = sandbox.host + ":" + std::to_string(sandbox.port);
    const QStringList login = {"login",
                               "--server",
                               QString::fromStdString(server),
                               "--database",
                               QString::fromStdString(company.name()),
                               "--user",
                               QString::fromStdString(sandbox.user),
                               "--sql-folder",
                               "backup/sql",
                               "--document-folder",
                               "backup/docs",
                               "--all-tables"};

    // A refused sign-in writes nothing and says the server's reason.
    const Outcome refused = Run(login, "not-the-password\n");
    EXPECT_EQ(refused.code, 2) << refused.err;
    EXPECT_NE(refused.err.find("Access denied"), std::string::npos) << refused.err;
    EXPECT_FALSE(QFile::exists(QString::fromStdString(MainIni())));

    // Settings of the machine that login must keep.
    QDir().mkpath(QString::fromStdString(root + "/appdata/Pelkmar/etc"));
    {
        IniFile before(MainIni());
        before.WriteString("STANDARD", "KeptByLogin", "yes");
        before.WriteString("Email", "PersonalEmail", "ola@fjordverk.no");
        before.WriteString("Email", "PersonalPassword", Scramble("Hemmeleg1"));
        std::string error;
        ASSERT_TRUE(before.Flush(&error)) << error;
    }

    const Outcome remembered = Run(login, sandbox.password + "\n");
    ASSERT_EQ(remembered.code, 0) << remembered.err << remembered.out;
    const std::string text = ReadFile(MainIni());
    EXPECT_EQ(text.find(sandbox.password), std::string::npos) << "the password is stored in the clear";
    const IniFile after(MainIni());
    EXPECT_EQ(after.ReadString("FIRMA_SQL", "Password"), Scramble(sandbox.password));
    EXPECT_EQ(after.ReadString("FIRMA_SQL", "Servername"), server);
    EXPECT_EQ(after.ReadString("FIRMA_SQL", "Database"), company.name());
    EXPECT_EQ(after.ReadInteger("STANDARD", "LogonMethod"), 1);
    EXPECT_EQ(after.ReadString("STANDARD", "KeptByLogin"), "yes");
    EXPECT_EQ(after.ReadString("Email", "PersonalEmail"), "ola@fjordverk.no");
    EXPECT_EQ(Descramble(after.ReadString("Email", "PersonalPassword")), "Hemmeleg1");
    // The folders are made absolute: the scheduled run starts somewhere else.
    const std::string sqlFolder = root + "/work/backup/sql/";
    EXPECT_TRUE(QDir(QString::fromStdString(sqlFolder)).exists());

    // Not a terminal: the run log on standard output, no live line anywhere, no control character.
    const Outcome piped = Run({"auto"});
    EXPECT_EQ(piped.code, 0) << piped.err << piped.out;
    EXPECT_TRUE(QFile::exists(QString::fromStdString(sqlFolder + "measurements.sql")));
    EXPECT_TRUE(QFile::exists(QString::fromStdString(sqlFolder + "users.sql")));
    EXPECT_EQ(piped.err.find("MB/s"), std::string::npos) << piped.err;
    EXPECT_EQ((piped.out + piped.err).find_first_of("\r\033"), std::string::npos);
    EXPECT_EQ(piped.out.find("MB/s"), std::string::npos);

    // A run that changes no setting leaves the settings files as they were.
    const std::string mainBefore = ReadFile(MainIni());

    // On a terminal: a line per table, drawn while the rows come and kept as a summary.
    const Outcome terminal = RunOnTerminal({"auto"});
    EXPECT_EQ(ReadFile(MainIni()), mainBefore);
    EXPECT_EQ(terminal.code, 0) << terminal.out;
    EXPECT_NE(terminal.out.find("\r\033[K  table 1 of 2: measurements: 64 "), std::string::npos) << terminal.out;
    EXPECT_NE(terminal.out.find("\r\033[K  table 1 of 2: measurements: 3000 rows, "), std::string::npos)
        << terminal.out;
    // The tables take less than a second: a speed from so little would be a guess.
    EXPECT_EQ(terminal.out.find("MB/s"), std::string::npos) << terminal.out;

    // A table added later, sorting before the others, takes no other table's tick, and is backed
    // up too: "--all-tables" asked for every table.
    {
        db::Connection c;
        c.connect(company.params());
        c.execute("CREATE TABLE aaa_added (id INT PRIMARY KEY)");
    }
    ASSERT_TRUE(QFile::remove(QString::fromStdString(sqlFolder + "users.sql")));
    const Outcome later = Run({"auto"});
    EXPECT_EQ(later.code, 0) << later.err << later.out;
    EXPECT_TRUE(QFile::exists(QString::fromStdString(sqlFolder + "users.sql"))) << later.out;
    EXPECT_TRUE(QFile::exists(QString::fromStdString(sqlFolder + "measurements.sql")));
    EXPECT_TRUE(QFile::exists(QString::fromStdString(sqlFolder + "aaa_added.sql"))) << later.out;

    // A table that cannot be written: its error once, on standard error, where a scheduler that
    // keeps both streams (the journal) shows it once.
    ASSERT_TRUE(QFile::remove(QString::fromStdString(sqlFolder + "measurements.sql")));
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(sqlFolder + "measurements.sql")));
    const Outcome failed = Run({"auto"});
    EXPECT_EQ(failed.code, 1) << failed.err << failed.out;
    const std::string error = "Backup of table measurements failed";
    const size_t at = failed.err.find(error);
    EXPECT_NE(at, std::string::npos) << failed.err;
    EXPECT_EQ(failed.err.find(error, at + 1), std::string::npos) << failed.err;
    EXPECT_EQ(failed.out.find(error), std::string::npos) << failed.out;
}

}  // namespace
}  // namespace dalmoset
