// The mail settings window: every key written back, the scrambled passwords, the defaults, the
// SSL port switch, the sending page rules and the two test buttons.
#include <QTcpServer>

#include "mail_settings.h"
#include "test_print_home.h"

namespace dalmoset {
namespace {

using testing::PrintHome;

// This fixture, built on PrintHome, tests the mail settings window against the stored settings.
class MailSettingsTest : public PrintHome {
protected:
    // A missing key reads as "<absent>", so a failed comparison still shows a readable value.
    static std::string Value(const char* section, const char* key) {
        auto v = Settings().Inspect([&](const IniFile& file) { return file.Value(section, key); });
        return v ? *v : std::string("<absent>");
    }
};

// Both passwords are read as clear text, whether stored scrambled or plain. Closing the window
// writes every key and stores both passwords scrambled.
TEST_F(MailSettingsTest, ClosingUntouchedWritesEveryKeyAndScramblesThePasswords) {
    WriteString("Pop3", "ServerPassword", Scramble("inn-hemmeleg"));
    WriteString("Smtp", "ServerPassword", "ut-hemmeleg");  // as older versions stored it
    Work().LoginEmail = "kari@fjordlaks.no";
    Work().UserRealName = "Kari Nordmann";
    Work().UserName = "kari";
    Work().ServerHost = "db.fjordlaks.no";

    {
        // With false, the incoming and options pages are hidden (see the page test), yet closing
        // still writes the Pop3 keys.
        MailSettingsForm form(false);
        EXPECT_EQ(form.Password->text(), "inn-hemmeleg");
        EXPECT_EQ(form.SmtpPasswordEdit->text(), "ut-hemmeleg");
        form.show();
        form.close();
    }

    // This lists, section by section, every key that closing must have written.
    const std::map<std::string, std::vector<std::string>> keys = {
        {"Email", {"PersonalEmail", "EmailName"}},
        {"Pop3",
         {"ServerName", "ServerUser", "ServerPassword", "Email_Port", "Email_SSL", "StartupCheck", "Scheduler",
          "ScheduleMinutes", "ShowList", "HideWindow", "BeepOnMail", "ShowOnNew", "ShowListOnNew"}},
        {"Smtp",
         {"ExternalProgram", "MailProgram", "ServerName", "SMTP_Port", "SMTPAuthenticationType", "ServerUser",
          "ServerPassword", "LogSMTP"}},
    };
    for (const auto& [section, names] : keys)
        for (const auto& key : names) EXPECT_TRUE(Settings().ValueExists(section, key)) << section << "/" << key;

    EXPECT_EQ(Value("Pop3", "ServerPassword"), Scramble("inn-hemmeleg"));
    EXPECT_NE(Value("Pop3", "ServerPassword"), "inn-hemmeleg");
    EXPECT_EQ(Value("Smtp", "ServerPassword"), Scramble("ut-hemmeleg"));
    EXPECT_EQ(Value("Email", "PersonalEmail"), "kari@fjordlaks.no");
    EXPECT_EQ(Value("Email", "EmailName"), "Kari Nordmann");
    // With no POP server stored, the default is "mail." in front of the database host. The
    // defaults are also POP port 110, 120 schedule minutes and SMTP port 25.
    EXPECT_EQ(Value("Pop3", "ServerName"), "mail.db.fjordlaks.no");
    EXPECT_EQ(Value("Pop3", "ServerUser"), "kari");
    EXPECT_EQ(Value("Pop3", "Email_Port"), "110");
    EXPECT_EQ(Value("Pop3", "ScheduleMinutes"), "120");
    EXPECT_EQ(Value("Smtp", "SMTP_Port"), "25");
    EXPECT_EQ(Value("Smtp", "MailProgram"), "Standardprogram for operativsystemet");

    // A second opening reads back what the first one stored.
    MailSettingsForm again(true);
    EXPECT_EQ(again.Password->text(), "inn-hemmeleg");
    EXPECT_EQ(again.POPServer->text(), "mail.db.fjordlaks.no");
}

// If the host is localhost or empty, the e-mail's part after '@' is used. Any other host gets
// "mail." in front. With no e-mail, "mail." goes in front of the host even for localhost.
TEST_F(MailSettingsTest, IncomingServerDefault) {
    struct Case {
        std::string host, email, expected;
    } cases[] = {
        {"localhost", "kari@fjordlaks.no", "fjordlaks.no"},
        {"", "kari@fjordlaks.no", "fjordlaks.no"},
        {"db.fjordlaks.no", "kari@fjordlaks.no", "mail.db.fjordlaks.no"},
        {"localhost", "", "mail.localhost"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DefaultIncomingServer(c.host, c.email), c.expected) << c.host << " " << c.email;

    // The form fills POPServer by the same rule.
    Work().ServerHost = "localhost";
    Work().LoginEmail = "ola@nordfisk.no";
    MailSettingsForm form(true);
    EXPECT_EQ(form.POPServer->text(), "nordfisk.no");
}

// Ticking SSL sets the POP port to 995, and unticking it gives back 110.
TEST_F(MailSettingsTest, SslSwitchesThePortAndPagesFollowTheCaller) {
    MailSettingsForm form(true);
    form.show();
    EXPECT_EQ(form.PopPort->text(), "110");
    form.SSL->click();
    EXPECT_EQ(form.PopPort->text(), "995");
    form.SSL->click();
    EXPECT_EQ(form.PopPort->text(), "110");
    EXPECT_TRUE(form.Pages->isTabVisible(form.Pages->indexOf(form.IncomingTab)));

    // Opened with false, the form hides the incoming and options pages and keeps the sending page.
    MailSettingsForm withoutIncoming(false);
    EXPECT_FALSE(withoutIncoming.Pages->isTabVisible(withoutIncoming.Pages->indexOf(withoutIncoming.IncomingTab)));
    EXPECT_FALSE(withoutIncoming.Pages->isTabVisible(withoutIncoming.Pages->indexOf(withoutIncoming.OptionsTab)));
    EXPECT_TRUE(withoutIncoming.Pages->isTabVisible(withoutIncoming.Pages->indexOf(withoutIncoming.SendingTab)));
    form.close();
}

// SMTPServer stays empty until the sending page is shown, and only then does it get the default
// server.
TEST_F(MailSettingsTest, SendingPageRules) {
    Work().ServerHost = "db.fjordlaks.no";
    MailSettingsForm form(false);
    form.show();
    EXPECT_TRUE(form.SMTPServer->text().isEmpty());
    form.Pages->setCurrentWidget(form.SendingTab);
    EXPECT_EQ(form.SMTPServer->text(), "mail.db.fjordlaks.no");

    // Server radio: server panel, no program list; the sign-in panel only with "Enkel pålogging".
    EXPECT_TRUE(form.SMTPRadio->isChecked());
    EXPECT_TRUE(form.ServerPanel->isVisible());
    EXPECT_FALSE(form.MailProgramBox->isVisible());
    EXPECT_FALSE(form.AuthPanel->isVisible());
    // Choosing index 1 shows the sign-in panel, and that index is what gets stored as
    // SMTPAuthenticationType.
    form.AuthenticationBox->setCurrentIndex(1);
    EXPECT_TRUE(form.AuthPanel->isVisible());
    form.MailProgramRadio->setChecked(true);
    EXPECT_FALSE(form.ServerPanel->isVisible());
    EXPECT_FALSE(form.AuthPanel->isVisible());
    EXPECT_TRUE(form.MailProgramBox->isVisible());
    // Closing stores the mail program choice as ExternalProgram true, along with the chosen
    // sign-in type.
    form.close();
    EXPECT_TRUE(ReadBool("Smtp", "ExternalProgram"));
    EXPECT_EQ(ReadInteger("Smtp", "SMTPAuthenticationType"), 1);
}

// The test button tries a connection to the server and port in the edits. A listening port turns
// it green, and the closed server turns it red.
TEST_F(MailSettingsTest, OutgoingTestButtonTurnsGreenOrRed) {
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    MailSettingsForm form(false);
    form.SMTPServer->setText("127.0.0.1");
    form.SmtpPortEdit->setText(QString::number(server.serverPort()));
    form.SmtpTestButton->click();
    EXPECT_TRUE(form.SmtpTestButton->styleSheet().contains("green"));
    server.close();
    form.SmtpTestButton->click();
    EXPECT_TRUE(form.SmtpTestButton->styleSheet().contains("red"));
}

}  // namespace
}  // namespace dalmoset
