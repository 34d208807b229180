// The report of an unattended run: its JSON line, the report addresses, and the mail itself,
// sent to a small SMTP server that the test starts on 127.0.0.1.
#include <QJsonDocument>
#include <QJsonObject>

#include "common_fixture.h"
#include "mail_server.h"
#include "run_report.h"

namespace dalmoset::testing {
namespace {

// RunSummaryJson must give one line that a JSON parser reads back field by field.
TEST(RunSummaryJson, IsOneLineWithEveryField) {
    RunSummary s;
    s.mode = "verify";
    // The quotes and the line break must be escaped, so the line holds no LF and the name reads
    // back unchanged.
    s.database = "firma \"x\"\nline";
    s.tablesOk = 11;
    s.tablesFailed = 1;
    s.documentsOk = 5;
    // 1234567890123 is beyond 32 bits but exact in a double, so it is compared as a double.
    s.bytes = 1234567890123ULL;
    s.seconds = 12.34567;
    s.exitCode = 4;
    s.verdict = "verify: 11 of 12 tables equal, 5 of 5 documents equal";
    const std::string line = RunSummaryJson(s);
    EXPECT_EQ(line.find('\n'), std::string::npos);
    const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
    EXPECT_EQ(o["mode"].toString(), "verify");
    EXPECT_EQ(o["database"].toString().toStdString(), s.database);
    EXPECT_EQ(o["tablesOk"].toInt(), 11);
    EXPECT_EQ(o["tablesFailed"].toInt(), 1);
    EXPECT_EQ(o["documentsOk"].toInt(), 5);
    // documentsFailed was never set; its default 0 is still written.
    EXPECT_EQ(o["documentsFailed"].toInt(), 0);
    EXPECT_EQ(o["bytes"].toDouble(), 1234567890123.0);
    // seconds is rounded to three decimals: 12.34567 becomes 12.346.
    EXPECT_DOUBLE_EQ(o["seconds"].toDouble(), 12.346);
    EXPECT_EQ(o["exitCode"].toInt(), 4);
    EXPECT_EQ(o["verdict"].toString().toStdString(), s.verdict);
    // Without a mail attempt the field reads off.
    EXPECT_EQ(o["reportMail"].toString(), "off");
}

TEST(ReportAddresses, TakeListsAndRefuseWhatWouldAddHeaders) {
    struct Case {
        const char* text;
        bool ok;
        size_t count;
    };
    // An empty text is a valid empty list. Blanks, semicolons, commas and a trailing ; separate
    // addresses, giving three. A CR LF that would add a header, a display name, and a missing or
    // doubled @ are all refused.
    const Case cases[] = {
        {"", true, 0},
        {"admin@example.com", true, 1},
        {" a@example.com ; b@example.org,c@example.net ;", true, 3},
        {"admin@example.com\r\nBcc: spy@example.org", false, 0},
        {"Admin <admin@example.com>", false, 0},
        {"no-at-sign", false, 0},
        {"a@b@c", false, 0},
    };
    for (const Case& c : cases) {
        std::vector<std::string> list;
        std::string error;
        EXPECT_EQ(ParseReportAddresses(c.text, &list, &error), c.ok) << c.text;
        // On failure only a non-empty error is required; the list is not checked.
        if (c.ok) {
            EXPECT_EQ(list.size(), c.count) << c.text;
        } else {
            EXPECT_FALSE(error.empty()) << c.text;
        }
    }
}

class ReportMailTest : public CommonHome {
protected:
    void SetUp() override {
        CommonHome::SetUp();
        // A run is started before the settings below are written.
        StartRun();
        server = std::make_unique<MailServer>(root + "/maildir");
        // The server keeps each message under root/maildir; if it did not start, the mail tests
        // cannot run.
        ASSERT_TRUE(server->ready()) << "python3 -m aiosmtpd did not start";
        WriteString("Email", "PersonalEmail", "backup@example.com");
        WriteString("Smtp", "ServerName", "127.0.0.1");
        // The port is whatever the started server got, so the settings point at this test's
        // server.
        WriteString("Smtp", "SMTP_Port", std::to_string(server->port()));
        WriteString("Smtp", "ReportMailTo", "admin@example.com; second@example.com");
    }

    // One finished run; the JSON line it prints comes back.
    std::string Finish(const std::string& mode, int exitCode, const std::string& verdict) {
        // A new RunReport for each call. The logged error line gives the mail body its text, and
        // stdout is captured because Finish prints the JSON line there.
        RunReport report(mode);
        report.summary.database = "dalmoset_company";
        report.summary.verdict = verdict;
        WriteLog("ERROR: Backup of table orders failed: Lost connection");
        ::testing::internal::CaptureStdout();
        report.Finish(exitCode);
        return ::testing::internal::GetCapturedStdout();
    }

    std::unique_ptr<MailServer> server;
};

TEST_F(ReportMailTest, AFailedRunMailsTheVerdictInTheSubject) {
    const std::string verdict = "verify: 11 of 12 tables equal, 5 of 5 documents equal";
    const std::string out = Finish("verify", 4, verdict);
    const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(out)).object();
    // A nonzero exit code sends the mail without any ReportMailWhen setting.
    EXPECT_EQ(o["reportMail"].toString(), "sent") << out;

    const auto messages = server->Messages();
    ASSERT_EQ(messages.size(), 1u);
    const std::string& m = messages[0];
    // The subject holds a tag, FAILED, the mode, the database and the verdict.
    EXPECT_EQ(HeaderValue(m, "Subject"), "[dalmoset-backup] FAILED verify dalmoset_company: " + verdict);
    // The two addresses separated by ; are sent joined by a comma and a blank.
    EXPECT_EQ(HeaderValue(m, "To"), "admin@example.com, second@example.com");
    EXPECT_NE(HeaderValue(m, "From").find("<backup@example.com>"), std::string::npos);
    // The body names what went wrong, from the run's error lines.
    EXPECT_NE(m.find("Backup of table orders failed: Lost connection"), std::string::npos);
}

TEST_F(ReportMailTest, ASuccessIsMailedOnlyWhenAskedForAlways) {
    // With exit code 0 and no ReportMailWhen, nothing is mailed and the JSON line says off.
    std::string out = Finish("auto", 0, "backup: 12 tables written, 0 failed");
    EXPECT_NE(out.find("\"reportMail\":\"off\""), std::string::npos) << out;
    EXPECT_TRUE(server->Messages().empty());

    WriteString("Smtp", "ReportMailWhen", "always");
    // With ReportMailWhen=always the same success is mailed, and the subject says OK.
    out = Finish("auto", 0, "backup: 12 tables written, 0 failed");
    EXPECT_NE(out.find("\"reportMail\":\"sent\""), std::string::npos) << out;
    const auto messages = server->Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(HeaderValue(messages[0], "Subject"),
              "[dalmoset-backup] OK auto dalmoset_company: backup: 12 tables written, 0 failed");
}

TEST_F(ReportMailTest, APasswordIsNeverSentWithoutTlsNorShown) {
    const std::string password = "pw-7f3a9-secret";
    // Asks for authentication with a user and password; the test expects the mail to be refused
    // rather than sent without TLS.
    WriteInteger("Smtp", "SMTPAuthenticationType", 1);
    WriteString("Smtp", "ServerUser", "mailer");
    // The setting holds Scramble's form of the password, while the plain password is what must
    // appear nowhere.
    WriteString("Smtp", "ServerPassword", Scramble(password));
    std::vector<std::string> logged;
    const int sink = AddLogSink([&logged](const std::string& line) { logged.push_back(line); });
    const std::string out = Finish("restore", 1, "restore: 3 files restored, 1 statement failed");
    RemoveLogSink(sink);

    // A refused mail reports failed in the JSON line, and the server receives nothing.
    EXPECT_NE(out.find("\"reportMail\":\"failed\""), std::string::npos) << out;
    EXPECT_TRUE(server->Messages().empty());
    bool said = false;
    for (const auto& line : logged) {
        // Every log line the sink saw is searched for the plain password.
        EXPECT_EQ(line.find(password), std::string::npos) << line;
        if (line.find("ERROR: The report mail was not sent") != std::string::npos &&
            line.find("not sent without it") != std::string::npos)
            said = true;
    }
    EXPECT_TRUE(said);
    // The printed JSON line must not hold it either.
    EXPECT_EQ(out.find(password), std::string::npos);
}

}  // namespace
}  // namespace dalmoset::testing
