/*
 * Tests of how the program starts and ends: which run mode the command line picks, what the
 * startup and shutdown stages leave on disk, and how an end code thrown from inside an event
 * reaches main. The stages test points every home-related environment variable at a temporary
 * folder before the first stage runs, so the settings and log files land there. The last test
 * nests one event loop inside another and checks that a thrown ProgramEnd unwinds both and comes
 * back out of exec as its code.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdlib>

#include "dalmoset_version.h"
#include "error_report.h"
#include "headless_application.h"
#include "program_end.h"
#include "program_log.h"
#include "settings_store.h"
#include "startup.h"

using namespace dalmoset;

// Only the second argument decides the mode, and only on an exact, case-sensitive match, so "Auto"
// or "restore" placed after another word stays interactive, while words after the mode word are
// ignored.
TEST(RunMode, OnlyTheFirstArgumentExactlyCounts) {
    struct Case {
        std::vector<std::string> args;
        RunMode mode;
    } cases[] = {
        {{"prog"}, RunMode::Interactive},
        {{"prog", "auto"}, RunMode::UnattendedBackup},
        {{"prog", "auto", "--debug"}, RunMode::UnattendedBackup},
        {{"prog", "--debug", "auto"}, RunMode::Interactive},
        {{"prog", "AUTO"}, RunMode::Interactive},
        {{"prog", "Auto"}, RunMode::Interactive},
        {{"prog", "restore"}, RunMode::UnattendedRestore},
        {{"prog", "test", "restore"}, RunMode::Interactive},
        {{"prog", "verify", "--into", "copy"}, RunMode::UnattendedVerify},
        {{"prog", "Verify"}, RunMode::Interactive},
    };
    // The argument count is printed so that a failure points to the case.
    for (const auto& c : cases) EXPECT_EQ(RunModeFromArguments(c.args), c.mode) << c.args.size();
}

TEST(Stages, FirstStartWritesStampedSettingsAndTheLogAtShutdown) {
    int argc = 1;
    char arg0[] = "dalmoset-backup";
    char* argv[] = {arg0, nullptr};
    QCoreApplication app(argc, argv);
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const std::string root = home.path().toStdString();
    // APPDATA, USERPROFILE and HOME all point into the temporary folder, so wherever the settings
    // path is derived from, it cannot reach the real user's files.
    setenv("APPDATA", (root + "/appdata").c_str(), 1);
    setenv("USERPROFILE", root.c_str(), 1);
    setenv("HOME", root.c_str(), 1);
    unsetenv("XDG_STATE_HOME");
    const QString oldCwd = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(home.path()));
    // Settings and log state are reset before the stages run, so nothing opened by an earlier test
    // in this process is reused.
    ResetSettingsForTests();
    ResetLogForTests();

    StartupStages({"dalmoset-backup", "--debug"});
    const std::string ini = IniFileName();
    // The path follows from APPDATA set above: root plus "/appdata", then the fixed
    // "Pelkmar/etc/pelkmar.ini".
    EXPECT_EQ(ini, root + "/appdata/Pelkmar/etc/pelkmar.ini");
    WriteLog("a line of this run");
    ShutdownStages();

    QFile settings(QString::fromStdString(ini));
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(settings.readAll());
    EXPECT_TRUE(text.contains("[INI_SELF]"));
    // The version macro is a string literal joined at compile time with "/64".
    EXPECT_TRUE(text.contains("CREATED_INIVERSION=" DALMOSET_VERSION_NUMBER "/64"));
    EXPECT_TRUE(text.contains("TemperaryAutoLogon=0"));
    EXPECT_TRUE(text.contains("LogonIniFile=localhost.ini"));

    // "--debug" keeps the log on, so the run's lines reach the log file at the very end.
    QFile log(QString::fromStdString(ProgramLogFileName()));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly)) << ProgramLogFileName();
    const QString logText = QString::fromUtf8(log.readAll());
    EXPECT_TRUE(logText.contains("START: "));
    EXPECT_TRUE(logText.contains("iConnect: Preparing the connection to the SQL server"));
    EXPECT_TRUE(logText.contains("a line of this run"));
    QDir::setCurrent(oldCwd);
}

// "End at once" thrown inside an event, even inside a nested loop (a modal dialog's), ends every
// event loop and leaves its code to main: the process is not ended from below main, so the code
// after the loop (the test here) still runs.
TEST(ProgramEnd, ThrownInsideAnEventEndsTheLoopsAndMainGetsItsCode) {
    int argc = 1;
    char arg0[] = "dalmoset-backup";
    char* argv[] = {arg0, nullptr};
    HeadlessApplication app(argc, argv);
    bool innerEnded = false;
    // The outer timer opens a nested loop, as a modal dialog would, and the inner timer throws
    // from within it.
    QTimer::singleShot(0, [&innerEnded] {
        QEventLoop inner;
        QTimer::singleShot(0, [] { throw ProgramEnd{7}; });
        inner.exec();
        // This line runs only if inner.exec() returns normally, which shows the throw was turned
        // into the end of the loop rather than passing through it.
        innerEnded = true;
    });
    // If the loops fail to end, exec returns 99 after five seconds instead of hanging, and the
    // check below fails.
    QTimer::singleShot(5000, [] { QCoreApplication::exit(99); });  // a loop that did not end
    EXPECT_EQ(app.exec(), 7);
    EXPECT_TRUE(innerEnded);
    EXPECT_EQ(ProgramEndRequested(), std::optional<int>(7));
}
