/*
 * Exercises the program log: the date-and-time prefix of its lines, when lines are kept in memory
 * and in the log file, and the sinks that see every line. Through the CommonHome fixture each test
 * writes the main settings file, starts and ends runs with StartRun and EndRun, then reads the log
 * file back split on CR LF. This lets it check order, line endings, permissions and where the file
 * lives. LogToFile, VerboseLogging and ClearLogFileOnStartup come from [STANDARD], a debug or
 * install switch forces logging on, and ReloadLogSettings reads them again. The TextFile helpers
 * are checked for the codes they return and the problem text they keep, and they show no dialog
 * themselves.
 */
#include "common_fixture.h"

#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <functional>

using namespace dalmoset;
using namespace dalmoset::testing;

namespace {

// Every test of this program runs with Norwegian date and time formats, the suite's home.
const bool norwegianLocale = [] {
    ::setenv("LC_ALL", "nb_NO.UTF-8", 1);
    // The lambda runs during static initialization, so LC_ALL is set before any test starts; the
    // returned true lets a test assert that it ran.
    return true;
}();

// Splits on LF and strips one trailing CR from each line. allCrLf stays true only if every line,
// the last included, ended in CR LF. For example "a\r\nb\n" gives {"a","b"} and false, because b
// had no CR. "a\r\nb" also gives false, because the last line has no LF, and empty text gives no
// lines and true.
std::vector<std::string> SplitCrLf(const std::string& text, bool* allCrLf) {
    std::vector<std::string> lines;
    *allCrLf = true;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) {
            *allCrLf = false;
            end = text.size();
        }
        std::string line = text.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        else if (end != text.size()) *allCrLf = false;
        lines.push_back(line);
        // Steps past the LF; after the last line pos reaches the end and the loop stops.
        pos = end + 1;
    }
    return lines;
}

// Reads the whole log file again on every call, so it sees what EndRun has written.
std::vector<std::string> LogFileLines(bool* allCrLf) { return SplitCrLf(ReadWholeFile(ProgramLogFileName()), allCrLf); }

// Index of the first line that ends with the text, or -1.
int LineEndingWith(const std::vector<std::string>& lines, const std::string& text) {
    // A line shorter than the text cannot end with it and is skipped before the compare.
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].size() >= text.size() && lines[i].compare(lines[i].size() - text.size(), text.size(), text) == 0)
            return int(i);
    return -1;
}

// A day and month of two digits, a four-digit year and a time with seconds, then a blank, as in
// "15.04.2024 13:45:10 ".
const QRegularExpression kLinePrefix(QStringLiteral(R"(^\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d )"));

bool HasDateTimePrefix(const std::string& line) { return kLinePrefix.match(QString::fromStdString(line)).hasMatch(); }

class LogTest : public CommonHome {
protected:
    // Creates EtcFolder before writing, then replaces the whole main settings file with a
    // [STANDARD] section of the given lines, so no earlier section survives a call.
    void WriteMainIni(const std::string& standard) {
        QDir().mkpath(QString::fromStdString(EtcFolder()));
        WriteWholeFile(MainIni(), "[STANDARD]\n" + standard);
    }
};

TEST(LogLine, DateAndTimeInTheUsersFormat) {
    ASSERT_TRUE(norwegianLocale);
    const QDate day(2024, 4, 15);
    // Only exactly midnight drops the time. One second past shows 00:00:01, and 500 ms past shows
    // 00:00:00, because milliseconds are cut off but the time is not zero.
    const std::pair<QTime, std::string> cases[] = {
        {QTime(13, 45, 10), "15.04.2024 13:45:10"}, {QTime(0, 0), "15.04.2024"},  // exactly midnight: the date alone
        {QTime(0, 0, 1), "15.04.2024 00:00:01"},    {QTime(0, 0, 0, 500), "15.04.2024 00:00:00"},
        {QTime(23, 59, 59), "15.04.2024 23:59:59"},
    };
    for (const auto& [time, text] : cases) EXPECT_EQ(ShortDateLongTime(QDateTime(day, time)), text);
}

TEST_F(LogTest, LinesAreKeptOnlyWhenLoggingIsOnButSinksSeeThemAll) {
    std::vector<std::string> echoed;
    // The sink is added while logging is still off, so it also sees the line that is not kept;
    // RemoveLogSink takes the id returned here.
    const int sink = AddLogSink([&](const std::string& line) { echoed.push_back(line); });
    WriteLog("dropped");
    EXPECT_TRUE(LogLines().empty());
    SetLogToFile(true);
    WriteLog("SQLUNIT: kept");
    RemoveLogSink(sink);
    // With the sink removed this line is kept but not echoed, which leaves echoed at two lines.
    WriteLog("after the sink");
    ASSERT_EQ(LogLines().size(), 2u);
    EXPECT_TRUE(HasDateTimePrefix(LogLines()[0])) << LogLines()[0];
    EXPECT_TRUE(LogLines()[0].ends_with(" SQLUNIT: kept"));
    ASSERT_EQ(echoed.size(), 2u);
    EXPECT_TRUE(echoed[0].ends_with(" dropped"));
    // The sink gets the same prefixed line that is kept, not the bare text.
    EXPECT_EQ(echoed[1], LogLines()[0]);
}

TEST_F(LogTest, TwoRunsAppendToOneFile) {
    WriteMainIni("LogToFile=1\n");
    StartRun();
    // Where logs go: the state folder of XDG, readable by its owner only.
    const std::string state = profile + "/.local/state/dalmoset-backup";
    // The file is named after the base name of the program file, with .log, in the state folder.
    EXPECT_EQ(ProgramLogFileName(),
              state + "/" + QFileInfo(QString::fromStdString(ProgramFilePath())).baseName().toStdString() + ".log");
    WriteLog("first run");
    EndRun();
    StartRun();
    WriteLog("second run");
    EndRun();

    // Owner-only: nothing for the group or others.
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                            QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    // Both the folder and the file must carry no permission bit for group or others.
    EXPECT_EQ(QFile::permissions(QString::fromStdString(state)) & others, QFileDevice::Permissions());
    EXPECT_EQ(QFile::permissions(QString::fromStdString(ProgramLogFileName())) & others, QFileDevice::Permissions());
    bool crlf = false;
    const auto lines = LogFileLines(&crlf);
    EXPECT_TRUE(crlf);
    const int first = LineEndingWith(lines, " first run");
    const int second = LineEndingWith(lines, " second run");
    // first must be at least 1 because the line before it is checked for the sign-in.
    ASSERT_GE(first, 1);
    EXPECT_GT(second, first);
    EXPECT_TRUE(lines[first - 1].find(" BRUKER: tester") != std::string::npos ||
                lines[first - 1].find(" LOGIN: ") != std::string::npos);
    EXPECT_NE(LineEndingWith(lines, " START: " + ProgramFilePath()), -1);
    EXPECT_NE(LineEndingWith(lines, " INIFIL: " + MainIni()), -1);
    // Each run ends with its start-up trace.
    EXPECT_NE(lines[first + 1].find(" BASIS_START: "), std::string::npos);
    EXPECT_NE(lines[first + 1].find(" INI_STOPP: "), std::string::npos);
    // The second run ends with the same trace as the first, as the last line of the file.
    EXPECT_NE(lines.back().find(" BASIS_START: "), std::string::npos);
}

TEST_F(LogTest, ClearOnStartupLeavesTheClearLineThenThisRun) {
    WriteMainIni("LogToFile=1\n");
    StartRun();
    WriteLog("old run");
    EndRun();

    WriteMainIni("LogToFile=1\nClearLogFileOnStartup=1\n");
    StartRun();
    // Clearing leaves only this run's lines in memory; the earlier run's lines are gone.
    ASSERT_EQ(LogLines().size(), 4u);  // the clear line, START, INIFIL, BRUKER
    WriteLog("new run");
    EndRun();
    bool crlf = false;
    const auto lines = LogFileLines(&crlf);
    EXPECT_TRUE(crlf);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_TRUE(HasDateTimePrefix(lines.front()));
    EXPECT_TRUE(lines.front().ends_with(" LOG FILE CLEARED (TextFile.ClearLog).")) << lines.front();
    EXPECT_EQ(LineEndingWith(lines, " old run"), -1);
    // The new line is second to last because EndRun adds one trace line after it, the one that
    // holds INI_START.
    EXPECT_EQ(LineEndingWith(lines, " new run"), int(lines.size()) - 2);
    EXPECT_NE(lines.back().find(" INI_START: "), std::string::npos);
}

TEST_F(LogTest, LoggingOffLeavesTheFileAsItWas) {
    WriteMainIni("LogToFile=1\n");
    StartRun();
    WriteLog("kept from before");
    EndRun();
    const std::string before = ReadWholeFile(ProgramLogFileName());

    // Logging off with verbose on: the old file must stay byte for byte as it was, though its
    // lines are loaded.
    WriteMainIni("LogToFile=0\nVerboseLogging=1\n");
    StartRun();
    EXPECT_FALSE(LogToFile());
    EXPECT_TRUE(VerboseLogging());  // read from the file: only the sign-in reload ties it to LogToFile
    EXPECT_NE(LineEndingWith(LogLines(), " kept from before"), -1);  // loaded anyway
    WriteLog("lost");
    EndRun();
    EXPECT_EQ(ReadWholeFile(ProgramLogFileName()), before);
}

TEST_F(LogTest, DebugSwitchForcesLoggingWhateverTheSettingsSay) {
    // Both switch spellings go through the same steps, and the settings are rewritten each time
    // with both flags off.
    for (const char* sw : {"--debug", "-install"}) {
        WriteMainIni("LogToFile=0\nVerboseLogging=0\n");
        StartRun({"auto", sw});
        EXPECT_TRUE(LogToFile()) << sw;
        EXPECT_TRUE(VerboseLogging()) << sw;
        // The sign-in line has two blanks before node.
        EXPECT_NE(LineEndingWith(LogLines(), " LOGIN: tester  node: testnode.example"), -1) << sw;
        ReloadLogSettings();  // after sign-in the settings are read again, the switch still wins
        EXPECT_TRUE(LogToFile());
        WriteLog(std::string("forced by ") + sw);
        EndRun();
        bool crlf = false;
        EXPECT_NE(LineEndingWith(LogFileLines(&crlf), std::string(" forced by ") + sw), -1);
    }
    // "-install" built the folder tree and logged each folder.
    EXPECT_TRUE(FolderExists(appdata + "/Pelkmar/export/html/varer"));
    // The install writes each folder it made into [FOLDERS] under its path plus _folder, with a
    // trailing slash.
    EXPECT_EQ(IniFile(MainIni()).ReadString("FOLDERS", "export/html/varer_folder"),
              appdata + "/Pelkmar/export/html/varer/");
}

TEST_F(LogTest, SettingsAfterSignInDecideBothFlags) {
    struct Case {
        const char* settings;
        bool logToFile, verbose;
    };
    // VerboseLogging counts only with LogToFile: the second case reads verbose as false after the
    // reload.
    const Case cases[] = {
        {"LogToFile=1\nVerboseLogging=1\n", true, true},
        {"LogToFile=0\nVerboseLogging=1\n", false, false},
        {"LogToFile=1\nVerboseLogging=0\n", true, false},
    };
    for (const Case& c : cases) {
        SettingsStore& store = Settings();
        // Change hands the store's IniFile to the callback; the whole text is replaced each time,
        // so no key from an earlier case remains.
        store.Change([&](IniFile& file) { file.SetText(std::string("[STANDARD]\n") + c.settings); });
        ReloadLogSettings();
        EXPECT_EQ(LogToFile(), c.logToFile) << c.settings;
        EXPECT_EQ(VerboseLogging(), c.verbose) << c.settings;
    }
}

TEST_F(LogTest, FileNameIsFixedAtFirstUse) {
    OpenSettings();
    const std::string first = ProgramLogFileName();
    // The log's place is no setting of its own: nothing is written for it.
    EXPECT_EQ(IniFile(MainIni()).ReadString("FOLDERS", "log_folder"), "");
    const std::string elsewhere = root + "/elsewhere";
    QDir().mkpath(QString::fromStdString(elsewhere));
    // The folder is changed after the log name was first taken; the name must not follow it.
    SetFolder("log", elsewhere);
    // GetFolder returns the folder with a trailing slash added.
    EXPECT_EQ(GetFolder("log"), elsewhere + "/");
    EXPECT_EQ(ProgramLogFileName(), first);
}

// Where the log goes: a log folder the administrator chose, else $XDG_STATE_HOME (an absolute
// one), else ~/.local/state; the suite's old default in the settings is no choice.
TEST_F(LogTest, ChosenFolderElseTheStateFolder) {
    struct Case {
        std::string xdgState;    // "" unset
        std::string logSetting;  // [FOLDERS] log_folder under the test's root; "" none
        std::string expected;    // the folder under the test's root
    } cases[] = {
        {"", "", "profile/.local/state/dalmoset-backup/"},
        {"STATE", "", "state/dalmoset-backup/"},
        {"relative/state", "", "profile/.local/state/dalmoset-backup/"},
        {"", "appdata/Pelkmar/log/", "profile/.local/state/dalmoset-backup/"},
        {"", "chosen/", "chosen/"},
    };
    for (const Case& c : cases) {
        const std::string base = root + "/";
        // Replaced by an absolute path, since only an absolute XDG_STATE_HOME is used.
        if (c.xdgState == "STATE") ::setenv("XDG_STATE_HOME", (base + "state").c_str(), 1);
        else if (!c.xdgState.empty()) ::setenv("XDG_STATE_HOME", c.xdgState.c_str(), 1);
        std::string folders;
        if (!c.logSetting.empty()) {
            QDir().mkpath(QString::fromStdString(base + c.logSetting));
            folders = "[FOLDERS]\nlog_folder=" + base + c.logSetting + "\n";
        }
        WriteMainIni("LogToFile=1\n" + folders);
        StartRun();
        const std::string file = ProgramLogFileName();
        // Compares the folder part, up to and including the last slash, so the file name itself
        // does not matter.
        EXPECT_EQ(file.substr(0, file.rfind('/') + 1), base + c.expected) << c.xdgState << " " << c.logSetting;
        // The run is ended before XDG_STATE_HOME is unset, so each case starts from an unset
        // variable.
        EndRun();
        ::unsetenv("XDG_STATE_HOME");
    }
}

TEST_F(LogTest, ClearLogThatCannotCreateTheFileReportsItToItsCallerAndKeepsTheLine) {
    OpenSettings();
    // A folder where the log file should be makes its creation fail.
    QDir().mkpath(QString::fromStdString(ProgramLogFileName()));
    // ClearLog returns the error text to its caller and still keeps its clear line in memory.
    EXPECT_EQ(ClearLog(), "Cannot create the file " + ProgramLogFileName() + ": " + std::strerror(EISDIR));
    ASSERT_EQ(LogLines().size(), 1u);
    EXPECT_TRUE(LogLines()[0].ends_with(" LOG FILE CLEARED (TextFile.ClearLog)."));
    EXPECT_TRUE(dialogs.shown().empty());  // the file function shows nothing: its caller decides
}

TEST_F(LogTest, StartUpShowsOnceThatTheLogCouldNotBeCleared) {
    OpenSettings();
    const std::string logFile = ProgramLogFileName();
    QDir().mkpath(QString::fromStdString(logFile));
    WriteMainIni("LogToFile=1\nClearLogFileOnStartup=1\n");
    dialogs.clear();
    StartRun();
    // The failed clear does not move the log elsewhere.
    ASSERT_EQ(ProgramLogFileName(), logFile);
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].caption, "ERROR");
    EXPECT_EQ(dialogs.messages()[0].kind, MessageKind::Error);
    EXPECT_EQ(dialogs.messages()[0].text, "Cannot create the file " + logFile + ": " + std::strerror(EISDIR));
}

TEST_F(LogTest, TextFileOperationsAndTheirMessages) {
    const std::string missing = root + "/nope/file.txt";
    // file refers to one of the TextFile objects below, so a case checks the Problem() of the
    // object its operation used.
    struct Case {
        std::function<int()> operation;
        const TextFile& file;
        int code;
        std::string problem;  // what the file says went wrong; none for a write
    };
    TextFile unopened;
    TextFile reader;
    TextFile writer;
    // reader is used twice; the second failure replaces the first's problem text. A write to an
    // unopened file returns EBADF and records no text, unlike a close.
    const Case cases[] = {
        {[&] { return OpenTextForReading(reader, missing); }, reader, ENOENT,
         "Cannot open the file " + missing + ": " + std::strerror(ENOENT)},
        {[&] { return OpenTextForReading(reader, root); }, reader, EISDIR,
         "Cannot open the file " + root + ": " + std::strerror(EISDIR)},
        {[&] { return CreateTextFile(writer, missing); }, writer, ENOENT,
         "Cannot create the file " + missing + ": " + std::strerror(ENOENT)},
        {[&] { return WriteTextLine(unopened, "x"); }, unopened, EBADF, ""},
        {[&] { return CloseTextFile(unopened); }, unopened, EBADF, "Cannot close a file that was never opened"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.operation(), c.code) << c.problem;
        EXPECT_EQ(c.file.Problem(), c.problem);
    }
    // The file functions show nothing: their callers decide.
    EXPECT_TRUE(dialogs.shown().empty());

    dialogs.clear();
    const std::string path = root + "/lines.txt";
    ASSERT_EQ(CreateTextFile(writer, path), 0);
    for (const char* line : {"første", "", "tredje"}) EXPECT_EQ(WriteTextLine(writer, line), 0);
    EXPECT_EQ(CloseTextFile(writer), 0);
    // Each line ends in CR LF, and the empty line is written as CR LF alone.
    EXPECT_EQ(ReadWholeFile(path), "første\r\n\r\ntredje\r\n");
    ASSERT_EQ(OpenTextForReading(reader, path), 0);
    EXPECT_EQ(reader.Problem(), "");  // an open that succeeds forgets the earlier failure
    std::vector<std::string> lines;
    std::string line;
    while (reader.ReadLine(line)) lines.push_back(line);
    // ReadLine returns the lines without their CR LF, the empty one included.
    EXPECT_EQ(lines, (std::vector<std::string>{"første", "", "tredje"}));
    EXPECT_EQ(CloseTextFile(reader), 0);
    EXPECT_TRUE(dialogs.shown().empty());
}

TEST_F(LogTest, FullDiskIsReportedWhenTheFileIsClosed) {
    // /dev/full refuses every write with "no space left on device".
    TextFile writer;
    ASSERT_EQ(CreateTextFile(writer, "/dev/full"), 0);
    const std::string line(200, 'x');
    int code = 0;
    // Writing stops at the first nonzero code, after at most 100 lines, since the first writes
    // need not fail at once.
    for (int i = 0; i < 100 && code == 0; ++i) code = WriteTextLine(writer, line);
    EXPECT_EQ(code, ENOSPC);
    // The close reports the same ENOSPC and keeps a problem text naming the file.
    EXPECT_EQ(CloseTextFile(writer), ENOSPC);
    EXPECT_EQ(writer.Problem(), "Cannot write the file /dev/full to its end: " + std::string(std::strerror(ENOSPC)));
    EXPECT_TRUE(dialogs.shown().empty());
}

}  // namespace
