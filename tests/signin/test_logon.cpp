// The sign-in window offscreen, and the sign-in with remembered data that the unattended run uses.
#include <gtest/gtest.h>
#include <QApplication>
#include <QTimer>

#include "common_services.h"
#include "company_connection.h"
#include "logon.h"
#include "logon_form.h"
#include "scripted_dialogs.h"
#include "settings_store.h"
#include "signin_state.h"
#include "signin_test_env.h"
#include "work_state.h"

namespace dalmoset::testing {
namespace {

class LogonTest : public SignInTest {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char arg0[] = "signin_test_logon";
        static char* argv[] = {arg0, nullptr};
        if (!QApplication::instance()) new QApplication(argc, argv);
    }
    // Runs the action once the modal window is up; a window that never comes up fails the test
    // instead of hanging it.
    static void WhenShown(std::function<void(LogonForm*)> action) {
        QTimer::singleShot(0, [action] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* form = qobject_cast<LogonForm*>(w); form && form->isVisible()) return action(form);
            ADD_FAILURE() << "the sign-in window is not shown";
        });
    }
    std::string MainFileValue(const std::string& section, const std::string& key) {
        return IniFile(ResolveSettingsFileName(IniFolder() + "pelkmar.ini")).ReadString(section, key);
    }
};

TEST_F(LogonTest, MethodPanelsAndHeights) {
    LogonForm form;
    form.SetFormHeight(0);  // nothing stored: the e-mail panel
    EXPECT_EQ(form.LogonMethod, 2);
    EXPECT_FALSE(form.UserPanel->isHidden());
    EXPECT_TRUE(form.ServerPanel->isHidden());
    // One height for every method: the tallest panel's.
    const int height = 73 + 80 + 122 + 51 + 294;
    EXPECT_EQ(form.FormHeight(), height);
    EXPECT_TRUE(form.LogonLabel->text().contains("Logon to server"));

    form.LogonLabelClick();
    EXPECT_EQ(form.LogonMethod, 1);
    EXPECT_FALSE(form.ServerPanel->isHidden());
    EXPECT_TRUE(form.UserPanel->isHidden());
    EXPECT_EQ(form.FormHeight(), height);
    EXPECT_TRUE(form.LogonLabel->text().contains("User login"));
    EXPECT_FALSE(form.RFID->isHidden());

    form.RFIDClick();
    EXPECT_EQ(form.LogonMethod, 4);
    EXPECT_FALSE(form.RFIDPanel->isHidden());
    EXPECT_TRUE(form.RFID->isHidden());
    EXPECT_EQ(form.FormHeight(), height);

    form.LogonLabelClick();
    EXPECT_EQ(form.LogonMethod, 2);

    WriteInteger("LogonMethod", 1);
    LogonForm second;
    second.SetFormHeight(0);
    EXPECT_EQ(second.LogonMethod, 1);
}

TEST(LogonNames, PerLoginFileNames) {
    LogonData d;
    d.server = "db.fjordverk.no";
    d.database = "fjordverk";
    d.serverUser = "backup";
    d.email = "ola@fjordverk.no";
    d.cardCode = "0099887766";
    EXPECT_EQ(LogonIniNameFor(1, d), "db.fjordverk.no_fjordverk_backup.ini");
    EXPECT_EQ(LogonIniNameFor(2, d), "ola@fjordverk.no.ini");
    EXPECT_EQ(LogonIniNameFor(4, d), "0099887766.ini");
    d.email = "../../x/ola";  // never a path out of the settings folder
    EXPECT_EQ(LogonIniNameFor(2, d), ".._.._x_ola.ini");
}

// What this program was told itself (its remembered sign-in) comes before the option files it
// shares with every other client; these only fill what it left open.
TEST(LogonOptionFiles, RememberedSignInFirstOptionFilesFillTheRest) {
    db::ClientOptions files;
    files.host = "files-host";
    files.user = "files-user";
    files.password = "files-pw";
    files.database = "files-db";
    files.socket = "/files.sock";
    const auto remembered = [](std::string server, std::string database, std::string user, std::string password) {
        LogonData d;
        d.server = std::move(server);
        d.database = std::move(database);
        d.serverUser = std::move(user);
        d.serverPassword = std::move(password);
        return d;
    };
    struct Case {
        LogonData remembered;
        std::string server, database, user, password, socket;
    } cases[] = {
        // Nothing remembered: everything from the files; the socket is no use to another host.
        {{}, "files-host", "files-db", "files-user", "files-pw", ""},
        // Remembered without a password: the files give the password only.
        {remembered("db:3307", "co", "backup", ""), "db:3307", "co", "backup", "files-pw", ""},
        // A remembered password stays; "localhost" without a port gets the files' socket.
        {remembered("localhost", "co", "backup", "kept"), "localhost", "co", "backup", "kept", "/files.sock"},
        // "localhost:3307" names another server than the socket's.
        {remembered("localhost:3307", "co", "backup", ""), "localhost:3307", "co", "backup", "files-pw", ""},
    };
    for (Case& c : cases) {
        const std::string socket = FillFromOptionFiles(c.remembered, files);
        EXPECT_EQ(c.remembered.server, c.server);
        EXPECT_EQ(c.remembered.database, c.database);
        EXPECT_EQ(c.remembered.serverUser, c.user);
        EXPECT_EQ(c.remembered.serverPassword, c.password) << c.server;
        EXPECT_EQ(socket, c.socket) << c.server;
    }

    // Files that name no host: the server on this machine, at a port of theirs, by their socket.
    db::ClientOptions local;
    local.user = "root";
    local.port = 3310;
    local.socket = "/run/mysqld/mysqld.sock";
    LogonData none;
    EXPECT_EQ(FillFromOptionFiles(none, local), "/run/mysqld/mysqld.sock");
    EXPECT_EQ(none.server, "localhost:3310");
    EXPECT_EQ(none.serverPassword, "");
}

TEST_F(LogonTest, SignInByEmailSelectsThePerLoginFileAndRemembersScrambled) {
    WhenShown([](LogonForm* form) {
        form->email->setCurrentText("ola@fjordverk.no");
        form->userpassword->setText("Hemmeleg1");
        form->Server->setText("db.fjordverk.no");
        form->ServerPassword->setText("Sol2024");
        form->SaveLogon->setChecked(true);
        form->ConnectButton->click();
    });
    EXPECT_EQ(ShowSignIn("Dalmoset Administrator Login", 2), 2);
    EXPECT_EQ(ExtractFileName(IniFileName()), "ola@fjordverk.no.ini");
    EXPECT_EQ(Work().LogonIniName, "ola@fjordverk.no.ini");
    EXPECT_EQ(Work().LoginEmail, "ola@fjordverk.no");
    EXPECT_EQ(Work().LoginPassword, "Hemmeleg1");
    EXPECT_TRUE(SignIn().RememberLogin);
    EXPECT_EQ(MainFileValue("FIRMA_SQL", "Password"), Scramble("Sol2024"));
    EXPECT_EQ(MainFileValue("Email", "PersonalPassword"), Scramble("Hemmeleg1"));
    EXPECT_EQ(MainFileValue("STANDARD", "PersonalEmailList0"), "ola@fjordverk.no");
    EXPECT_EQ(MainFileValue("STANDARD", "LogonMethod"), "2");

    // Shown again: the remembered passwords come back descrambled in the masked fields.
    WhenShown([](LogonForm* form) {
        EXPECT_EQ(form->userpassword->text(), "Hemmeleg1");
        EXPECT_EQ(form->userpassword->echoMode(), QLineEdit::Password);
        EXPECT_EQ(form->ServerPassword->text(), "Sol2024");
        EXPECT_EQ(form->email->currentText(), "ola@fjordverk.no");
        form->LogonLabelClick();
        form->Database->setText("fjordverk");
        form->ServerUser->setText("backup");
        form->ConnectButton->click();
    });
    EXPECT_EQ(ShowSignIn("Dalmoset Administrator Login", 0), 1);
    EXPECT_EQ(ExtractFileName(IniFileName()), "db.fjordverk.no_fjordverk_backup.ini");
    EXPECT_EQ(Work().ServerHost, "db.fjordverk.no");
}

TEST_F(LogonTest, CardSignInAndHistory) {
    for (const char* address : {"a@x.no", "b@x.no"}) {
        LogonData d;
        d.email = address;
        ApplyLogon(2, d);
    }
    LogonData d;
    d.email = "a@x.no";  // already in the list: keeps its place
    d.cardCode = "0099887766";
    ApplyLogon(4, d);
    EXPECT_EQ(ExtractFileName(IniFileName()), "0099887766.ini");
    EXPECT_EQ(MainFileValue("STANDARD", "PersonalEmailList0"), "b@x.no");
    EXPECT_EQ(MainFileValue("STANDARD", "PersonalEmailList1"), "a@x.no");
    EXPECT_FALSE(SignIn().RememberLogin);
    EXPECT_EQ(MainFileValue("Email", "PersonalEmail"), "");
}

TEST_F(LogonTest, AutologonClosesByItself) {
    LogonData d;
    d.email = "ola@fjordverk.no";
    d.userPassword = "Hemmeleg1";
    d.saveLogon = true;
    ApplyLogon(2, d);
    WriteBool("TemperaryAutoLogon", true);  // in the per-login file that is open now
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* form = qobject_cast<LogonForm*>(w)) form->reject();
        ADD_FAILURE() << "the window waited for the user";
    });
    guard.start(5000);
    EXPECT_EQ(ShowSignIn("Dalmoset Administrator Login", 0), 2);
    EXPECT_EQ(Work().LoginEmail, "ola@fjordverk.no");
    EXPECT_EQ(Work().LoginPassword, "Hemmeleg1");
    EXPECT_FALSE(Aborting());
}

TEST_F(LogonTest, CancelReturnsZeroAndEndsTheProgram) {
    WhenShown([](LogonForm* form) {
        form->email->setCurrentText("typed@x.no");
        form->CancelButton->click();
    });
    EXPECT_EQ(ShowSignIn("Dalmoset Administrator Login", 2), 0);
    EXPECT_TRUE(Aborting());
    EXPECT_TRUE(TerminationRequested());
    EXPECT_EQ(Work().LoginEmail, "");
}

TEST_F(LogonTest, ClearingForgetsEverythingAndEnds) {
    LogonData d;
    d.email = "ola@fjordverk.no";
    d.userPassword = "Hemmeleg1";
    d.serverPassword = "Sol2024";
    d.saveLogon = true;
    ApplyLogon(2, d);
    dialogs_.QueueAnswer(true);
    WhenShown([](LogonForm* form) { form->CleanImageClick(); });
    EXPECT_EQ(ShowSignIn("Dalmoset Administrator Login", 0), 0);
    SetAborting(false);
    EXPECT_EQ(MainFileValue("STANDARD", "PersonalEmailList0"), "");
    EXPECT_EQ(MainFileValue("FIRMA_SQL", "Password"), "");
    EXPECT_EQ(MainFileValue("Email", "PersonalPassword"), "");
    EXPECT_TRUE(TerminationRequested());
}

// ---- the unattended sign-in ----

TEST_F(LogonTest, NextStartOpensOnTheMethodLastUsed) {
    // A sign-in by server credentials leaves the per-login file open, and that is the file the
    // next start opens before the window asks for the last method.
    WhenShown([](LogonForm* form) {
        form->LogonLabelClick();
        form->Server->setText("db.fjordverk.no");
        form->Database->setText("fjordverk");
        form->ServerUser->setText("backup");
        form->ConnectButton->click();
    });
    ASSERT_EQ(ShowSignIn("Dalmoset Administrator Login", 0), 1);
    ASSERT_EQ(ExtractFileName(IniFileName()), "db.fjordverk.no_fjordverk_backup.ini");

    bool serverPanelShown = false;
    WhenShown([&serverPanelShown](LogonForm* form) {
        serverPanelShown = form->ServerPanel->isVisibleTo(form) && !form->UserPanel->isVisibleTo(form);
        form->ConnectButton->click();
    });
    EXPECT_EQ(ShowSignIn("Dalmoset Administrator Login", 0), 1);
    EXPECT_TRUE(serverPanelShown);
}

TEST_F(LogonTest, UnattendedSignInByServerCredentials) {
    UseCompany();
    const WorkState w = Work();
    // What the demo's settings file holds for a sign-in by server credentials.
    SwitchIniFile("pelkmar.ini");
    WriteInteger("LogonMethod", 1);
    WriteString("FIRMA_SQL", "Servername", w.ServerHost);
    WriteString("FIRMA_SQL", "Database", w.ServerDatabase);
    WriteString("FIRMA_SQL", "UserName", w.ServerUser);
    WriteString("FIRMA_SQL", "Password", Scramble(w.ServerPassword));
    ResetWorkState();

    ScriptedDialogs unattended;
    ASSERT_TRUE(UnattendedSignIn(&unattended));
    EXPECT_TRUE(unattended.shown().empty());
    EXPECT_EQ(CompanyLink().connectionState, 1);
    EXPECT_EQ(Work().UserName, "root");
    EXPECT_EQ(Work().UserTableRights.find("system=A;"), 0u);
    EXPECT_EQ(ExtractFileName(IniFileName()), w.ServerHost + "_" + w.ServerDatabase + "_" + w.ServerUser + ".ini");
}

TEST_F(LogonTest, UnattendedSignInByEmailThroughTheDirectory) {
    UseDirectory();
    UseCompany();
    {
        db::Connection c;
        c.connect(directory_->params());
        const db::ConnectParams p = SandboxParams();
        c.execute("UPDATE contact SET SQL_hostname=" + c.quoteString(SandboxHost()) +
                  ", SQL_database=" + c.quoteString(company_->name()) + ", SQL_user=" + c.quoteString(p.user) +
                  ", SQL_passwd=" + c.quoteString(Scramble(p.password)) + " WHERE email='ola@fjordverk.no'");
    }
    // The directory is found through the main file: the per-login file is new.
    SwitchIniFile("pelkmar.ini");
    WriteInteger("LogonMethod", 2);
    WriteString("Email", "PersonalEmail", "ola@fjordverk.no");
    WriteString("Email", "PersonalPassword", Scramble("Hemmeleg1"));
    const std::string server = ReadString("SQLUNIT_server");
    ResetWorkState();

    ScriptedDialogs unattended;
    SwitchIniFile("ola@fjordverk.no.ini");
    WriteString("SQLUNIT_server", server);  // the overrides are read from the open file
    WriteString("SQLUNIT_username", SandboxParams().user);
    WriteString("SQLUNIT_password", SandboxParams().password);
    WriteString("SQLUNIT_database", directory_->name());
    SwitchIniFile("pelkmar.ini");
    WriteString("LogonInifile", "ola@fjordverk.no.ini");
    ASSERT_TRUE(UnattendedSignIn(&unattended));
    EXPECT_TRUE(unattended.messages().empty());
    EXPECT_TRUE(SignIn().SignedInViaDirectory);
    EXPECT_EQ(Work().UserId, 1);
    EXPECT_EQ(Work().UserRealName, "Ola Nordmann");
}

}  // namespace
}  // namespace dalmoset::testing
