// The restore window offscreen, on the sandbox: its list, buttons, runs, stops, database
// switching and the settings it writes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <map>

#include "company_connection.h"
#include "mysql_dump.h"
#include "restore_rules.h"
#include "sandbox_env.h"
#include "scripted_dialogs.h"
#include "settings_store.h"
#include "signin_state.h"
#include "sql_restore_form.h"
#include "work_state.h"

using namespace dalmoset;
using namespace dalmoset::restore;
namespace fs = std::filesystem;

namespace {

QApplication& App() {
    static int argc = 1;
    static char name[] = "restore_window_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

std::string Checksum(db::Connection& c, const std::string& table) {
    db::Result r = c.query("CHECKSUM TABLE " + db::Connection::quoteIdentifier(table));
    return r.next() && !r.isNull(1) ? r.text(1) : "missing";
}

std::vector<std::string> Entries(QListWidget* list) {
    std::vector<std::string> texts;
    for (int i = 0; i < list->count(); ++i) texts.push_back(list->item(i)->text().toStdString());
    return texts;
}

std::string Marks(QListWidget* list) {
    std::string marks;
    for (int i = 0; i < list->count(); ++i) marks += list->item(i)->checkState() == Qt::Checked ? '1' : '0';
    return marks;
}

void Dump(db::Connection& c, const std::string& table, const std::string& folder) {
    sqlscript::MySQLDump dump(&c);
    dump.Options.CompleteInsert = true;
    dump.SetTableNames({table});
    dump.BackupToFile(folder + table + ".sql");
}

class RestoreWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        ASSERT_TRUE(dir.isValid());
        root = dir.path().toStdString() + "/";
        qputenv("APPDATA", dir.path().toUtf8());
        ResetSettingsForTests();
        ResetWorkState();
        SetSignInArguments({"dalmoset-backup"});
        IsAdministrator = false;
        RestoreStopped = true;
        DocumentImportStopped = true;
        SetCurrentDialogs(&dialogs);
        Connect(main.name());
    }
    void TearDown() override {
        DisconnectCompany();
        SetCurrentDialogs(nullptr);
    }

    void Connect(const std::string& database) {
        db::ConnectParams p = main.params();
        WorkState& w = Work();
        w.ServerHost = p.host + ":" + std::to_string(p.port);
        w.ServerUser = p.user;
        w.ServerPassword = p.password;
        w.ServerDatabase = database;
        w.LoginEmail = "someone@example.com";
        w.UserTableRights = "system=A;document=RW;";
        PrepareCompanyConnection();
        ASSERT_TRUE(ConnectCompany());
    }

    // accounts, items and orders (all three in the built-in list) backed up into folder.
    std::string MakeBackups() {
        std::string folder = root + "sql/";
        fs::create_directories(folder);
        db::Connection& c = CompanyConnection();
        c.execute("CREATE TABLE accounts (id INT PRIMARY KEY, name VARCHAR(20))");
        c.execute("INSERT INTO accounts VALUES (1,'én'),(2,NULL)");
        c.execute("CREATE TABLE items (id INT PRIMARY KEY, qty INT)");
        c.execute("INSERT INTO items SELECT seq, seq*3 FROM seq_1_to_200");
        c.execute("CREATE TABLE orders (id INT PRIMARY KEY, ts DATETIME)");
        c.execute("INSERT INTO orders VALUES (1,'2024-05-06 07:08:09')");
        for (const char* t : {"accounts", "items", "orders"}) {
            Dump(c, t, folder);
            sums[t] = Checksum(c, t);
        }
        c.execute("DROP TABLE accounts, items, orders");
        return folder;
    }

    dalmoset::testing::ScratchDatabase main{"restore_win"};
    QTemporaryDir dir;
    std::string root;
    ScriptedDialogs dialogs;
    std::map<std::string, std::string> sums;
};

TEST_F(RestoreWindowTest, BuiltInListThenRunWithoutFolderOffersThePicker) {
    std::string folder = MakeBackups();
    SQLRestoreForm form;
    EXPECT_EQ(form.HeaderLabel->text(), "Gjenopprett - Restore");
    EXPECT_EQ(form.windowTitle(), "Gjenopprett");
    ASSERT_EQ(form.RestoreTables->count(), 32);
    EXPECT_EQ(form.RestoreTables->item(0)->text(), "accounts");
    EXPECT_EQ(form.RestoreTables->item(31)->text(), "workpermit");
    EXPECT_EQ(Marks(form.RestoreTables), std::string(32, '0'));

    form.show();
    App().processEvents();
    // No SQL folder in the settings: the built-in entries stay.
    EXPECT_EQ(form.RestoreTables->count(), 32);
    EXPECT_EQ(form.HeaderLabel->text().toStdString(), "Dalmoset SQLRestore 11.46  @" + Work().ServerHost);
    EXPECT_EQ(form.eDatabase->currentText().toStdString(), main.name());
    EXPECT_TRUE(form.AdmPanel->isHidden());

    // The run asks first, naming the database; "no" (also the default) replaces nothing.
    form.RestoreTables->item(0)->setCheckState(Qt::Checked);   // accounts
    form.RestoreTables->item(21)->setCheckState(Qt::Checked);  // orders
    form.RestoreDatabaseClick();
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(dialogs.shown()[0].call, ScriptedDialogs::Call::Question);
    EXPECT_EQ(dialogs.shown()[0].text, "Replace 2 tables in database " + main.name() + "?");
    EXPECT_TRUE(dialogs.messages().empty());
    EXPECT_EQ(form.RestoreDatabase->text(), "Hent inn database");

    // A cancelled picker restores nothing.
    dialogs.QueueAnswer(true);
    form.RestoreDatabaseClick();
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text, "Mappe til SQL-filer må velges");
    EXPECT_TRUE(CompanyConnection().tables().empty());
    EXPECT_EQ(form.RestoreDatabase->text(), "Start SQL-Restore");

    // The folder picked then is used for the ticked entries, and remembered.
    dialogs.QueueAnswer(true);
    dialogs.QueueFolder(folder);
    form.RestoreDatabaseClick();
    EXPECT_EQ(form.eRestore->text().toStdString(), folder);
    EXPECT_EQ(ReadString("SQLRestoreFolder"), folder);
    EXPECT_EQ(CompanyConnection().tables(), (std::vector<std::string>{"accounts", "orders"}));
    EXPECT_EQ(Checksum(CompanyConnection(), "accounts"), sums["accounts"]);
    EXPECT_EQ(Checksum(CompanyConnection(), "orders"), sums["orders"]);
    EXPECT_EQ(form.Bar->maximum(), 31);
    EXPECT_EQ(form.ResultLabel->text(), "2 filer henta inn, 0 setningar feila");
}

TEST_F(RestoreWindowTest, FolderListRunStopTicksAndClose) {
    std::string folder = MakeBackups();
    {
        std::ofstream(folder + "ACCOUNTS.SQL") << "-- not ours\n";
        std::ofstream(folder + "notes.txt") << "x\n";
    }
    WriteString("SQLBackupFolder", folder);
    WriteBool("BackupContinueBlob", false);
    SQLRestoreForm form;
    form.show();
    App().processEvents();
    ASSERT_EQ(Entries(form.RestoreTables), (std::vector<std::string>{"accounts", "items", "orders"}));
    EXPECT_EQ(Marks(form.RestoreTables), "000");

    // "Alle": nothing ticked -> all; first ticked -> none, even with others unticked.
    form.CheckAlButtonClick();
    EXPECT_EQ(Marks(form.RestoreTables), "111");
    form.RestoreTables->item(1)->setCheckState(Qt::Unchecked);
    form.CheckAlButtonClick();
    EXPECT_EQ(Marks(form.RestoreTables), "000");
    form.Button3Click();
    EXPECT_EQ(Marks(form.RestoreTables), "111");

    // A click on the button during the first pause stops the run after that file.
    int pauses = 0;
    form.ProcessPendingEvents = [&] {
        ++pauses;
        EXPECT_EQ(form.RestoreDatabase->text(), "Avbryt SQL-Restore");
        if (pauses == 1) form.RestoreDatabaseClick();
    };
    dialogs.QueueAnswer(true);
    form.RestoreDatabaseClick();
    EXPECT_EQ(pauses, 1);
    EXPECT_TRUE(form.LastCounts().stopped);
    EXPECT_EQ(form.Bar->value(), 0);  // no step for the entry the stop came in
    EXPECT_EQ(CompanyConnection().tables(), std::vector<std::string>{"accounts"});
    EXPECT_TRUE(RestoreStopped);
    EXPECT_EQ(form.RestoreDatabase->text(), "Start SQL-Restore");
    EXPECT_TRUE(form.Bar->isHidden());

    // The next click starts again from the first entry and restores everything.
    dialogs.QueueAnswer(true);
    form.RestoreDatabaseClick();
    for (const char* t : {"accounts", "items", "orders"}) EXPECT_EQ(Checksum(CompanyConnection(), t), sums[t]) << t;
    EXPECT_EQ(form.ResultLabel->text(), "3 filer henta inn, 0 setningar feila");

    // A ticked entry without a file ends the run with the error; the window is idle again.
    dialogs.clear();
    auto* missing = new QListWidgetItem("nofile");
    missing->setFlags(missing->flags() | Qt::ItemIsUserCheckable);
    missing->setCheckState(Qt::Checked);
    form.RestoreTables->insertItem(1, missing);
    pauses = 0;
    form.ProcessPendingEvents = [&] { ++pauses; };
    dialogs.QueueAnswer(true);
    form.RestoreDatabaseClick();
    EXPECT_EQ(pauses, 1);  // accounts only; items and orders are not reached
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_NE(dialogs.messages()[0].text.find("nofile.sql"), std::string::npos);
    EXPECT_EQ(form.LastCounts().filesFailed, 1);
    EXPECT_EQ(form.RestoreDatabase->text(), "Start SQL-Restore");
    EXPECT_TRUE(form.Bar->isHidden());
    EXPECT_TRUE(RestoreStopped);
    delete form.RestoreTables->takeItem(1);

    // Close: the marks in list order, the tick box; not the administrator's keys.
    form.RestoreTables->item(1)->setCheckState(Qt::Unchecked);
    form.bContinue->setChecked(true);
    WriteString("SQLBackupStartFolder", "unchanged");
    form.close();
    EXPECT_EQ(ReadString("SQLBackupTablesMark"), "101");
    EXPECT_TRUE(ReadBool("BackupContinueBlob"));
    EXPECT_EQ(ReadString("SQLBackupStartFolder"), "unchanged");
}

TEST_F(RestoreWindowTest, AllDatabasesWithAStopInTheSecond) {
    dalmoset::testing::ScratchDatabase second{"restore_win2"}, third{"restore_win3"};
    const std::vector<std::string> databases = {main.name(), second.name(), third.name()};
    std::string start = root + "start/";
    db::Connection c;
    for (const std::string& name : databases) {
        c.connect(main.params());
        c.selectDatabase(name);
        std::string folder = SqlFolderOf(start + name);
        fs::create_directories(folder);
        fs::create_directories(BlobFolderOf(start + name));
        for (const char* t : {"t1", "t2", "t_blob"}) {
            c.execute(std::string("CREATE TABLE ") + t + " (a INT)");
            c.execute(std::string("INSERT INTO ") + t + " VALUES (1),(2)");
            Dump(c, t, folder);
            c.execute(std::string("DROP TABLE ") + t);
        }
    }

    SQLRestoreForm form;
    form.show();
    App().processEvents();
    // Administrator mode as the show would set it, with only this test's databases listed.
    IsAdministrator = true;
    form.AdmPanel->show();
    form.eDatabase->clear();
    for (const std::string& name : databases) form.eDatabase->addItem(QString::fromStdString(name));
    form.StartFolder->setText(QString::fromStdString(start));
    form.NoBlobs->setChecked(true);

    int pauses = 0;
    form.ProcessPendingEvents = [&] {
        // Pauses 1-2 belong to the first database; the third is the first file of the second.
        if (++pauses == 3) form.RestoreDatabaseClick();
    };
    // One question for the whole round.
    dialogs.QueueAnswer(true);
    form.RestoreAllClick();
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(dialogs.shown()[0].text, "Replace the tables of 3 databases (" + main.name() + ", " + second.name() +
                                           ", " + third.name() + ")?");

    auto tablesOf = [&](const std::string& name) {
        c.selectDatabase(name);
        return c.tables();
    };
    EXPECT_EQ(tablesOf(main.name()), (std::vector<std::string>{"t1", "t2"}));  // no _blob table
    EXPECT_EQ(tablesOf(second.name()), std::vector<std::string>{"t1"});
    EXPECT_EQ(tablesOf(third.name()), (std::vector<std::string>{"t1", "t2"}));
    EXPECT_EQ(pauses, 5);
    EXPECT_EQ(CompanyConnection().currentDatabase(), third.name());
    EXPECT_EQ(form.eRestore->text().toStdString(), start + third.name() + "/Backup_SQL/");
    EXPECT_EQ(form.idRestore->text().toStdString(), start + third.name() + "/Backup_BLOB/");
    EXPECT_EQ(Marks(form.RestoreTables), "110");
    EXPECT_TRUE(dialogs.messages().empty());

    // A database whose folder is missing: the message, then the folders when asked to create them.
    fs::remove_all(start + second.name());
    WriteBool("SQLBackupAutoCreateFolders", true);
    form.eDatabase->setCurrentIndex(1);
    form.eDatabaseCloseUp();
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text, "Mappa med backup-filer " + start + second.name() + " fins ikkje.");
    EXPECT_TRUE(fs::is_directory(start + second.name() + "/Backup_SQL"));
    EXPECT_TRUE(fs::is_directory(start + second.name() + "/Backup_BLOB"));

    // The administrator's keys are written on close.
    form.close();
    EXPECT_EQ(ReadString("SQLBackupStartFolder"), start);
    EXPECT_TRUE(ReadBool("SQLBackupNoBlobBackup"));
}

// Refused statements and refused files are not a message box each: one list at the end, with
// file, line, the statement's start and the server's message; the summary line stays.
TEST_F(RestoreWindowTest, FailuresAreListedOnceAtTheEnd) {
    std::string folder = MakeBackups();
    {
        std::ofstream(folder + "broken.sql") << "CREATE TABLE broken (a INT);\n"
                                                "INSERT INTO nope VALUES (1);\n"
                                                "INSERT INTO broken VALUES (2);\n"
                                                "INSERT INTO   nope\n  VALUES (3);\n";
        std::ifstream in(folder + "accounts.sql", std::ios::binary);
        std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::ofstream(folder + "cut.sql", std::ios::binary) << whole.substr(0, whole.rfind(");") + 2);
    }
    WriteString("SQLBackupFolder", folder);
    SQLRestoreForm form;
    std::vector<std::vector<StatementFailure>> shownLists;
    form.ShowFailures = [&](const std::vector<StatementFailure>& list) { shownLists.push_back(list); };
    form.show();
    App().processEvents();
    ASSERT_EQ(Entries(form.RestoreTables), (std::vector<std::string>{"accounts", "broken", "cut", "items", "orders"}));
    form.CheckAlButtonClick();
    dialogs.QueueAnswer(true);
    form.RestoreDatabaseClick();

    EXPECT_EQ(dialogs.shown().size(), 1u);  // the question only
    ASSERT_EQ(shownLists.size(), 1u);
    const std::vector<StatementFailure>& list = shownLists[0];
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].file, folder + "broken.sql");
    EXPECT_EQ(list[0].line, 2);
    EXPECT_EQ(StatementStart(list[0].statement), "INSERT INTO nope VALUES (1)");
    EXPECT_NE(list[0].message.find("nope"), std::string::npos);
    EXPECT_EQ(list[1].line, 4);
    EXPECT_EQ(StatementStart(list[1].statement), "INSERT INTO nope VALUES (3)");
    EXPECT_EQ(list[2].file, folder + "cut.sql");
    EXPECT_TRUE(list[2].wholeFile);
    EXPECT_NE(list[2].message.find("incomplete"), std::string::npos);
    EXPECT_EQ(form.ResultLabel->text(), "4 filer henta inn, 2 setningar feila, 1 fil feila");
    for (const char* t : {"accounts", "items", "orders"}) EXPECT_EQ(Checksum(CompanyConnection(), t), sums[t]) << t;
}

TEST(RestoreRules, AdministratorModeAndDatabaseList) {
    // The backup window's list: a built-in backup administrator is a restore administrator too.
    const std::vector<std::string> admins = AdministratorList("");
    EXPECT_EQ(admins, BuiltInAdministrators());
    for (const std::string& a : admins) EXPECT_TRUE(IsRestoreAdministrator(a, "db.example.com", admins)) << a;
    EXPECT_TRUE(IsRestoreAdministrator(admins[0], "db.example.com", admins));
    EXPECT_FALSE(IsRestoreAdministrator("X" + admins[0], "db.example.com", admins));
    // A server reached as "localhost" makes everyone an administrator of this window.
    EXPECT_TRUE(IsRestoreAdministrator("anyone@example.com", "localhost", admins));
    EXPECT_TRUE(IsRestoreAdministrator("anyone@example.com", "localhost:3307", admins));
    EXPECT_FALSE(IsRestoreAdministrator("anyone@example.com", "LOCALHOST", admins));
    EXPECT_FALSE(IsRestoreAdministrator("anyone@example.com", "127.0.0.1", admins));
    EXPECT_EQ(AdministratorList(" a@x.no ;; b@x.no"), (std::vector<std::string>{"a@x.no", "b@x.no"}));

    EXPECT_EQ(FilterDatabaseList({"mysql", "Sys", "sys", "information_schema", "performance_schema", "a#b",
                                  "dalmoset", "#mysql50#x"}),
              (std::vector<std::string>{"Sys", "dalmoset"}));
}

}  // namespace
