// The sandbox server killed as a crash would kill it, and started again, while the program restores
// a file on its own: the file fails with the lost connection, keeps none of its rows, and the run
// says so and ends with a failure code. The server is up again when each case ends.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "backup_file_text.h"
#include "company_database.h"
#include "mysql_dump.h"
#include "program_home.h"
#include "test_application.h"

using namespace dalmoset;

namespace {

QCoreApplication& App() { return dalmoset::testing::TestApplication<QCoreApplication>("server_restart_test"); }

bool Answers() {
    try {
        db::Connection c;
        c.connect(dalmoset::testing::SandboxParams());
        return c.queryValue("SELECT 1") == "1";
    } catch (const std::exception&) {
        return false;
    }
}

// The server the tests talk to, by the pid file it names, and the command line it was started
// with: stopped by a signal and started again the same way (the same port, socket and data).
class SandboxServer {
public:
    SandboxServer() {
        db::Connection c;
        c.connect(dalmoset::testing::SandboxParams());
        std::ifstream pidFile(c.queryValue("SELECT @@pid_file"));
        pidFile >> pid_;
        std::ifstream cmdline("/proc/" + std::to_string(pid_) + "/cmdline", std::ios::binary);
        std::string arg;
        while (std::getline(cmdline, arg, '\0')) args_.push_back(arg);
        const std::string port = "--port=" + std::to_string(dalmoset::testing::SandboxParams().port);
        bool samePort = false;
        for (const std::string& a : args_) samePort = samePort || a == port;
        if (pid_ <= 0 || args_.empty() || !samePort)
            throw std::runtime_error("the sandbox server's process is not on this machine");
    }
    SandboxServer(const SandboxServer&) = delete;
    SandboxServer& operator=(const SandboxServer&) = delete;
    // Whatever happened in between, the server is left running.
    ~SandboxServer() {
        if (!Answers() && ::kill(pid_, 0) != 0) Start();
    }

    // SIGKILL as a crash, SIGTERM as a shutdown. Returns once the new server answers; false when
    // the old one did not end within half a minute (a second server would find its files taken)
    // or the new one did not answer within another minute.
    bool StopAndStart(int signal) {
        if (::kill(pid_, signal) != 0) return false;
        for (int i = 0; i < 600 && ::kill(pid_, 0) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return ::kill(pid_, 0) != 0 && Start();
    }

private:
    // Detached from the test (its own session, standard streams on /dev/null, no descriptor of
    // ours), so that nothing waits for it when the test ends.
    bool Start() {
        std::vector<char*> argv;
        for (std::string& a : args_) argv.push_back(a.data());
        argv.push_back(nullptr);
        const pid_t child = ::fork();
        if (child == 0) {
            ::setsid();
            if (::fork() != 0) ::_exit(0);
            const int null = ::open("/dev/null", O_RDWR);
            for (int fd = 0; fd < 3; ++fd) ::dup2(null, fd);
            ::close_range(3, ~0U, 0);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        if (child < 0) return false;
        ::waitpid(child, nullptr, 0);
        for (int i = 0; i < 600; ++i) {
            if (Answers()) {
                // The new server wrote its own pid file.
                db::Connection c;
                c.connect(dalmoset::testing::SandboxParams());
                std::ifstream(c.queryValue("SELECT @@pid_file")) >> pid_;
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    pid_t pid_ = 0;
    std::vector<std::string> args_;
};

using Outcome = dalmoset::testing::ProgramOutcome;

class ServerRestart : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        sqlFolder = home.Folder("sql");
        db::Connection c;
        c.connect(company.params());
        c.execute("CREATE TABLE kunde (id INT PRIMARY KEY, name VARCHAR(20))");
        c.execute("INSERT INTO kunde VALUES (1, 'a'), (2, 'b')");
        // A row another session holds: a file that inserts it waits there until the server goes.
        c.execute("CREATE TABLE gate (id INT PRIMARY KEY) ENGINE=InnoDB");
        sqlscript::MySQLDump dump(&c);
        dump.SetTableNames({"kunde"});
        dump.BackupToFile(sqlFolder + "kunde.sql");
        UseConnections(1);
        home.SetWorkingDirectory(home.Root());
    }

    void UseConnections(int connections) {
        dalmoset::testing::RememberSignIn(
            home.Etc(), company.Server(), company.name(), company.params().user, company.params().password,
            "SQLBackupFolder=" + sqlFolder + "\nSQL_Threads=" + std::to_string(connections) + "\n");
    }

    void Write(const std::string& name, const std::string& body) {
        std::ofstream(sqlFolder + name, std::ios::binary) << dalmoset::testing::BackupFileText(body);
    }

    // "restore" with the server stopped by signal and started again once sessions statements of
    // the program that begin with waitingFor show in the process list.
    Outcome RestoreWithARestart(const std::string& waitingFor, int sessions = 1, int signal = SIGKILL) {
        std::unique_ptr<QProcess> program = home.Start({"restore"});
        bool restarted = false;
        {
            db::Connection admin;
            admin.connect(company.params());
            for (int i = 0; i < 1200 && program->state() != QProcess::NotRunning; ++i) {
                const std::string waiting = admin.queryValue(
                    "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE INFO LIKE " +
                    admin.quoteString(waitingFor + "%") + " AND DB = " + admin.quoteString(company.name()));
                if (waiting == std::to_string(sessions)) {
                    const auto begun = std::chrono::steady_clock::now();
                    restarted = server.StopAndStart(signal);
                    // The program tries again for about ten seconds before it gives the run up.
                    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - begun;
                    EXPECT_LT(took.count(), 8.0) << "the server was slow to come back: later checks may fail for that";
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
        EXPECT_TRUE(restarted) << "the program never sent " << waitingFor << ", or the server did not come back";
        return dalmoset::testing::ProgramHome::Finish(*program);
    }

    dalmoset::testing::CompanyDatabase company{"restart"};
    SandboxServer server;  // up again before the database is dropped
    dalmoset::testing::ProgramHome home;
    std::string sqlFolder;
};

// The rows of an InnoDB table's file go in one transaction: none of them outlive the crash, the
// file is reported with the lost connection, and once the server is back the next file restores.
// On two connections both files under way are cut, each reported once. A shutdown (which ends the
// waiting statement with its own error first) does the same as a crash.
TEST_F(ServerRestart, TableFilesCutByARestartKeepNoneOfTheirRows) {
    for (const std::string table : {"a_first", "b_second"})
        Write(table + ".sql", "DROP TABLE IF EXISTS " + table + ";\r\nCREATE TABLE " + table +
                                  " (id INT PRIMARY KEY) ENGINE=InnoDB;\r\nINSERT INTO " + table +
                                  " VALUES (1),(2);\r\nINSERT INTO " + table +
                                  " VALUES (3);\r\nINSERT INTO gate VALUES (" + (table == "a_first" ? "1" : "2") +
                                  ");\r\nINSERT INTO " + table + " VALUES (4);\r\n");
    struct Case {
        int connections, signal;
    };
    for (const Case k : {Case{1, SIGKILL}, Case{2, SIGKILL}, Case{1, SIGTERM}}) {
        const int connections = k.connections;
        SCOPED_TRACE(std::to_string(connections) + (k.signal == SIGKILL ? " killed" : " shut down"));
        UseConnections(connections);
        {
            db::Connection c;
            c.connect(company.params());
            c.execute("DELETE FROM kunde");
            c.execute("DELETE FROM gate");
            c.execute("DROP TABLE IF EXISTS a_first, b_second");
        }
        // Another session holds the gate's rows: a file that inserts one waits there.
        db::Connection holder;
        holder.connect(company.params());
        holder.execute("BEGIN");
        holder.execute("INSERT INTO gate VALUES (1), (2)");
        // One connection waits at the first gate with the second file still to come; two wait
        // side by side.
        const Outcome o = RestoreWithARestart("INSERT INTO gate", connections, k.signal);

        EXPECT_NE(o.code, 0) << o.out << o.err;
        const std::string said = o.out + o.err;
        db::Connection after;
        after.connect(company.params());
        for (const std::string table : {"a_first", "b_second"}) {
            const size_t cut =
                said.find("ERROR: " + sqlFolder + table + ".sql:12: The connection to the server was lost");
            if (connections == 2 || table == "a_first") {
                EXPECT_NE(cut, std::string::npos) << table << "\n" << said;
                EXPECT_EQ(after.queryValue("SELECT COUNT(*) FROM " + table), "0") << table;
            } else {
                // On one connection the second file comes after the restart, with the gate open.
                EXPECT_EQ(cut, std::string::npos) << said;
                EXPECT_EQ(after.queryValue("SELECT COUNT(*) FROM " + table), "4") << said;
            }
        }
        EXPECT_EQ(after.queryValue("SELECT COUNT(*) FROM kunde"), "2") << said;
    }
}

// The routines and events files are not one transaction (each CREATE commits): cut by a restart,
// the file is reported with the lost connection and the rest of it is not replayed.
TEST_F(ServerRestart, RoutinesAndEventsFilesCutByARestartAreReported) {
    struct Case {
        std::string file, body, missing;
    } cases[] = {
        {"%routines.sql",
         "CREATE FUNCTION f_one() RETURNS INT RETURN 1;\r\nDO SLEEP(60);\r\n"
         "CREATE FUNCTION f_two() RETURNS INT RETURN 2;\r\n",
         "SELECT COUNT(*) FROM information_schema.ROUTINES WHERE ROUTINE_SCHEMA = DATABASE() AND "
         "ROUTINE_NAME = 'f_two'"},
        {"%events.sql",
         "CREATE EVENT e_one ON SCHEDULE EVERY 1 DAY DISABLE DO SELECT 1;\r\nDO SLEEP(60);\r\n"
         "CREATE EVENT e_two ON SCHEDULE EVERY 1 DAY DISABLE DO SELECT 2;\r\n",
         "SELECT COUNT(*) FROM information_schema.EVENTS WHERE EVENT_SCHEMA = DATABASE() AND EVENT_NAME = 'e_two'"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.file);
        for (const Case& other : cases) std::remove((sqlFolder + other.file).c_str());
        Write(k.file, k.body);

        const Outcome o = RestoreWithARestart("DO SLEEP(60)");

        EXPECT_NE(o.code, 0) << o.out << o.err;
        const std::string said = o.out + o.err;
        EXPECT_NE(said.find("ERROR: " + sqlFolder + k.file + ":9: The connection to the server was lost"),
                  std::string::npos)
            << said;
        db::Connection c;
        c.connect(company.params());
        EXPECT_EQ(c.queryValue(k.missing), "0");
    }
}

}  // namespace
