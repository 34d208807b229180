/*
 * Sets up and tears down the shared sign-in fixture and creates a limited server account. SetUp
 * gives each test its own temporary home, points APPDATA, USERPROFILE and HOME there, and clears
 * the settings, log, work, sign-in and directory state before opening the settings and installing
 * the scripted dialogs. UseDirectory writes to the settings file that is open at that moment, so
 * it must run after SetUp. TearDown frees the connection window and the company connection before
 * it resets the fixture databases.
 */
#include "signin_test_env.h"

#include <unistd.h>

#include "common_services.h"
#include "company_connection.h"
#include "directory.h"
#include "program_log.h"
#include "settings_store.h"
#include "signin_state.h"
#include "work_state.h"

namespace dalmoset::testing {

namespace {
// Each statement gets a fresh connection with the sandbox's own parameters, and that connection is
// closed when the function returns.
void AsRoot(const std::string& sql) {
    db::Connection c;
    c.connect(SandboxParams());
    c.execute(sql);
}
}  // namespace

LimitedAccount::LimitedAccount(const std::string& database, const std::string& grants)
    : name_("signin_limited_" + std::to_string(::getpid())), password_("Lim1ted-pw") {
    // Dropping the account first keeps CREATE USER from failing on an account of the same name
    // left over from an earlier run.
    AsRoot("DROP USER IF EXISTS " + Account());
    AsRoot("CREATE USER " + Account() + " IDENTIFIED BY '" + password_ + "'");
    AsRoot("GRANT " + grants + " ON " + db::Connection::quoteIdentifier(database) + ".* TO " + Account());
}

LimitedAccount::~LimitedAccount() {
    // Any error from the drop is swallowed, because an exception that leaves a destructor would
    // end the program.
    try {
        AsRoot("DROP USER IF EXISTS " + Account());
    } catch (...) {}
}

void SignInTest::SetUp() {
    home_ = std::make_unique<QTemporaryDir>();
    ASSERT_TRUE(home_->isValid());
    const QByteArray home = home_->path().toUtf8();
    qputenv("APPDATA", home + "/appdata");
    qputenv("USERPROFILE", home);
    qputenv("HOME", home);
    qputenv("COMPUTERNAME", "KONTOR-PC");
    ResetSettingsForTests();
    ResetLogForTests();
    ResetWorkState();
    ResetSignInState();
    ResetDirectoryForTests();
    SetSignInArguments({"dalmoset-backup"});
    SetLogToFile(true);
    OpenSettings();
    PrepareCompanyConnection();
    scoped_ = std::make_unique<ScopedDialogs>(dialogs_);
}

void SignInTest::TearDown() {
    FreeConnectionWindow();
    ReleaseCompanyConnection();
    ResetDirectoryForTests();
    scoped_.reset();
    company_.reset();
    directory_.reset();
}

void SignInTest::UseDirectory() {
    directory_ = std::make_unique<FixtureDatabase>("signin_dir", std::vector<std::string>{"directory.sql"});
    const db::ConnectParams p = SandboxParams();
    WriteString("SQLUNIT_server", SandboxHost());
    WriteString("SQLUNIT_username", p.user);
    WriteString("SQLUNIT_password", p.password);
    WriteString("SQLUNIT_database", directory_->name());
    // The directory is reached over verified TLS only: the sandbox's own CA vouches for it.
    WriteString("Directory_SSL_CA", p.tlsCaFile);
}

void SignInTest::UseCompany() {
    company_ = std::make_unique<FixtureDatabase>("signin_co", std::vector<std::string>{"company_users.sql"});
    const db::ConnectParams p = SandboxParams();
    WorkState& w = Work();
    w.ServerHost = SandboxHost();
    w.ServerUser = p.user;
    w.ServerPassword = p.password;
    w.ServerDatabase = company_->name();
}

}  // namespace dalmoset::testing
