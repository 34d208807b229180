// A server on this machine reached by its Unix socket, by the program itself run as an
// administrator or a scheduler runs it: the sign-in remembered by `login --socket`, the backup and
// the restore it leads to, a restore onto the socket given on its command line, and a socket that
// is not there. The account used exists for 'localhost' only, which the server grants to socket
// sessions alone (the sandbox resolves no names): a run that went by TCP would be refused.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QString>
#include <QStringList>

#include <cstdlib>
#include <string>
#include <vector>

#include "company_database.h"
#include "exit_codes.h"
#include "program_home.h"
#include "sandbox_env.h"
#include "test_application.h"

namespace dalmoset {
namespace {

using testing::ProgramOutcome;

QCoreApplication& App() { return dalmoset::testing::TestApplication<QCoreApplication>("local_socket_test"); }

std::string SandboxSocket() {
    const char* socket = std::getenv("DALMOSET_DB_SOCKET");
    if (!socket || !*socket) throw std::runtime_error("DALMOSET_DB_SOCKET is not set: run scripts/sandbox.sh env");
    return socket;
}

class LocalSocket : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        socket = SandboxSocket();
        sqlFolder = home.Folder("sql");
        home.SetWorkingDirectory(home.Folder("work"));
        admin.connect(company.params());
        admin.execute("CREATE TABLE kunde (id INT PRIMARY KEY, name VARCHAR(20)) ENGINE=InnoDB");
        admin.execute("INSERT INTO kunde VALUES (1, 'a'), (2, 'b'), (3, 'c')");
        account = "sock_" + std::to_string(::getpid());
        quotedAccount = admin.quoteString(account) + "@'localhost'";
        admin.execute("DROP USER IF EXISTS " + quotedAccount);
        admin.execute("CREATE USER " + quotedAccount + " IDENTIFIED BY " + admin.quoteString(password));
        admin.execute("GRANT ALL ON " + db::Connection::quoteIdentifier(company.name()) + ".* TO " + quotedAccount);
        admin.execute("UPDATE users SET username = " + admin.quoteString(account));
    }

    void TearDown() override {
        for (const std::string& name : dropDatabases)
            admin.execute("DROP DATABASE IF EXISTS " + db::Connection::quoteIdentifier(name));
        admin.execute("DROP USER IF EXISTS " + quotedAccount);
    }

    ProgramOutcome Run(const std::vector<std::string>& args, const std::string& input = std::string()) {
        QStringList list;
        for (const std::string& a : args) list << QString::fromStdString(a);
        return home.Run(list, input);
    }

    testing::CompanyDatabase company{"socket"};
    db::Connection admin;
    testing::ProgramHome home;
    std::string socket, sqlFolder, account, quotedAccount;
    const std::string password = "Sock-1234";
    std::vector<std::string> dropDatabases;
};

TEST_F(LocalSocket, SignInBackupAndRestoreGoThroughTheSocket) {
    // The account is for socket sessions only: by TCP the server refuses it.
    ProgramOutcome o =
        Run({"login", "--server", company.Server(), "--database", company.name(), "--user", account}, password + "\n");
    EXPECT_EQ(o.code, kExitNoConnection) << o.err;
    EXPECT_NE(o.err.find("Access denied for user '" + account + "'@'127.0.0.1'"), std::string::npos) << o.err;

    o = Run({"login", "--socket", socket, "--database", company.name(), "--user", account, "--sql-folder", sqlFolder,
             "--all-tables"},
            password + "\n");
    ASSERT_EQ(o.code, 0) << o.err;
    EXPECT_NE(o.out.find("on localhost by the socket " + socket), std::string::npos) << o.out;

    o = Run({"auto"});
    ASSERT_EQ(o.code, kExitOk) << o.out << o.err;
    ASSERT_TRUE(QFile::exists(QString::fromStdString(sqlFolder + "kunde.sql")));

    // The remembered sign-in brings the rows back over the same socket.
    admin.execute("DELETE FROM kunde WHERE id > 1");
    o = Run({"restore"});
    ASSERT_EQ(o.code, kExitOk) << o.out << o.err;
    EXPECT_EQ(admin.queryValue("SELECT GROUP_CONCAT(name ORDER BY id) FROM kunde"), "a,b,c");

    // A restore onto the socket given on the command line, into a database it makes: no settings.
    const std::string copy = "sockcopy_" + std::to_string(::getpid());
    dropDatabases.push_back(copy);
    admin.execute("GRANT ALL ON " + db::Connection::quoteIdentifier(copy) + ".* TO " + quotedAccount);
    o = Run({"restore", "--socket", socket, "--user", account, "--into", copy, "--sql-folder", sqlFolder},
            password + "\n");
    ASSERT_EQ(o.code, kExitOk) << o.out << o.err;
    EXPECT_EQ(admin.queryValue("SELECT GROUP_CONCAT(name ORDER BY id) FROM " + db::Connection::quoteIdentifier(copy) +
                               ".kunde"),
              "a,b,c");
}

TEST_F(LocalSocket, ASocketThatIsNotThereIsNoConnectionAndSaysWhere) {
    const std::string missing = home.Root() + "/no-server.sock";
    ProgramOutcome o =
        Run({"login", "--socket", missing, "--database", company.name(), "--user", account}, password + "\n");
    EXPECT_EQ(o.code, kExitNoConnection) << o.err;
    EXPECT_NE(o.err.find("through the socket " + missing + ": No such file or directory"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("nothing was written"), std::string::npos) << o.err;

    o = Run({"restore", "--server", "localhost", "--socket", missing, "--user", account, "--into", company.name(),
             "--sql-folder", sqlFolder},
            password + "\n");
    EXPECT_EQ(o.code, kExitNoConnection) << o.out << o.err;
    EXPECT_NE(o.err.find("through the socket " + missing), std::string::npos) << o.err;

    // Remembered in the per-login file: the scheduled run says the same.
    testing::RememberSignIn(home.Etc(), "localhost", company.name(), account, password,
                            "ServerSocket=" + missing + "\nSQLBackupFolder=" + sqlFolder + "\n");
    o = Run({"auto"});
    EXPECT_EQ(o.code, kExitNoConnection) << o.out << o.err;
    EXPECT_NE(o.err.find("through the socket " + missing), std::string::npos) << o.err;

    // A socket is for the server on this machine only.
    o = Run({"login", "--server", "db.example.com", "--socket", socket, "--database", "x", "--user", "y"});
    EXPECT_EQ(o.code, kUsageError) << o.err;
    EXPECT_NE(o.err.find("--server must be localhost"), std::string::npos) << o.err;
}

}  // namespace
}  // namespace dalmoset
