// A server on this machine reached by its Unix socket, by the program itself run as an
// administrator or a scheduler runs it: the sign-in remembered by `login --socket`, the backup and
// the restore it leads to, a restore onto the socket given on its command line, and a socket that
// is not there. The account used exists for 'localhost' only, which the server grants to socket
// sessions alone (the sandbox resolves no names): a run that went by TCP would be refused.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "common_services.h"
#include "company_database.h"
#include "exit_codes.h"
#include "ini_file.h"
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

    // ~/.my.cnf of the home, owner-only as an administrator keeps it.
    std::string WriteMyCnf(const std::string& text, mode_t mode = 0600) {
        const std::string path = home.Root() + "/.my.cnf";
        std::ofstream(path) << text;
        ::chmod(path.c_str(), mode);
        return path;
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

// The account, its password and the socket only in ~/.my.cnf, as for the stock tools: `login`
// asks for no password and stores none, and the backup signs in through the socket (the account
// exists for 'localhost' only).
TEST_F(LocalSocket, SignedInThroughTheOptionFilesAlone) {
    WriteMyCnf("[client]\nuser=" + account + "\npassword=\"" + password + "\"\nsocket=" + socket +
               "\n\n[dalmoset-backup]\ndatabase=" + company.name() + "\n");
    ProgramOutcome o = Run({"login", "--sql-folder=" + sqlFolder, "--all-tables"});
    ASSERT_EQ(o.code, 0) << o.out << o.err;
    EXPECT_EQ(o.err.find("Password for"), std::string::npos) << o.err;
    const IniFile main(home.Etc() + "pelkmar.ini");
    EXPECT_EQ(Descramble(main.ReadString("FIRMA_SQL", "Password")), "");
    EXPECT_EQ(main.ReadString("FIRMA_SQL", "Servername"), "localhost");

    o = Run({"auto"});
    ASSERT_EQ(o.code, kExitOk) << o.out << o.err;
    EXPECT_TRUE(QFile::exists(QString::fromStdString(sqlFolder + "kunde.sql")));

    // A dry run lists what it would replay where, and changes nothing: no rows back, no database made.
    admin.execute("DELETE FROM kunde WHERE id > 1");
    const std::string usersBefore =
        admin.queryValue("SELECT GROUP_CONCAT(CONCAT_WS(',', id, logoncount, checked)) FROM users");
    o = Run({"restore", "--dry-run"});
    EXPECT_EQ(o.code, kExitOk) << o.out << o.err;
    EXPECT_NE(o.out.find("would replay " + sqlFolder + "kunde.sql into " + company.name()), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("nothing was changed"), std::string::npos) << o.out;
    EXPECT_EQ(admin.queryValue("SELECT COUNT(*) FROM kunde"), "1");
    EXPECT_EQ(admin.queryValue("SELECT GROUP_CONCAT(CONCAT_WS(',', id, logoncount, checked)) FROM users"), usersBefore)
        << "the dry run recorded its sign-in";
    const std::string never = "sockdry_" + std::to_string(::getpid());
    dropDatabases.push_back(never);
    admin.execute("GRANT ALL ON " + db::Connection::quoteIdentifier(never) + ".* TO " + quotedAccount);
    o = Run({"restore", "--dry-run", "--into", never});
    EXPECT_EQ(o.code, kExitOk) << o.out << o.err;
    EXPECT_NE(o.out.find("does not exist on localhost: a restore would make it"), std::string::npos) << o.out;
    EXPECT_EQ(admin.queryValue("SELECT COUNT(*) FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = " +
                               admin.quoteString(never)),
              "0");
    EXPECT_EQ(QDir(QString::fromStdString(sqlFolder)).entryList(QDir::Files).filter(".lock").size(), 0);

    // The command line comes first: a restore given its account takes the password and socket
    // of the files, and asks for none.
    const std::string copy = "sockopt_" + std::to_string(::getpid());
    dropDatabases.push_back(copy);
    admin.execute("GRANT ALL ON " + db::Connection::quoteIdentifier(copy) + ".* TO " + quotedAccount);
    o = Run({"restore", "--server=localhost", "--user", account, "--into", copy, "--sql-folder", sqlFolder});
    ASSERT_EQ(o.code, kExitOk) << o.out << o.err;
    EXPECT_EQ(admin.queryValue("SELECT COUNT(*) FROM " + db::Connection::quoteIdentifier(copy) + ".kunde"), "3");

    // --no-defaults: no password anywhere, so no sign-in; --defaults-file: that file alone.
    o = Run({"auto", "--no-defaults"});
    EXPECT_EQ(o.code, kExitNoConnection) << o.out << o.err;
    const std::string wrong = home.Root() + "/wrong.cnf";
    std::ofstream(wrong) << "[client]\npassword=wrong\nsocket=" << socket << "\n";
    o = Run({"auto", "--defaults-file", wrong});
    EXPECT_EQ(o.code, kExitNoConnection) << o.out << o.err;
    EXPECT_NE(o.err.find("Access denied for user '" + account + "'@'localhost'"), std::string::npos) << o.err;
    o = Run({"auto", "--defaults-extra-file=" + home.Root() + "/typo.cnf"});
    EXPECT_EQ(o.code, kUsageError) << o.out << o.err;
    EXPECT_NE(o.err.find("typo.cnf cannot be read"), std::string::npos) << o.err;

    // A ~/.my.cnf that anyone may write is ignored, and said so.
    WriteMyCnf("[client]\nuser=" + account + "\npassword=\"" + password + "\"\nsocket=" + socket + "\n", 0666);
    o = Run({"auto"});
    EXPECT_EQ(o.code, kExitNoConnection) << o.out << o.err;
    EXPECT_NE(o.err.find("writable by everyone"), std::string::npos) << o.err;
}

// Debian's administrator: the server's account of the same name as the system user, signed in
// by the socket with no password at all (unix_socket authentication).
TEST_F(LocalSocket, PasswordlessAccountOfTheSystemUserBySocket) {
    const passwd* pw = getpwuid(getuid());
    ASSERT_NE(pw, nullptr);
    const std::string me = pw->pw_name;
    const std::string quotedMe = admin.quoteString(me) + "@'localhost'";
    const bool existed = admin.queryValue("SELECT COUNT(*) FROM mysql.user WHERE user = " + admin.quoteString(me) +
                                          " AND host = 'localhost'") != "0";
    const std::string before = existed ? admin.queryValue("SHOW CREATE USER " + quotedMe) : std::string();
    // As Debian sets up root: the socket lets the system user in; a password (when there is one) still works.
    if (existed)
        admin.execute("ALTER USER " + quotedMe +
                      " IDENTIFIED VIA unix_socket OR mysql_native_password USING PASSWORD(" +
                      admin.quoteString(testing::SandboxParams().password) + ")");
    else admin.execute("CREATE USER " + quotedMe + " IDENTIFIED VIA unix_socket");
    struct Back {
        db::Connection& admin;
        std::string quotedMe, before;
        ~Back() {
            if (before.empty()) admin.execute("DROP USER IF EXISTS " + quotedMe);
            else admin.execute(before.replace(0, std::string("CREATE USER").size(), "ALTER USER"));
        }
    } back{admin, quotedMe, before};
    admin.execute("GRANT ALL ON " + db::Connection::quoteIdentifier(company.name()) + ".* TO " + quotedMe);
    admin.execute("UPDATE users SET username = " + admin.quoteString(me));

    WriteMyCnf("[client]\nuser=" + me + "\nsocket=" + socket + "\n");
    ProgramOutcome o = Run({"login", "--database", company.name(), "--sql-folder", sqlFolder}, "\n");
    ASSERT_EQ(o.code, 0) << o.out << o.err;
    o = Run({"auto"});
    ASSERT_EQ(o.code, kExitOk) << o.out << o.err;
    EXPECT_TRUE(QFile::exists(QString::fromStdString(sqlFolder + "kunde.sql")));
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
