// One language at a time: the program run as an administrator runs it, under an English and a
// Norwegian locale. Under English nothing Norwegian reaches standard output, standard error or the
// report; under Norwegian the texts are Norwegian, while the report's keys and verdict, which
// scripts parse, stay English either way. Without a terminal, the output is plain lines.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJsonDocument>
#include <fstream>
#include <sstream>
#include <string>

#include "company_database.h"
#include "exit_codes.h"
#include "mysql_dump.h"
#include "program_home.h"
#include "test_application.h"
#include "translation.h"

namespace dalmoset {
namespace {

QCoreApplication& App() { return testing::TestApplication<QCoreApplication>("language_test"); }

// Words and letters only the Norwegian texts use.
const char* const kNorwegianMarks[] = {"æ",      "ø",        "å",      "Æ",      "Ø",           "Å",
                                       "Hentar", "henta",    "feila",  "FEIL",   "innstilling", "ikkje",
                                       "tenar",  "Tilkopla", "pålogg", "ukjent", "Prøv"};

std::string NorwegianIn(const std::string& text) {
    for (const char* mark : kNorwegianMarks)
        if (text.find(mark) != std::string::npos) return mark;
    return std::string();
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class Language : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        sqlFolder = home.Folder("sql");
        db::Connection c;
        c.connect(scratch.params());
        c.execute("CREATE TABLE kunde (id INT PRIMARY KEY, name VARCHAR(20))");
        c.execute("INSERT INTO kunde VALUES (1, 'a'), (2, 'b')");
    }

    void Remember(const std::string& password) {
        testing::RememberSignIn(home.Etc(), scratch.Server(), scratch.name(), scratch.params().user, password,
                                "SQLBackupFolder=" + sqlFolder + "\nSQLBackupTablesChecked=kunde\n");
    }

    testing::ProgramRun Run(const char* locale, const QStringList& args) {
        home.Environment().insert("LANG", locale);
        return testing::ReadProgramRun(home.Run(args));
    }

    testing::CompanyDatabase scratch{"language"};
    testing::ProgramHome home;
    std::string sqlFolder;
};

// A backup, its verify, a restore with one refused file, a usage error and a refused sign-in, in each language.
TEST_F(Language, TheCommandLineSpeaksTheLocalesLanguageAndTheReportStaysEnglish) {
    struct Step {
        const char* what;
        QStringList args;
        int code;
        const char* english;    // a text of the step under English
        const char* norwegian;  // the same under Norwegian (the backup's texts are English in both)
        const char* verdict;    // the report's verdict begins so, whatever the locale; none without a report
    };
    const Step steps[] = {
        {"backup", {"auto"}, kExitOk, "Backup database", "Backup database", "backup: 1 tables written"},
        {"verify",
         {"verify"},
         kExitOk,
         "Verifying the backup of",
         "Verifying the backup of",
         "verify: 1 of 1 tables equal"},
        {"restore",
         {"restore", "--all-files"},
         kExitFailures,
         "Restoring ",
         "Hentar inn ",
         "restore: 3 files restored, 0 statements failed, 1 file failed"},
        {"usage error",
         {"restore", "--nonsense"},
         kUsageError,
         "unknown switch \"--nonsense\"",
         "ukjent brytar «--nonsense»",
         nullptr},
        {"refused sign-in",
         {"auto"},
         kExitNoConnection,
         "ERROR: Unattended backup: the server ",
         "FEIL: Automatisk backup: tenaren ",
         "auto: ended with exit code"},
    };
    for (const char* locale : {"C.UTF-8", "nn_NO.UTF-8"}) {
        const bool norwegian = std::string(locale) == "nn_NO.UTF-8";
        for (const Step& step : steps) {
            Remember(std::string(step.what) == "refused sign-in" ? scratch.params().password + "x"
                                                                 : scratch.params().password);
            if (std::string(step.what) == "restore") {
                // A file cut after a whole statement is refused: the run writes its error lines.
                const std::string whole = ReadAll(sqlFolder + "kunde.sql");
                ASSERT_FALSE(whole.empty()) << "the backup step wrote no kunde.sql";
                std::ofstream(sqlFolder + "zz_cut.sql") << whole.substr(0, whole.rfind(");") + 2);
            }
            const testing::ProgramRun run = Run(locale, step.args);
            const std::string all = run.Output() + run.errors;
            const std::string where = std::string(locale) + " " + step.what + ":\n" + all;
            EXPECT_EQ(run.code, step.code) << where;
            EXPECT_TRUE(run.Has(norwegian ? step.norwegian : step.english)) << where;
            if (!norwegian) {
                EXPECT_EQ(NorwegianIn(all), "") << where;
            }
            // Run without a terminal, as a scheduler runs it: whole lines, nothing that steers a
            // terminal (no carriage return, no escape sequence).
            for (const char c : all)
                if (c != '\n' && c != '\t' && static_cast<unsigned char>(c) < 0x20) {
                    ADD_FAILURE() << "control character " << int(c) << " in " << where;
                    break;
                }
            if (step.verdict) {
                ASSERT_FALSE(run.report.isEmpty()) << where;
                const std::string verdict = run.report.value("verdict").toString().toStdString();
                EXPECT_EQ(verdict.rfind(step.verdict, 0), 0u) << verdict;
                EXPECT_EQ(NorwegianIn(verdict), "") << verdict;
                for (const QString& key : run.report.keys()) EXPECT_EQ(NorwegianIn(key.toStdString()), "") << where;
            }
            if (std::string(step.what) == "restore") std::remove((sqlFolder + "zz_cut.sql").c_str());
        }
    }
}

TEST(LanguageChoice, ThePosixOrderOfTheLocaleVariables) {
    struct Case {
        const char* all;
        const char* messages;
        const char* lang;
        const char* language;
    } cases[] = {
        {nullptr, nullptr, "nn_NO.UTF-8", "nn"},
        {nullptr, nullptr, "C.UTF-8", "en"},
        {nullptr, nullptr, nullptr, "en"},
        {nullptr, "nn_NO.UTF-8", "en_US.UTF-8", "nn"},  // LC_MESSAGES before LANG
        {"C", "nn_NO.UTF-8", "nn_NO.UTF-8", "en"},      // LC_ALL before both
        {"", "nb_NO.UTF-8", "C", "nn"},                 // an empty variable counts as unset
        {nullptr, nullptr, "de_DE.UTF-8", "en"},        // no translation: English
        {nullptr, nullptr, "nno@euro", "en"},           // a longer code is another language
    };
    App();
    for (const Case& c : cases) {
        const auto set = [](const char* name, const char* value) {
            if (value) ::setenv(name, value, 1);
            else ::unsetenv(name);
        };
        set("LC_ALL", c.all);
        set("LC_MESSAGES", c.messages);
        set("LANG", c.lang);
        EXPECT_EQ(UseLanguageOfLocale(), c.language)
            << (c.all ? c.all : "-") << " " << (c.messages ? c.messages : "-") << " " << (c.lang ? c.lang : "-");
        // The shipped translation is found and used, and a text it lacks stays English.
        EXPECT_EQ(Tr("restore", "Restoring %1 from %2").arg("co").arg("/b/").str(),
                  std::string(c.language) == "nn" ? "Hentar inn co frå /b/" : "Restoring co from /b/");
        EXPECT_EQ(Tr("restore", "a text nobody translated %1").arg("x").str(), "a text nobody translated x");
    }
    UseLanguage("en");
}

TEST(LanguageChoice, ValuesAreFilledInOnePass) {
    // A value that holds a marker is not filled in again, and a marker without a value stays.
    EXPECT_EQ(Tr("t", "%1 and %2").arg("%2").arg("b").english(), "%2 and b");
    EXPECT_EQ(Tr("t", "%1 of %3").arg("a").english(), "a of %3");
    EXPECT_EQ(Tr("t", "100% of %1").arg("x").english(), "100% of x");
    // Ten values and more: "%10" is the tenth, not the first followed by a zero.
    Tr ten("t", "%1-%10");
    for (int i = 1; i <= 10; ++i) ten.arg(i);
    EXPECT_EQ(ten.english(), "1-10");
}

}  // namespace
}  // namespace dalmoset
