// The program itself, run unattended against the sandbox with a remembered sign-in that a server
// refuses half-way: it must end through its shut-down stages with the exit code the README gives
// (2: no connection, 3: the user may not go on) and leave its log with the server's reason.
#include <gtest/gtest.h>
#include <QFile>

#include "company_database.h"
#include "program_home.h"
#include "signin_test_env.h"

namespace dalmoset::testing {
namespace {

struct Outcome {
    int exitCode = -1;
    bool crashed = true;
    std::string log;
    std::string errors;
};

Outcome RunUnattended(const std::string& server, const std::string& database, const std::string& user,
                      const std::string& password) {
    ProgramHome home;
    Outcome out;
    // The remembered sign-in by server credentials, in pelkmar.ini of the working folder.
    RememberSignIn(home.Root() + "/", server, database, user, password, "");
    const ProgramOutcome run = home.Run({"auto", "--debug"}, std::string(), 60000);
    out.crashed = run.code < 0;
    out.exitCode = run.code;
    out.errors = run.err;
    QFile log(home.Path() + "/.local/state/dalmoset-backup/dalmoset-backup.log");
    if (log.open(QIODevice::ReadOnly)) out.log = log.readAll().toStdString();
    return out;
}

TEST(UnattendedExit, ARefusedSignInEndsWithItsCodeAndItsLog) {
    const db::ConnectParams root = SandboxParams();
    const std::string server = SandboxHost();

    CompanyDatabase company("signin_exit");
    LimitedAccount readOnly(company.name(), "SELECT");
    {
        db::Connection c;
        c.connect(company.params());
        c.execute("INSERT INTO users (id, activ, username, realname, initials, parameter) VALUES (9, 1, '" +
                  readOnly.name() + "', 'Backup', 'BK', 'system=A;')");
    }
    ScratchDatabase empty("signin_exit_empty");

    struct Case {
        const char* what;
        std::string database, user, password;
        int exitCode;
        std::string serverSays;
    } cases[] = {
        {"no UPDATE on users", company.name(), readOnly.name(), readOnly.password(), 3, "UPDATE command denied"},
        {"users table missing", empty.name(), root.user, root.password, 3, "doesn't exist"},
        {"wrong password", company.name(), root.user, root.password + "-wrong", 2, "Access denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome out = RunUnattended(server, c.database, c.user, c.password);
        EXPECT_FALSE(out.crashed) << out.errors;
        EXPECT_EQ(out.exitCode, c.exitCode) << out.errors;
        EXPECT_NE(out.log.find(c.serverSays), std::string::npos) << "log:\n" << out.log;
        // The shut-down stages ran: the log's last lines are those of the end of the run.
        EXPECT_NE(out.log.find("iConnect: Preparing the connection to the SQL server"), std::string::npos);
        EXPECT_EQ(out.log.find("programmet blir avslutta"), std::string::npos) << "ended from inside the sign-in";
    }
}

}  // namespace
}  // namespace dalmoset::testing
