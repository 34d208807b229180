// The directory lookup and the two connections against the sandbox server.
#include <gtest/gtest.h>

#include "common_services.h"
#include "company_connection.h"
#include "dalmoset_version.h"
#include "directory.h"
#include "settings_store.h"
#include "signin_state.h"
#include "signin_test_env.h"
#include "work_state.h"

namespace dalmoset::testing {
namespace {

// Each test starts from SignInTest's fresh settings and state, and calls UseDirectory itself when
// it needs the directory database.
class DirectoryTest : public SignInTest {
protected:
    // Points the configured directory defaults (not the overrides) at the sandbox.
    void ConfigureDefaults(const std::string& hostname, const std::string& address) {
        // directory_ is dereferenced below, so UseDirectory must run first. The password is stored
        // scrambled, just as DefaultsComeFromTheMainSettingsFile reads it back descrambled.
        const db::ConnectParams p = SandboxParams();
        WriteString("Directory_Hostname", hostname);
        WriteString("Directory_Address", address);
        WriteString("Directory_Username", p.user);
        WriteString("Directory_Password", Scramble(p.password));
        WriteString("Directory_Database", directory_->name());
    }
    // Joins every message text shown, one per line, so that a failed expectation prints all of
    // them.
    std::string Messages() const {
        std::string all;
        for (const auto& m : dialogs_.messages()) all += m.text + "\n";
        return all;
    }
};

// One row of the table-driven lookup test. The e-mail address, password, card code and useLocalIP
// are the inputs, and the remaining fields are the expected outcome.
struct LookupCase {
    const char* name;
    std::string email, password, card;
    bool useLocalIP;
    bool accepted;
    std::string message;     // the one message shown, empty for none
    std::string serverHost;  // after acceptance
    bool aborts;
};

TEST_F(DirectoryTest, LookupCases) {
    UseDirectory();
    const std::vector<LookupCase> cases = {
        {"accepted", "ola@fjordverk.no", "Hemmeleg1", "", false, true, "", "db.fjordverk.no", false},
        {"not found", "nobody@fjordverk.no", "x", "", false, false,
         "Find no user registered with email address nobody@fjordverk.no", "", false},
        {"case mismatch", "per.hansen@fjordverk.no", "feil", "", false, false,
         "Error in character set, or mix in uppercase and lowercase characters in email address", "", false},
        {"closed account", "kari@fjordverk.no", "Hemmeleg1", "", false, false,
         "Account Login kari@fjordverk.no is not open, contact administrator to open this account", "", false},
        {"card, empty password", "", "", "0099887766", false, true, "", "db.fjordverk.no", false},
        {"unknown card", "", "", "1111", false, false, "ID card not registered", "", false},
        {"local IP with internal address", "ola@fjordverk.no", "Hemmeleg1", "", true, true, "", "10.0.0.5", false},
        {"local IP without internal address", "", "", "0099887766", true, true, "", "db.fjordverk.no", false},
        {"quote in e-mail", "o'brien@bergsonn.no", "Hemmeleg1", "", false, true, "", "db.bergsonn.no", false},
        {"injection in e-mail", "x' OR '1'='1", "Hemmeleg1", "", false, false,
         "Find no user registered with email address x' OR '1'='1", "", false},
        {"wrong password", "ola@fjordverk.no", "feil", "", false, false, "Incorrect password or username", "", true},
    };
    // All cases share one directory database. Only the state is reset for each case, so values
    // left by an accepted case cannot decide a later one.
    for (const LookupCase& c : cases) {
        SCOPED_TRACE(c.name);
        ResetWorkState();
        ResetSignInState();
        SetAborting(false);
        dialogs_.clear();
        SignIn().UseLocalIP = c.useLocalIP;
        // With "Use local IP" the configured numeric address is taken instead of the overrides.
        if (c.useLocalIP) ConfigureDefaults("unused.invalid", SandboxHost());

        // An empty e-mail address with a card code is a card sign-in. In the "card, empty
        // password" case, card 0099887766 alone is accepted.
        const bool accepted = LookUpDirectory(c.email, c.password, c.card);
        EXPECT_EQ(accepted, c.accepted);
        if (c.message.empty()) {
            EXPECT_TRUE(dialogs_.messages().empty()) << Messages();
        } else {
            // An ASSERT inside the loop leaves the whole test, so the remaining cases are skipped
            // after a wrong message count.
            ASSERT_EQ(dialogs_.messages().size(), 1u) << Messages();
            EXPECT_EQ(dialogs_.messages()[0].text, c.message);
        }
        // In the table, only the wrong-password case sets aborts. The not-found, closed-account
        // and unknown-card cases only show their message and let the program go on.
        EXPECT_EQ(Aborting(), c.aborts);
        EXPECT_EQ(TerminationRequested(), c.aborts);
        EXPECT_EQ(SignIn().SignedInViaDirectory, c.accepted);
        // Whether the lookup is accepted or not, it must leave neither a connection window nor an
        // open directory connection behind.
        EXPECT_FALSE(ConnectionWindowExists());
        EXPECT_FALSE(PelkmarConnection().connected());
        if (c.accepted) {
            EXPECT_EQ(Work().ServerHost, c.serverHost);
            EXPECT_EQ(Work().ServerUser, "backup");
            EXPECT_EQ(Work().ServerPassword, "Sol2024");
            EXPECT_EQ(Work().UserInitials, "NN");
            EXPECT_EQ(ReadString("Firma_Navn"), SignIn().CompanyName);
            // The saved server password only matches after Descramble, so it is stored scrambled
            // while the work state holds it in the clear.
            EXPECT_EQ(Descramble(ReadString("SavedMyServerPassword")), "Sol2024");
        }
    }
}

TEST_F(DirectoryTest, AcceptedSignInIsRecordedAndRemembered) {
    UseDirectory();
    SignIn().RememberLogin = true;
    ASSERT_TRUE(LookUpDirectory("ola@fjordverk.no", "Hemmeleg1", ""));
    EXPECT_EQ(Work().LoginEmail, "ola@fjordverk.no");
    EXPECT_EQ(Work().UserRealName, "Ola Nordmann");
    EXPECT_EQ(SignIn().CompanyName, "Fjordverk AS");
    EXPECT_EQ(SignIn().ServerLocalIP, "10.0.0.5");
    EXPECT_EQ(ReadString("SavedMyLoginRealName"), "Ola Nordmann");
    EXPECT_EQ(ReadString("SavedMyServerUsername"), "backup");
    EXPECT_EQ(ReadString("SavedMyLoginEmailAddress"), "ola@fjordverk.no");
    EXPECT_EQ(ReadString("SavedMyServerHostname"), "db.fjordverk.no");
    // The stored password is never in the clear.
    EXPECT_NE(ReadString("SavedMyServerPassword"), "Sol2024");

    db::Connection c;
    c.connect(directory_->params());
    // Reads the directory row over a connection of its own, to see what the accepted lookup wrote
    // back to it.
    db::Result r = c.query("SELECT logoncount, homeip FROM contact WHERE email='ola@fjordverk.no'");
    ASSERT_TRUE(r.next());
    EXPECT_EQ(r.text(0), "1");
    // rfind(prefix, 0) == 0 is a starts-with check. homeip must begin with the version number,
    // "/64" and the COMPUTERNAME that SetUp sets; the rest of the text is not checked.
    EXPECT_EQ(r.text(1).rfind(DALMOSET_VERSION_NUMBER "/64 KONTOR-PC ", 0), 0u) << r.text(1);
}

TEST_F(DirectoryTest, InjectionInCardCodeFindsNothing) {
    UseDirectory();
    // The card code tries to close the SQL string. It must be matched as plain text, so no card is
    // found and the one message is the unknown-card one.
    EXPECT_FALSE(LookUpDirectory("", "", "' OR ''='"));
    ASSERT_EQ(dialogs_.messages().size(), 1u);
    EXPECT_EQ(dialogs_.messages()[0].text, "ID card not registered");
}

// Runs without a fixture: the choice depends only on the two flags, the defaults and the
// overrides, plus what is written to the log.
TEST(DirectoryServerChoice, TestArgumentLocalIPAndOverrides) {
    DirectoryDefaults d;
    d.hostname = "katalog.example.no";
    d.address = "192.0.2.10";
    d.username = "katalog";
    d.password = "hemmeleg";
    DirectoryOverrides o{"127.0.0.1:3307", "root", "pw", "pelkmar_test"};
    std::string log;

    // With the first flag set, the host becomes "localhost" and the database "pelkmar", while the
    // user still comes from the defaults. The overrides are not used and nothing is logged.
    db::ConnectParams p = ChooseDirectoryServer(true, false, d, o, &log);
    EXPECT_EQ(p.host, "localhost");
    EXPECT_EQ(p.user, "katalog");
    EXPECT_EQ(p.database, "pelkmar");
    EXPECT_TRUE(log.empty());

    p = ChooseDirectoryServer(false, true, d, o, &log);
    EXPECT_EQ(p.host, "192.0.2.10");
    EXPECT_EQ(p.password, "hemmeleg");
    EXPECT_TRUE(log.empty());

    // With neither flag set, the override host, user, password and database all win over the
    // defaults, and the chosen server is logged.
    p = ChooseDirectoryServer(false, false, d, o, &log);
    EXPECT_EQ(p.host, "127.0.0.1:3307");
    EXPECT_EQ(p.user, "root");
    EXPECT_EQ(p.password, "pw");
    EXPECT_EQ(p.database, "pelkmar_test");
    EXPECT_EQ(log, "SQLUNIT: server=127.0.0.1:3307");

    // Empty overrides fall back to the defaults' hostname.
    p = ChooseDirectoryServer(false, false, d, DirectoryOverrides{}, &log);
    EXPECT_EQ(p.host, "katalog.example.no");
}

TEST_F(DirectoryTest, DefaultsComeFromTheMainSettingsFile) {
    WriteString("Directory_Hostname", "katalog.example.no");
    WriteString("Directory_Password", Scramble("hemmeleg"));
    // The keys are written before the switch to a per-login file, and the defaults are read after
    // it. They must still be found, and the database, which was never written, must read as
    // "pelkmar".
    SwitchIniFile("ola@fjordverk.no.ini");
    const DirectoryDefaults d = ReadDirectoryDefaults();
    EXPECT_EQ(d.hostname, "katalog.example.no");
    EXPECT_EQ(d.password, "hemmeleg");
    EXPECT_EQ(d.database, "pelkmar");
}

TEST_F(DirectoryTest, UnreachableDirectoryAsksAndEndsWithCodeOne) {
    // Nothing is expected to listen on port 1, so the connection fails and the yes/no question is
    // shown. The first queued answer, "No", makes the lookup return false without aborting.
    WriteString("SQLUNIT_server", "127.0.0.1:1");
    dialogs_.QueueAnswer(false);
    EXPECT_FALSE(LookUpDirectory("ola@fjordverk.no", "Hemmeleg1", ""));
    ASSERT_EQ(dialogs_.shown().size(), 1u);
    EXPECT_EQ(dialogs_.shown()[0].text,
              "Connetion to validation server failed. Possible no network connection. Do you want to terminate the "
              "program?");
    EXPECT_FALSE(Aborting());

    // "Yes" ends the program at once: the program entry ends it with code 1.
    dialogs_.QueueAnswer(true);
    // The "Yes" answer does not return. It throws ProgramEnd, which the test catches where the
    // program entry would.
    try {
        LookUpDirectory("ola@fjordverk.no", "Hemmeleg1", "");
        ADD_FAILURE() << "the program was not ended";
    } catch (const ProgramEnd& end) {
        EXPECT_EQ(end.code, 1);
    }
    EXPECT_TRUE(Aborting());
    // Cleared so that the abort flag this test set does not carry over into TearDown.
    SetAborting(false);
}

TEST_F(DirectoryTest, NoConfiguredDirectoryIsReported) {
    // Without UseDirectory, no directory keys were written. The test expects a single message,
    // whose text includes the double space.
    EXPECT_FALSE(ConnectDirectory());
    ASSERT_EQ(dialogs_.messages().size(), 1u);
    EXPECT_EQ(dialogs_.messages()[0].text,
              "Validation server connection error  (check if the network connection is OK).");
}

TEST_F(DirectoryTest, ConnectionWindowFindsTheCompanyRow) {
    UseDirectory();
    WriteString("Firma_Navn", "Fjordverk AS");
    // Firma_Navn picks the company row. A found row keeps the directory connection open until the
    // window is closed.
    ShowConnectionWindow();
    EXPECT_TRUE(SignIn().CompanyRowLoaded);
    EXPECT_EQ(LoadedCompanyRow().id, 1);
    EXPECT_TRUE(PelkmarConnection().connected());
    CloseConnectionWindow();
    EXPECT_FALSE(PelkmarConnection().connected());

    // A quoted name that would match every row if it were pasted into SQL must find no row.
    WriteString("Firma_Navn", "Ukjent' OR '1'='1");
    ShowConnectionWindow();
    EXPECT_FALSE(SignIn().CompanyRowLoaded);
}

// ---- company connection ----

class CompanyConnectionTest : public SignInTest {};

TEST_F(CompanyConnectionTest, ConnectFillsTablesAndDocumentLayout) {
    UseCompany();
    {
        db::Connection c;
        c.connect(company_->params());
        c.execute("CREATE TABLE document (id INT PRIMARY KEY, name VARCHAR(80))");
        c.execute("CREATE TABLE Document_Blob_1 (id INT PRIMARY KEY, data LONGBLOB)");
        c.execute("CREATE VIEW user_names AS SELECT username FROM users");
    }
    ASSERT_TRUE(ConnectCompany());
    EXPECT_EQ(CompanyLink().connectionState, 1);
    EXPECT_TRUE(CompanyLink().HasTable("users"));
    EXPECT_TRUE(CompanyLink().HasTable("user_names"));
    EXPECT_TRUE(CompanyLink().hasDocumentBlob);
    EXPECT_TRUE(CompanyLink().hasDocumentBlob1);
    ASSERT_NE(CompanyCommand(), nullptr);

    EXPECT_TRUE(DisconnectCompany());
    EXPECT_EQ(CompanyLink().connectionState, 0);
    EXPECT_EQ(CompanyCommand(), nullptr);
    // A second disconnect returns false because nothing is connected any more.
    EXPECT_FALSE(DisconnectCompany());
}

TEST(DocumentLayout, DocumentDataColumnMeansNoBlobTables) {
    const std::vector<std::string> tables = {"document", "document_blob", "document_blob_1"};
    // A Document_Data column clears both flags even when all the blob tables exist. With only
    // document_blob present, just hasDocumentBlob is set, and with the third argument false and
    // nothing given, neither flag is set.
    DocumentLayout l = DetectDocumentLayout({"id", "Document_Data"}, tables, true);
    EXPECT_FALSE(l.hasDocumentBlob);
    EXPECT_FALSE(l.hasDocumentBlob1);
    l = DetectDocumentLayout({"id"}, {"document", "document_blob"}, true);
    EXPECT_TRUE(l.hasDocumentBlob);
    EXPECT_FALSE(l.hasDocumentBlob1);
    l = DetectDocumentLayout({}, {}, false);
    EXPECT_FALSE(l.hasDocumentBlob);
}

TEST_F(CompanyConnectionTest, RefusedConnectAsksThenReports) {
    UseCompany();
    // The wrong password makes the connection fail. Answering "No" leaves connectionState at -1
    // and shows the message "Cannot connect to <host>".
    Work().ServerPassword = "wrong";
    dialogs_.QueueAnswer(false);
    EXPECT_FALSE(ConnectCompany());
    EXPECT_EQ(CompanyLink().connectionState, -1);
    ASSERT_EQ(dialogs_.messages().size(), 1u);
    EXPECT_EQ(dialogs_.messages()[0].text, "Cannot connect to " + SandboxHost());

    // "Yes" ends the program at once: the program entry ends it with code 1.
    dialogs_.QueueAnswer(true);
    try {
        ConnectCompany();
        ADD_FAILURE() << "the program was not ended";
    } catch (const ProgramEnd& end) {
        EXPECT_EQ(end.code, 1);
    }
    EXPECT_TRUE(Aborting());
    SetAborting(false);
}

TEST_F(CompanyConnectionTest, AbortingSkipsTheConnect) {
    UseCompany();
    SetAborting(true);
    // When the program is already aborting, no connection is attempted: the state stays 0 rather
    // than -1, and no dialog appears.
    EXPECT_FALSE(ConnectCompany());
    EXPECT_EQ(CompanyLink().connectionState, 0);
    EXPECT_TRUE(dialogs_.shown().empty());
}

}  // namespace
}  // namespace dalmoset::testing
