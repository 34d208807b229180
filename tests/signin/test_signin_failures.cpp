// The sign-in when a server says no half-way: an account that may not update its users row, a
// missing users table, tables that cannot be listed, a directory that fails its look-up, a wrong
// password. Nothing throws; the window goes on where it can; the unattended sign-in ends as "no
// connection" or "not allowed" and keeps the server's message.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "common_services.h"
#include "company_connection.h"
#include "directory.h"
#include "logon.h"
#include "program_log.h"
#include "scripted_dialogs.h"
#include "settings_store.h"
#include "signin_state.h"
#include "signin_test_env.h"
#include "user_information.h"
#include "work_state.h"

namespace dalmoset::testing {
namespace {

class SignInFailures : public SignInTest {
protected:
    void SetUp() override {
        SignInTest::SetUp();
        UseCompany();
    }
    void Run(const std::string& sql) {
        db::Connection c;
        c.connect(company_->params());
        c.execute(sql);
    }
    std::string Value(const std::string& sql) {
        db::Connection c;
        c.connect(company_->params());
        return c.queryValue(sql);
    }
    // The limited account as the company's administrator in the users table.
    void RegisterAsAdministrator(const LimitedAccount& account) {
        Run("INSERT INTO users (id, activ, username, email, realname, initials, parameter) VALUES (7, 1, '" +
            account.name() + "', 'drift@fjordverk.no', 'Drift', 'DR', 'system=A;')");
        Work().ServerUser = account.name();
        Work().ServerPassword = account.password();
    }
    // The remembered sign-in by server credentials that an unattended run uses.
    void RememberServerSignIn() {
        const WorkState w = Work();
        SwitchIniFile("pelkmar.ini");
        WriteInteger("LogonMethod", 1);
        WriteString("FIRMA_SQL", "Servername", w.ServerHost);
        WriteString("FIRMA_SQL", "Database", w.ServerDatabase);
        WriteString("FIRMA_SQL", "UserName", w.ServerUser);
        WriteString("FIRMA_SQL", "Password", Scramble(w.ServerPassword));
        ResetWorkState();
    }
};

TEST_F(SignInFailures, WindowSignsInEvenWhenTheSignInCannotBeRecorded) {
    LimitedAccount account(company_->name(), "SELECT");
    RegisterAsAdministrator(account);
    ASSERT_TRUE(ConnectCompany());
    EXPECT_TRUE(RetrieveUser());
    EXPECT_EQ(Work().UserId, 7);
    EXPECT_EQ(Work().UserRealName, "Drift");
    EXPECT_TRUE(CheckAdministrator());
    EXPECT_TRUE(SignIn().UserLookupFailed);
    EXPECT_NE(SignIn().LastError.find("UPDATE command denied"), std::string::npos) << SignIn().LastError;
    EXPECT_EQ(Value("SELECT logoncount FROM users WHERE id=7"), "0");
    bool logged = false;
    for (const std::string& line : LogLines())
        logged = logged || line.find("ERROR: the sign-in could not be recorded in users") != std::string::npos;
    EXPECT_TRUE(logged);
    EXPECT_FALSE(TerminationRequested());
}

TEST_F(SignInFailures, UnattendedSignInEndsAsNotAllowedWhenTheUsersRowFails) {
    struct Case {
        const char* what;
        std::string grants;
        std::string breakIt;  // run as root before the sign-in
        std::string serverSays;
    } cases[] = {
        {"no UPDATE on users", "SELECT", "", "UPDATE command denied"},
        {"users table missing", "SELECT, UPDATE", "DROP TABLE users", "doesn't exist"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetSignInState();
        UseCompany();
        LimitedAccount account(company_->name(), c.grants);
        RegisterAsAdministrator(account);
        if (!c.breakIt.empty()) Run(c.breakIt);
        RememberServerSignIn();
        ScriptedDialogs unattended;
        bool signedIn = true;
        EXPECT_NO_THROW(signedIn = UnattendedSignIn(&unattended));
        EXPECT_FALSE(signedIn);
        EXPECT_TRUE(TerminationRequested());
        EXPECT_EQ(CompanyLink().connectionState, 1);  // connected, but the user may not go on
        EXPECT_NE(SignIn().LastError.find(c.serverSays), std::string::npos) << SignIn().LastError;
        EXPECT_FALSE(SignIn().Unattended);
        ReleaseCompanyConnection();
        PrepareCompanyConnection();
    }
}

TEST_F(SignInFailures, AConnectionCutDuringTheUserLookUpIsNoConnection) {
    RememberServerSignIn();
    // Another client holds the users table, so the look-up waits; then its connection is killed.
    db::Connection holder;
    holder.connect(company_->params());
    holder.execute("LOCK TABLES users WRITE");
    std::atomic<bool> killed{false};
    std::string killerError;
    // Only this test's database: tests beside it sign in to theirs with the same look-up.
    const std::string database = company_->params().database;
    std::thread killer([&killed, &killerError, database] {
        try {
            db::Connection admin;
            admin.connect(SandboxParams());
            for (int i = 0; i < 400 && !killed; ++i) {
                const std::string id = admin.queryValue(
                    "SELECT id FROM information_schema.processlist WHERE info LIKE 'SELECT * FROM users WHERE%' "
                    "AND db = " +
                    admin.quoteString(database));
                if (!id.empty()) {
                    admin.execute("KILL CONNECTION " + id);
                    killed = true;
                } else {
                    std::this_thread::sleep_for(std::chrono::milliseconds(25));
                }
            }
        } catch (const std::exception& e) {
            killerError = e.what();
        }
    });
    ScriptedDialogs unattended;
    bool signedIn = true;
    EXPECT_NO_THROW(signedIn = UnattendedSignIn(&unattended));
    killer.join();
    holder.execute("UNLOCK TABLES");
    ASSERT_TRUE(killed) << "the look-up never waited " << killerError;
    EXPECT_FALSE(signedIn);
    EXPECT_FALSE(TerminationRequested());  // no connection, not a refused user
    EXPECT_NE(CompanyLink().connectionState, 1);
    EXPECT_FALSE(CompanyConnection().connected());
    EXPECT_GE(SignIn().LastErrorCode, 2000u) << SignIn().LastError;
}

TEST_F(SignInFailures, UnreadableTablesMeanNoConnection) {
    // A "document" view over a table that is gone: the connect succeeds, reading its columns not.
    Run("CREATE TABLE doc_base (id INT)");
    Run("CREATE VIEW document AS SELECT id FROM doc_base");
    Run("DROP TABLE doc_base");

    EXPECT_FALSE(ConnectCompany());
    EXPECT_NE(CompanyLink().connectionState, 1);
    EXPECT_FALSE(CompanyConnection().connected());
    EXPECT_EQ(CompanyCommand(), nullptr);
    ASSERT_EQ(dialogs_.messages().size(), 1u);
    EXPECT_EQ(dialogs_.messages()[0].text.find("Cannot read the tables of " + company_->name() + ": "), 0u)
        << dialogs_.messages()[0].text;

    RememberServerSignIn();
    ScriptedDialogs unattended;
    EXPECT_FALSE(UnattendedSignIn(&unattended));
    EXPECT_FALSE(TerminationRequested());  // no connection, not a refused user
    EXPECT_NE(CompanyLink().connectionState, 1);
    EXPECT_NE(SignIn().LastError.find("document"), std::string::npos) << SignIn().LastError;
}

TEST_F(SignInFailures, UnattendedWrongPasswordIsNoConnectionAndAsksNothing) {
    Work().ServerPassword += "-wrong";
    RememberServerSignIn();
    ScriptedDialogs unattended;
    EXPECT_FALSE(UnattendedSignIn(&unattended));
    EXPECT_FALSE(TerminationRequested());
    EXPECT_FALSE(Aborting());
    EXPECT_NE(CompanyLink().connectionState, 1);
    EXPECT_NE(SignIn().LastError.find("Access denied"), std::string::npos) << SignIn().LastError;
    for (const auto& shown : unattended.shown()) EXPECT_NE(shown.call, ScriptedDialogs::Call::Question) << shown.text;
}

TEST_F(SignInFailures, AFailingDirectoryLookUpRefusesWithoutThrowing) {
    UseDirectory();
    {
        db::Connection c;
        c.connect(directory_->params());
        c.execute("DROP TABLE contact");
    }
    bool accepted = true;
    EXPECT_NO_THROW(accepted = LookUpDirectory("ola@fjordverk.no", "Hemmeleg1", ""));
    EXPECT_FALSE(accepted);
    EXPECT_FALSE(SignIn().SignedInViaDirectory);
    EXPECT_FALSE(ConnectionWindowExists());
    ASSERT_FALSE(dialogs_.messages().empty());
    EXPECT_EQ(dialogs_.messages().back().text.find("The user could not be looked up in the directory: "), 0u);
    EXPECT_NE(SignIn().LastError.find("contact"), std::string::npos) << SignIn().LastError;
}

}  // namespace
}  // namespace dalmoset::testing
