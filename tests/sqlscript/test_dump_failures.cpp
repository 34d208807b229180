// Failures reach the caller with the table's name and the server's or system's message; a file
// keeps its previous contents, a stream what was written (without the closing lines).
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <streambuf>
#include <string>
#include <vector>

#include "dump_buffer.h"
#include "test_dump_util.h"

using namespace dumptest;
using namespace dalmoset::sqlscript;
using dalmoset::db::DbError;
using dalmoset::testing::ScratchDatabase;

namespace {

constexpr const char* kClosingLine = "/*!40101 SET SQL_MODE=@OLD_SQL_MODE */;";

TEST(DumpFailures, NoConnection) {
    MySQLDump dump;
    std::string path = TempPath("noconn.sql");
    try {
        dump.BackupToFile(path);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Connection is not defined");
    }
    std::ostringstream out;
    EXPECT_THROW(dump.BackupToStream(out), std::runtime_error);
    EXPECT_THROW(dump.Backup(), std::runtime_error);
}

TEST(DumpFailures, PathThatCannotBeCreatedIsNamed) {
    ScratchDatabase db("dump_fail_path");
    Connection c;
    c.connect(db.params());
    MySQLDump dump(&c);
    std::string path = "/nonexistent-folder-dalmoset/t.sql";
    try {
        dump.BackupToFile(path);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("No such file or directory"), std::string::npos) << e.what();
    }
}

// A closed connection is opened for the write and closed again.
TEST(DumpFailures, ClosedConnectionIsOpenedAndClosedAgain) {
    ScratchDatabase db("dump_closed");
    Connection c;
    c.connect(db.params());
    c.execute("CREATE TABLE t (id INT)");
    c.execute("INSERT INTO t VALUES (1)");
    c.disconnect();
    MySQLDump dump(&c);
    ProgramOptions(dump);
    dump.SetTableNamesText("t");
    dump.Backup();
    EXPECT_FALSE(c.connected());
    EXPECT_NE(std::find(dump.Lines().begin(), dump.Lines().end(), " (1);"), dump.Lines().end());
}

// A folder whose disk is full after 64 KiB: a tmpfs of that size where it can be mounted (as
// root, as in CI), otherwise a file size limit of the process while the write runs.
class FullDiskFolder {
public:
    FullDiskFolder() {
        char name[] = "/tmp/dalmoset_full_XXXXXX";
        path_ = mkdtemp(name);
        mounted_ = ::mount("tmpfs", path_.c_str(), "tmpfs", 0, "size=64k,mode=0700") == 0;
    }
    ~FullDiskFolder() {
        if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
        ::rmdir(path_.c_str());
    }
    const std::string& path() const { return path_; }
    // Runs the write with the disk full.
    template <class F>
    void Full(F&& write) {
        if (mounted_) return write();
        rlimit old{};
        ::getrlimit(RLIMIT_FSIZE, &old);
        rlimit small = old;
        small.rlim_cur = 64 * 1024;
        auto previous = std::signal(SIGXFSZ, SIG_IGN);
        ::setrlimit(RLIMIT_FSIZE, &small);
        try {
            write();
        } catch (...) {
            ::setrlimit(RLIMIT_FSIZE, &old);
            std::signal(SIGXFSZ, previous);
            throw;
        }
        ::setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, previous);
    }

private:
    std::string path_;
    bool mounted_ = false;
};

std::vector<std::string> FolderEntries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Whatever makes a table fail, its file keeps the previous backup byte for byte (or stays
// absent), and no temporary file is left in the folder. A DROP without its CREATE never reaches
// a file: the structure is read first.
TEST(DumpFailures, AFailedTableKeepsThePreviousFileAndLeavesNothingBehind) {
    ScratchDatabase db("dump_fail_keep");
    Connection root;
    root.connect(db.params());
    root.execute("CREATE TABLE a (id INT)");
    root.execute("INSERT INTO a VALUES (1),(2)");
    root.execute("CREATE TABLE b (id INT)");
    root.execute("CREATE TABLE secret (id INT PRIMARY KEY, pub VARCHAR(10), priv VARCHAR(10))");
    root.execute("CREATE TABLE big (id INT PRIMARY KEY, v VARCHAR(200))");
    root.execute("INSERT INTO big SELECT seq, REPEAT('x', 200) FROM seq_1_to_5000");
    // A user who may read some of secret's columns only.
    const std::string user = "dump_limited_" + std::to_string(getpid());
    root.execute("CREATE OR REPLACE USER '" + user + "'@'%' IDENTIFIED BY 'pw'");
    root.execute("GRANT SELECT (id, pub) ON " + db.name() + ".secret TO '" + user + "'@'%'");
    auto limitedParams = db.params();
    limitedParams.user = user;
    limitedParams.password = "pw";

    const std::string old = "-- the previous backup\r\nINSERT INTO a VALUES (7);\r\n";
    struct Case {
        const char* what;
        std::string tables;
        bool limited = false;  // as the user with column rights only
        bool dropB = false;    // b is dropped while a is written
        bool fullDisk = false;
        bool oldFile = true;
        std::vector<std::string> messages;  // the error holds one of them
    };
    const Case cases[] = {
        {"missing table", "no_such_table", false, false, false, true, {"Table no_such_table: "}},
        {"no rights to the columns, old file", "secret", true, false, false, true, {"denied"}},
        {"no rights to the columns, no file", "secret", true, false, false, false, {"denied"}},
        {"table dropped during the write", "a;b", false, true, false, true, {"Table b: "}},
        // A tmpfs says the first, the size limit of a process without root the second.
        {"full disk", "big", false, false, true, true, {"No space left on device", "File too large"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FullDiskFolder full;
        std::string folder = c.fullDisk ? full.path() : TempPath(std::string("keep_") + std::to_string(&c - cases));
        if (!c.fullDisk) std::filesystem::create_directories(folder);
        const std::string path = folder + "/t.sql";
        if (c.oldFile) WriteFile(path, old);

        Connection conn, other;
        conn.connect(c.limited ? limitedParams : db.params());
        other.connect(db.params());
        MySQLDump dump(&conn);
        ProgramOptions(dump);
        dump.SetTableNamesText(c.tables);
        if (c.dropB)
            dump.SetOnProgress([&](const std::string& name, int, int, int) {
                if (name == "a") other.execute("DROP TABLE b");
            });
        std::string error;
        auto write = [&] {
            try {
                dump.BackupToFile(path);
            } catch (const std::exception& e) {
                error = e.what();
            }
        };
        if (c.fullDisk) full.Full(write);
        else write();
        EXPECT_FALSE(error.empty()) << "no error";
        EXPECT_TRUE(std::any_of(c.messages.begin(), c.messages.end(), [&](const std::string& m) {
            return error.find(m) != std::string::npos;
        })) << error;
        if (c.oldFile) {
            EXPECT_EQ(ReadFile(path), old);
            EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{"t.sql"});
        } else {
            EXPECT_TRUE(FolderEntries(folder).empty());
        }
        if (c.dropB) root.execute("CREATE TABLE b (id INT)");
        std::filesystem::remove_all(c.fullDisk ? full.path() + "/t.sql" : folder);
    }
    // A device is not replaced (nor written to).
    {
        MySQLDump dump(&root);
        ProgramOptions(dump);
        dump.SetTableNamesText("a");
        try {
            dump.BackupToFile("/dev/full");
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("not a regular file"), std::string::npos) << e.what();
        }
        struct stat st {};
        ASSERT_EQ(::stat("/dev/full", &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode));
    }
    // Into a stream, which keeps what was written: no DROP line without its CREATE.
    {
        Connection limited;
        limited.connect(limitedParams);
        MySQLDump dump(&limited);
        ProgramOptions(dump);
        dump.SetTableNamesText("secret");
        std::ostringstream out;
        EXPECT_THROW(dump.BackupToStream(out), DbError);
        EXPECT_EQ(out.str().find("DROP TABLE"), std::string::npos) << out.str();
    }
    root.execute("DROP USER '" + user + "'@'%'");
}

// A link in the backup folder is replaced by the new file; what it pointed to is left alone.
// New files are for their owner only.
TEST(DumpFailures, ALinkIsReplacedNotWrittenThroughAndTheFileIsOwnerOnly) {
    ScratchDatabase db("dump_link");
    Connection c;
    c.connect(db.params());
    c.execute("CREATE TABLE t (id INT)");
    c.execute("INSERT INTO t VALUES (42)");
    const std::string folder = TempPath("link");
    std::filesystem::create_directories(folder);
    const std::string target = TempPath("link_target.txt");
    WriteFile(target, "not a backup");
    std::filesystem::create_symlink(target, folder + "/t.sql");

    MySQLDump dump(&c);
    ProgramOptions(dump);
    dump.SetTableNamesText("t");
    dump.BackupToFile(folder + "/t.sql");

    EXPECT_EQ(ReadFile(target), "not a backup");
    EXPECT_FALSE(std::filesystem::is_symlink(folder + "/t.sql"));
    EXPECT_NE(ReadFile(folder + "/t.sql").find(" (42);\r\n"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(::stat((folder + "/t.sql").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{"t.sql"});
    std::filesystem::remove_all(folder);
    std::remove(target.c_str());
}

// A stream that kills the writer's connection from a second connection on its first write,
// i.e. in the middle of the rows (the writer flushes 1 MiB blocks).
class KillingBuf : public std::stringbuf {
public:
    KillingBuf(Connection& killer, unsigned long victim) : killer_(killer), victim_(victim) {}

protected:
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        if (!done_) {
            done_ = true;
            killer_.execute("KILL CONNECTION " + std::to_string(victim_));
        }
        return std::stringbuf::xsputn(s, n);
    }

private:
    Connection& killer_;
    unsigned long victim_;
    bool done_ = false;
};

TEST(DumpFailures, ConnectionKilledDuringTheRows) {
    ScratchDatabase db("dump_fail_kill");
    Connection c, other;
    c.connect(db.params());
    other.connect(db.params());
    c.execute("CREATE TABLE big (id INT PRIMARY KEY, v VARCHAR(200))");
    c.execute("INSERT INTO big SELECT seq, REPEAT('x', 200) FROM seq_1_to_400000");

    MySQLDump dump(&c);
    ProgramOptions(dump);
    dump.SetTableNamesText("big");
    KillingBuf buf(other, c.threadId());
    std::ostream out(&buf);
    try {
        dump.BackupToStream(out);
        FAIL() << "no error after the connection was killed";
    } catch (const DbError& e) {
        std::string msg = e.what();
        EXPECT_EQ(msg.rfind("Table big: ", 0), 0u) << msg;
    }
    // The kill comes with the writer's first full block of rows: that block stays (with what
    // arrived after it), and there is no closing line.
    std::string written = buf.str();
    EXPECT_GE(written.size(), DumpBuffer::kDefaultCapacity);
    EXPECT_EQ(written.find(kClosingLine), std::string::npos);
}

}  // namespace
