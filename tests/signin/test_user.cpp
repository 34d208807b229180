// The users row, the rights list, the rights-aware open and the end-of-day update.
#include <gtest/gtest.h>

#include "company_connection.h"
#include "program_log.h"
#include "rights.h"
#include "scripted_dialogs.h"
#include "settings_store.h"
#include "signin_state.h"
#include "signin_test_env.h"
#include "user_information.h"
#include "work_state.h"

namespace dalmoset::testing {
namespace {

// Each case maps the table through RightsTableFor and then asks whether that table's entry in the
// list holds the letter. The cases show several mappings: costcenters uses the accounts entry,
// socketweld uses subproject, and comments uses calendar. "document=RW;" gives nothing for
// invoice, and an empty list grants nothing.
TEST(Rights, ListsAndMapping) {
    struct Case {
        std::string rights, table, letter;
        bool granted;
    } cases[] = {
        {"document=RW;system=A;", "document_blob_3", "W", true},
        {"document=RW;system=A;", "system", "A", true},
        {"document=R;system=A;", "cases", "W", false},
        {"system=A", "system", "A", false},    // no closing ";"
        {"mysystem=A;", "system", "A", true},  // found inside a longer name
        {"accounts=RW;", "costcenters", "W", true},
        {"subproject=W;", "socketweld", "W", true},
        {"calendar=W;", "comments", "W", true},
        {"contact=R;team=W;", "team", "W", false},  // team borrows the rights of contact
        {"", "document", "W", false},
        {"document=RW;", "invoice", "W", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rights + " " + c.table);
        // Worked case: document_blob_3 maps to document's entry "RW", which holds W, so the right
        // is granted.
        EXPECT_EQ(RightsListGrants(c.rights, RightsTableFor(c.table), c.letter), c.granted);
    }
}

// Traced cases: "930" and "0930" both become "09:30". "16" is taken as whole hours, "16:00", and
// "" gives "00:00". "12345" is too long to read and comes back unchanged. The separator argument
// replaces whatever the input used, so "9:30" with "." gives "09.30".
TEST(Rights, TimeNormalisation) {
    struct Case {
        const char* text;
        const char* sep;
        const char* expected;
    } cases[] = {
        {"930", ":", "09:30"},   {"9.30", ":", "09:30"},  {"0930", ":", "09:30"},
        {"16", ":", "16:00"},    {"7", ":", "07:00"},     {"", ":", "00:00"},
        {"09:30", ":", "09:30"}, {"12345", ":", "12345"}, {"9:30", ".", "09.30"},
    };
    for (const Case& c : cases) EXPECT_EQ(NormaliseTime(c.text, c.sep), c.expected) << c.text;
}

// Each test starts with the sandbox company connected. Value and Run open their own connection to
// the company database, so they read and change rows apart from the program's own connection.
class UserTest : public SignInTest {
protected:
    void SetUp() override {
        SignInTest::SetUp();
        UseCompany();
        // A failed connect here stops the test before its body runs, so no test runs without a
        // company connection.
        ASSERT_TRUE(ConnectCompany());
    }
    std::string Value(const std::string& sql) {
        db::Connection c;
        c.connect(company_->params());
        return c.queryValue(sql);
    }
    void Run(const std::string& sql) {
        db::Connection c;
        c.connect(company_->params());
        c.execute(sql);
    }
};

TEST_F(UserTest, AdministratorByServerUserName) {
    ASSERT_TRUE(RetrieveUser());
    const WorkState& w = Work();
    EXPECT_EQ(w.UserId, 1);
    EXPECT_EQ(w.UserName, "root");
    EXPECT_EQ(w.UserInitials, "ON");
    EXPECT_EQ(w.LoginEmail, "ola@fjordverk.no");
    EXPECT_TRUE(w.WorkInfo.ScheduleActive);
    EXPECT_FALSE(w.WorkInfo.ScheduleStep5);
    EXPECT_EQ(w.WorkInfo.h_normalend, "1530");
    EXPECT_EQ(w.WorkInfo.pause1minute, 30);
    EXPECT_DOUBLE_EQ(w.WorkInfo.saldo1, 12.5);
    EXPECT_EQ(w.WorkInfo.saldo1_date.date(), QDate(2024, 4, 1));
    EXPECT_EQ(SignIn().User.department, "IT");
    // The count goes from the row's 0 to 1, which shows that RetrieveUser records the sign-in on
    // the users row.
    EXPECT_EQ(Value("SELECT logoncount FROM users WHERE id=1"), "1");
    EXPECT_TRUE(HasWriteRight(RightsTableFor("document_blob_1")));
    EXPECT_TRUE(CheckAdministrator());
    // The administrator's look-up and check pass without showing a single dialog.
    EXPECT_TRUE(dialogs_.shown().empty());
}

// Values of 12 and above become 3, both in WorkState and in the users row. For example, 15 becomes
// 3, while 7 is left as 7.
TEST_F(UserTest, CheckedTwelveAndAboveIsRecordedAsThree) {
    for (int checked : {12, 15, 7}) {
        SCOPED_TRACE(checked);
        Run("UPDATE users SET checked=" + std::to_string(checked) + " WHERE id=1");
        ASSERT_TRUE(RetrieveUser());
        const int expected = checked >= 12 ? 3 : checked;
        EXPECT_EQ(Work().UserChecked, expected);
        EXPECT_EQ(Value("SELECT checked FROM users WHERE id=1"), std::to_string(expected));
    }
}

// With workschedule 25 and WorkOverrideHR set, the schedule is marked inactive and ScheduleStep5
// is turned on.
TEST_F(UserTest, OverriddenScheduleAndScheduleStep) {
    Run("UPDATE users SET workschedule=25 WHERE id=1");
    WriteBool("WorkOverrideHR", true);
    ASSERT_TRUE(RetrieveUser());
    EXPECT_FALSE(Work().WorkInfo.ScheduleActive);
    EXPECT_TRUE(Work().WorkInfo.ScheduleStep5);
}

TEST_F(UserTest, NotRegistered) {
    // The quote-laden server name must match no row. It is looked up as a plain name, so UserId
    // stays 0.
    Work().ServerUser = "nobody' OR '1'='1";
    Work().UserName = "ola";
    EXPECT_FALSE(RetrieveUser());
    EXPECT_EQ(Work().UserId, 0);
    ASSERT_EQ(dialogs_.messages().size(), 1u);
    // The message names the system user name, not the server account. With no company name set,
    // the untranslated company word follows a double space.
    EXPECT_EQ(dialogs_.messages()[0].text, "Usernameola is not registered in the staff list of  dette firmaet");

    dialogs_.clear();
    // After a directory sign-in, the message names the e-mail address and SignIn().CompanyName
    // instead.
    SignIn().SignedInViaDirectory = true;
    SignIn().CompanyName = "Fjordverk AS";
    Work().LoginEmail = "per@fjordverk.no";
    EXPECT_FALSE(RetrieveUser());
    ASSERT_EQ(dialogs_.messages().size(), 1u);
    EXPECT_EQ(dialogs_.messages()[0].text,
              "Email Address per@fjordverk.no is not registered in the staff list of Fjordverk AS");
}

TEST_F(UserTest, ByEmailAfterDirectorySignIn) {
    // With SignedInViaDirectory set, the row is found by LoginEmail, and the server account
    // "backup" is ignored.
    SignIn().SignedInViaDirectory = true;
    Work().ServerUser = "backup";
    Work().LoginEmail = "ola@fjordverk.no";
    ASSERT_TRUE(RetrieveUser());
    EXPECT_EQ(Work().UserName, "root");
}

TEST_F(UserTest, InactiveUserEndsTheProgram) {
    Run("UPDATE users SET activ=0 WHERE id=1");
    EXPECT_FALSE(RetrieveUser());
    ASSERT_EQ(dialogs_.messages().size(), 1u);
    EXPECT_EQ(dialogs_.messages()[0].text, "Ola Nordmann is not activated in the users list");
    // An inactive row refuses the sign-in and also asks the program to end.
    EXPECT_TRUE(TerminationRequested());
}

// An unattended run has no one to read a window or type a password: each refusal names the users
// row looked for (by the server account, never the system's user name) and what it lacks.
TEST_F(UserTest, UnattendedRefusalsNameTheRowAndWhatItNeeds) {
    SignIn().Unattended = true;
    // A distinct system user name lets the loop prove that it never shows in an unattended
    // message.
    Work().UserName = "systemuser_ola";
    const std::string database = company_->name();
    struct Case {
        const char* what;
        const char* change;    // to the users row before the look-up
        const char* user;      // the server account signed in as
        bool administrator;    // the look-up is followed by the administrator check
        const char* expected;  // the message
    } cases[] = {
        {"unknown", nullptr, "nobody", false,
         "the users table of the database %DB has no row with username='nobody': the run needs a row there with "
         "that username, activ=1 and the administrator right in its parameter column (system=...A...;)"},
        {"inactive", "UPDATE users SET activ=0 WHERE id=1", "root", false,
         "the users row with username='root' in the database %DB is not active: its column activ must be 1"},
        {"no administrator", "UPDATE users SET activ=1, parameter='staff=RW;' WHERE id=1", "root", true,
         "the users row of root in the database %DB has no administrator right: its parameter column needs "
         "\"system=\" with the letter A (system=...A...;)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dialogs_.clear();
        if (c.change) Run(c.change);
        Work().ServerUser = c.user;
        Work().ServerDatabase = database;
        const bool found = RetrieveUser();
        // The administrator check runs only when the case asks for it and only after a row was
        // found. The whole expression must be false in every case.
        EXPECT_FALSE(found && c.administrator && CheckAdministrator());
        std::string expected = c.expected;
        // The expected text carries %DB, which is replaced here with this test's database name.
        expected.replace(expected.find("%DB"), 3, database);
        ASSERT_EQ(dialogs_.messages().size(), 1u);
        EXPECT_EQ(dialogs_.messages()[0].text, expected);
        // Nothing is asked, and neither the system's user name nor an untranslated company word shows.
        for (const auto& shown : dialogs_.shown()) {
            EXPECT_NE(shown.call, ScriptedDialogs::Call::Input) << shown.text;
            EXPECT_EQ(shown.text.find("systemuser_ola"), std::string::npos) << shown.text;
            EXPECT_EQ(shown.text.find("dette firmaet"), std::string::npos) << shown.text;
        }
    }
}

TEST_F(UserTest, MissingColumnFailsTheLookup) {
    // Dropping a column that the look-up reads makes the fetch fail. The generic message follows,
    // and logoncount stays 0, so no sign-in is recorded.
    Run("ALTER TABLE users DROP COLUMN persons");
    EXPECT_FALSE(RetrieveUser());
    ASSERT_EQ(dialogs_.messages().size(), 1u);
    EXPECT_EQ(dialogs_.messages()[0].text, "An error occurred while the user data was fetched");
    EXPECT_EQ(Value("SELECT logoncount FROM users WHERE id=1"), "0");
}

// "system=R;" lacks the letter A, so CheckAdministrator asks for the database password in a masked
// input. Cancelling passes only when the server password is empty. The program is asked to end
// exactly when the check fails.
TEST_F(UserTest, NonAdministratorMustTypeTheDatabasePassword) {
    struct Case {
        const char* name;
        std::string serverPassword;
        std::optional<std::string> typed;
        bool passes;
    } cases[] = {
        {"right password", "pw", std::string("pw"), true},
        {"wrong password", "pw", std::string("PW"), false},
        {"cancel with empty password", "", std::nullopt, true},
        {"cancel with a password", "pw", std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetSignInState();
        dialogs_.clear();
        Work().UserTableRights = "document=RW;system=R;";
        Work().ServerPassword = c.serverPassword;
        // std::nullopt scripts a cancelled input, and a string scripts the typed text.
        dialogs_.QueueInput(c.typed);
        EXPECT_EQ(CheckAdministrator(), c.passes);
        EXPECT_EQ(TerminationRequested(), !c.passes);
        const auto shown = dialogs_.shown();
        ASSERT_GE(shown.size(), 2u);
        // The password prompt is the second dialog shown, after the dialog that comes first.
        EXPECT_EQ(shown[1].call, ScriptedDialogs::Call::Input);
        EXPECT_TRUE(shown[1].secret);
        if (!c.passes) {
            EXPECT_EQ(shown.back().text, "The password is incorrect. The program will end ");
        }
    }
}

TEST_F(UserTest, OpenWithRightsIsReadOnlyWithoutTheWriteRight) {
    Run("CREATE TABLE document (id INT PRIMARY KEY, name VARCHAR(80))");
    Run("INSERT INTO document VALUES (1, 'a'), (2, 'b')");

    Work().UserTableRights = "document=R;";
    RightsQuery q;
    q.SetSQL("SELECT id, name FROM document ORDER BY id");
    ASSERT_EQ(OpenWithRights(q, "document"), 0);
    // "document=R;" lacks W, so the dataset opens read-only, though it can still be read.
    EXPECT_TRUE(q.ReadOnly());
    ASSERT_TRUE(q.Next());
    EXPECT_EQ(q.Value("name"), "a");
    // Each kind of write on a read-only dataset throws ReadOnlyDataset instead of reaching the
    // server.
    EXPECT_THROW(q.UpdateRow("id", "1", {{"name", std::string("x")}}), ReadOnlyDataset);
    EXPECT_THROW(q.InsertRow({{"id", std::string("3")}}), ReadOnlyDataset);
    EXPECT_THROW(q.DeleteRow("id", "1"), ReadOnlyDataset);

    Work().UserTableRights = "document=RW;";
    // Reopening the same query object takes the read-only state from the new table's rights, not
    // from the previous open.
    ASSERT_EQ(OpenWithRights(q, "cases"), 0);  // cases borrows the rights of document
    EXPECT_FALSE(q.ReadOnly());
    ASSERT_EQ(OpenWithRights(q, "document"), 0);
    EXPECT_FALSE(q.ReadOnly());
    // The quote in O'Brien must reach the row intact. std::nullopt stores NULL, which the count
    // below checks.
    EXPECT_EQ(q.UpdateRow("id", "1", {{"name", std::string("O'Brien")}}), 1u);
    EXPECT_EQ(q.InsertRow({{"id", std::string("3")}, {"name", std::nullopt}}), 1u);
    EXPECT_EQ(Value("SELECT name FROM document WHERE id=1"), "O'Brien");
    EXPECT_EQ(Value("SELECT COUNT(*) FROM document WHERE name IS NULL"), "1");

    // With no table name there is no entry to grant W, so the query opens read-only without any
    // dialog.
    ASSERT_EQ(OpenWithRights(q, ""), 0);  // no table: read-only
    EXPECT_TRUE(q.ReadOnly());
    EXPECT_TRUE(dialogs_.shown().empty());
}

TEST_F(UserTest, OpenWithRightsReportsAFailure) {
    RightsQuery q;
    q.SetSQL("SELECT * FROM document_blob_2");
    // document_blob_2 was never created, so the open fails and returns -1. The message names
    // "document", the table that document_blob_2 maps to.
    EXPECT_EQ(OpenWithRights(q, "document_blob_2"), -1);
    ASSERT_EQ(dialogs_.messages().size(), 1u);
    EXPECT_EQ(dialogs_.messages()[0].text, "An error occurred while opening the table document");
    EXPECT_FALSE(q.Active());

    // While the program is aborting, the same failure returns 0 with no new message, and the query
    // stays inactive.
    SetAborting(true);
    EXPECT_EQ(OpenWithRights(q, "document_blob_2"), 0);
    EXPECT_FALSE(q.Active());
}

TEST_F(UserTest, EndOfDayUpdate) {
    ASSERT_TRUE(RetrieveUser());
    // The schedule ends the day at 15:30.
    EXPECT_EQ(EndOfWorkingDay(), QDateTime(QDate::currentDate(), QTime(15, 30)));

    // An empty end time is midnight, so the update runs at every program end.
    Work().WorkInfo.ScheduleActive = false;
    // With the schedule off, the end time comes from this setting. An empty value is read as
    // 00:00, so every later moment of the day is past it.
    WriteString("Arbeid_ArbeidstidSlutt", "");
    EXPECT_EQ(EndOfWorkingDay(), QDateTime(QDate::currentDate(), QTime(0, 0)));
    UpdateUserAtEnd();
    // Once the day is over, the end-of-day update writes 12 into checked.
    EXPECT_EQ(Value("SELECT checked FROM users WHERE id=1"), "12");

    Run("UPDATE users SET checked=11 WHERE id=1");
    Work().UserChecked = 11;
    // With UserChecked at 11, the update leaves the row's 11 as it is.
    UpdateUserAtEnd();
    EXPECT_EQ(Value("SELECT checked FROM users WHERE id=1"), "11");

    // With the day not over, nothing is written.
    Work().UserChecked = 0;
    // A work date of tomorrow means the day is not over, so nothing is written, even with
    // UserChecked at 0.
    SignIn().WorkDate = QDate::currentDate().addDays(1);
    UpdateUserAtEnd();
    EXPECT_EQ(Value("SELECT checked FROM users WHERE id=1"), "11");

    // Without a company command, only the log hears of it.
    SignIn().WorkDate = QDate::currentDate();
    // Disconnecting removes the company command. The update then must not throw and leaves only a
    // log line.
    DisconnectCompany();
    UpdateUserAtEnd();
    // The substring starts at "SQLERROR", so the log line's prefix is left out of the comparison.
    EXPECT_EQ(LogLines().back().substr(LogLines().back().find("SQLERROR")), "SQLERROR: CompanyCommand=Nil");
}

}  // namespace
}  // namespace dalmoset::testing
