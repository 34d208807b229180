// MariaDB's option files as the stock client tools read them: which groups count, the last value
// wins, quotes and comments, includes, the files a command line names, and files nobody should
// trust.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "option_files.h"

namespace dalmoset::db {
namespace {

namespace fs = std::filesystem;

class OptionFiles : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("optfiles_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string Write(const std::string& name, const std::string& text, mode_t mode = 0600) {
        const fs::path path = dir / name;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << text;
        ::chmod(path.c_str(), mode);
        return path.string();
    }

    ClientOptions Read(const std::string& path) {
        ClientOptions options;
        ReadOptionFile(path, ProgramOptionGroups(), options);
        return options;
    }

    fs::path dir;
};

TEST_F(OptionFiles, ValuesAsTheStockToolsReadThem) {
    struct Case {
        std::string text;
        std::string password;  // what the [client] password becomes; "-" for none
    } cases[] = {
        {"[client]\npassword=plain\n", "plain"},
        {"[client]\npassword = spaced  \n", "spaced"},
        {"[client]\npassword=\"quoted # not a comment\" # a comment\n", "quoted # not a comment"},
        {"[client]\npassword='single'\n", "single"},
        {"[client]\npassword=cut#here\n", "cut"},
        {"[client]\npassword=\"tab\\there\\\\\"\n", "tab\there\\"},
        // Quotes come off only around the whole value; an unknown escape keeps its backslash.
        {"[client]\npassword=\"unterminated\n", "\"unterminated"},
        {"[client]\npassword=\"a\" b\n", "\"a\" b"},
        {"[client]\npassword=a\\qb\n", "a\\qb"},
        {"[client]\npassword=\n", ""},
        {"[client]\npassword\n", "-"},  // asks the stock tools to prompt: nothing to use here
        {"[mysqld]\npassword=server\n", "-"},
        {"[client]\n# password=commented\n; password=too\n", "-"},
        {"[CLIENT]\npassword=any case\n", "any case"},
        {"[client]\npassword=first\n[dalmoset-backup]\npassword=ours\n", "ours"},
        {"[dalmoset-backup]\npassword=ours\n[client]\npassword=last\n", "last"},  // the last one wins
        {"[client-server]\npassword=a\n[client-mariadb]\npassword=b\n", "b"},
        {"[client]\nloose-password=loose\n", "loose"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const ClientOptions o = Read(Write("case" + std::to_string(n++) + ".cnf", c.text));
        if (c.password == "-") EXPECT_FALSE(o.password) << c.text;
        else EXPECT_EQ(o.password.value_or("(none)"), c.password) << c.text;
    }

    const ClientOptions all = Read(Write("all.cnf",
                                         "[client]\nhost=db.example.com\nport=3307\nuser=backup\n"
                                         "socket=/run/x.sock\n[dalmoset_backup]\n[dalmoset-backup]\ndatabase=co\n"));
    EXPECT_EQ(all.host.value_or(""), "db.example.com");
    EXPECT_EQ(all.port.value_or(0), 3307u);
    EXPECT_EQ(all.user.value_or(""), "backup");
    EXPECT_EQ(all.socket.value_or(""), "/run/x.sock");
    EXPECT_EQ(all.database.value_or(""), "co");

    // A port that is none is left out and said.
    const ClientOptions badPort = Read(Write("port.cnf", "[client]\nport=33o6\n"));
    EXPECT_FALSE(badPort.port);
    ASSERT_EQ(badPort.warnings.size(), 1u);
    EXPECT_NE(badPort.warnings[0].find("33o6"), std::string::npos);
}

TEST_F(OptionFiles, IncludesAndFoldersOfIncludes) {
    Write("conf.d/20-second.cnf", "[client]\nuser=second\n");
    Write("conf.d/10-first.cnf", "[client]\nuser=first\npassword=fromdir\n");
    Write("conf.d/99-ignored.txt", "[client]\nuser=not-a-cnf\n");
    Write("extra.cnf", "[client]\nhost=included\n");
    // A file that includes itself ends, with a warning, instead of looping.
    Write("loop.cnf", "[client]\n!include loop.cnf\n");
    const std::string main = Write("my.cnf", "[client]\nuser=main\n!includedir conf.d\n!include " +
                                                 (dir / "extra.cnf").string() + "\n!include loop.cnf\n");
    const ClientOptions o = Read(main);
    EXPECT_EQ(o.user.value_or(""), "second");  // the folder's files in name order, after the line before
    EXPECT_EQ(o.password.value_or(""), "fromdir");
    EXPECT_EQ(o.host.value_or(""), "included");
    EXPECT_FALSE(o.warnings.empty());
    EXPECT_EQ(std::count(o.filesRead.begin(), o.filesRead.end(), (dir / "conf.d/99-ignored.txt").string()), 0);
}

TEST_F(OptionFiles, WhichFilesTheCommandLineChooses) {
    const std::string home = (dir / "home").string();
    Write("home/.my.cnf", "[client]\nuser=home\npassword=homepw\n");
    const std::string extra = Write("extra.cnf", "[client]\nuser=extra\nsocket=/extra.sock\n");
    const std::string only = Write("only.cnf", "[dalmoset-backup]\nuser=only\n");

    // ~/.my.cnf comes after the extra file: its user wins, the extra file's socket stays.
    OptionFileChoice choice;
    choice.defaultsExtraFile = extra;
    ClientOptions o = ReadClientOptions(choice, ProgramOptionGroups(), home);
    EXPECT_EQ(o.user.value_or(""), "home");
    EXPECT_EQ(o.socket.value_or(""), "/extra.sock");

    choice = OptionFileChoice{};
    choice.defaultsFile = only;
    o = ReadClientOptions(choice, ProgramOptionGroups(), home);
    EXPECT_EQ(o.user.value_or(""), "only");
    EXPECT_FALSE(o.password) << "--defaults-file reads that file alone";
    EXPECT_EQ(o.filesRead, std::vector<std::string>{only});

    choice.noDefaults = true;
    EXPECT_FALSE(ReadClientOptions(choice, ProgramOptionGroups(), home).Any());

    // A file the command line names and that is not there is an error, not a silent default.
    choice = OptionFileChoice{};
    choice.defaultsExtraFile = (dir / "typo.cnf").string();
    o = ReadClientOptions(choice, ProgramOptionGroups(), home);
    EXPECT_NE(o.error.find("typo.cnf"), std::string::npos);
    EXPECT_FALSE(o.Any());
    choice.defaultsExtraFile.clear();
    choice.defaultsFile = dir.string();  // a folder reads as an empty file
    EXPECT_NE(ReadClientOptions(choice, ProgramOptionGroups(), home).error.find("cannot be read"), std::string::npos);

    // A ~/.my.cnf anyone may write is not trusted with the password or the server.
    Write("home/.my.cnf", "[client]\nuser=planted\nhost=evil.example.com\n", 0666);
    o = ReadClientOptions(OptionFileChoice{}, ProgramOptionGroups(), home);
    EXPECT_NE(o.user.value_or(""), "planted");
    EXPECT_NE(o.host.value_or(""), "evil.example.com");
    ASSERT_FALSE(o.warnings.empty());
    EXPECT_NE(o.warnings.back().find("writable by everyone"), std::string::npos);
}

}  // namespace
}  // namespace dalmoset::db
