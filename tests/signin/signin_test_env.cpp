#include "signin_test_env.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "common_services.h"
#include "company_connection.h"
#include "directory.h"
#include "program_log.h"
#include "settings_store.h"
#include "signin_state.h"
#include "work_state.h"

namespace dalmoset::testing {

void RunScript(db::Connection& connection, const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string text = buffer.str();
    std::string statement;
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char ch = text[i];
        if (!quoted && ch == '-' && i + 1 < text.size() && text[i + 1] == '-') {
            while (i < text.size() && text[i] != '\n') ++i;
            continue;
        }
        statement += ch;
        if (ch == '\'') quoted = !quoted;  // '' inside a value toggles twice
        if (!quoted && ch == ';') {
            size_t j = i + 1;
            while (j < text.size() && (text[j] == ' ' || text[j] == '\r')) ++j;
            if (j >= text.size() || text[j] == '\n') {
                statement.pop_back();
                connection.execute(statement);
                statement.clear();
            }
        }
    }
    if (statement.find_first_not_of(" \r\n\t") != std::string::npos) connection.execute(statement);
}

std::string FixturePath(const std::string& name) {
    if (std::getenv("DALMOSET_SOURCE_DIR")) return SourceDir() + "/tests/fixtures/" + name;
    return std::string(SIGNIN_FIXTURE_DIR) + "/" + name;
}

std::string SandboxHost() {
    const db::ConnectParams p = SandboxParams();
    return p.host + ":" + std::to_string(p.port);
}

namespace {
void AsRoot(const std::string& sql) {
    db::Connection c;
    c.connect(SandboxParams());
    c.execute(sql);
}
}  // namespace

LimitedAccount::LimitedAccount(const std::string& database, const std::string& grants)
    : name_("signin_limited_" + std::to_string(::getpid())), password_("Lim1ted-pw") {
    AsRoot("DROP USER IF EXISTS " + Account());
    AsRoot("CREATE USER " + Account() + " IDENTIFIED BY '" + password_ + "'");
    AsRoot("GRANT " + grants + " ON " + db::Connection::quoteIdentifier(database) + ".* TO " + Account());
}

LimitedAccount::~LimitedAccount() {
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
    directory_ = std::make_unique<ScratchDatabase>("signin_dir");
    db::Connection c;
    c.connect(directory_->params());
    RunScript(c, FixturePath("directory.sql"));
    const db::ConnectParams p = SandboxParams();
    WriteString("SQLUNIT_server", SandboxHost());
    WriteString("SQLUNIT_username", p.user);
    WriteString("SQLUNIT_password", p.password);
    WriteString("SQLUNIT_database", directory_->name());
    // The directory is reached over verified TLS only: the sandbox's own CA vouches for it.
    WriteString("Directory_SSL_CA", p.tlsCaFile);
}

void SignInTest::UseCompany() {
    company_ = std::make_unique<ScratchDatabase>("signin_co");
    db::Connection c;
    c.connect(company_->params());
    RunScript(c, FixturePath("company_users.sql"));
    const db::ConnectParams p = SandboxParams();
    WorkState& w = Work();
    w.ServerHost = SandboxHost();
    w.ServerUser = p.user;
    w.ServerPassword = p.password;
    w.ServerDatabase = company_->name();
}

}  // namespace dalmoset::testing
