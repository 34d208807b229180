#include "program_log.h"

#include "common_services.h"
#include "dialogs.h"
#include "platform.h"
#include "settings_store.h"
#include "translation.h"

#include <sys/stat.h>
#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

namespace dalmoset {

namespace {

struct LogState {
    std::vector<std::string> lines;
    bool logToFile = false;
    bool verbose = false;
    bool forced = false;
    std::string fileName;  // fixed at first use
    std::string trace;
    std::map<int, LogSink> sinks;
    int nextSink = 1;
};

LogState& State() {
    static LogState state;
    return state;
}

const char* kErrorCaption = QT_TRANSLATE_NOOP("log", "ERROR");

// A log folder the settings name is the administrator's choice; the suite's old default, which
// the settings may hold only because it was once written there, is not. Otherwise the state
// folder of XDG, made readable by its owner only: the log names servers, accounts and tables.
std::string LogFolder() {
    const std::string setting = ExpandFolderPlaceholders(Settings().ReadString("FOLDERS", "log_folder"));
    const std::string chosen = setting.empty() ? std::string() : WithTrailingSeparator(setting);
    if (!chosen.empty() && chosen != SuiteRootFolder() + "log/" && FolderExists(chosen)) return chosen;
    const std::string folder = StateHomeFolder() + "/dalmoset-backup";
    QDir().mkpath(QString::fromStdString(folder));
    ::chmod(folder.c_str(), 0700);
    return folder + "/";
}

// The log file, owner-only like the folder (it may have been made before with the umask's rights).
void OwnerOnly(const std::string& path) { ::chmod(path.c_str(), 0600); }

std::string LoadLogFile() {
    const std::string path = ProgramLogFileName();
    if (!FileExists(path)) return {};
    TextFile file;
    if (OpenTextForReading(file, path) != 0) return file.Problem();
    std::vector<std::string> lines;
    std::string line;
    while (file.ReadLine(line)) lines.push_back(line);
    CloseTextFile(file);
    State().lines = std::move(lines);
    return file.Problem();
}

}  // namespace

void WriteLog(const std::string& text) {
    LogState& s = State();
    if (!s.logToFile && s.sinks.empty()) return;
    const std::string line = NowText() + " " + text;
    std::map<int, LogSink> sinks;
    {
        // A window's run writes from its worker thread while the window may write too.
        static std::mutex writing;
        std::lock_guard<std::mutex> lock(writing);
        if (s.logToFile) s.lines.push_back(line);
        // A copy, so that a sink may remove itself (or another) while it is called.
        sinks = s.sinks;
    }
    for (const auto& [id, sink] : sinks) sink(line);
}

bool LogToFile() { return State().logToFile; }
void SetLogToFile(bool on) { State().logToFile = on; }
bool VerboseLogging() { return State().verbose; }
void SetVerboseLogging(bool on) { State().verbose = on; }

void ForceLogging() {
    State().forced = true;
    State().logToFile = true;
    State().verbose = true;
}

bool LoggingForced() { return State().forced; }

std::string ProgramLogFileName() {
    LogState& s = State();
    if (s.fileName.empty()) {
        const QFileInfo program(QString::fromStdString(ProgramFilePath()));
        // The program's name with its extension replaced; a name without one just gains ".log".
        QString base = program.fileName();
        if (const auto dot = base.lastIndexOf(u'.'); dot > 0) base.truncate(dot);
        s.fileName = LogFolder() + base.toStdString() + ".log";
    }
    return s.fileName;
}

const std::vector<std::string>& LogLines() { return State().lines; }

std::string ClearLog() {
    const std::string line = NowText() + " " + Tr("log", "LOG FILE CLEARED (TextFile.ClearLog).");
    State().lines.clear();
    State().lines.push_back(line);
    TextFile file;
    if (CreateTextFile(file, ProgramLogFileName()) != 0) return file.Problem();
    OwnerOnly(ProgramLogFileName());
    WriteTextLine(file, line);
    CloseTextFile(file);
    return file.Problem();
}

std::string SaveLogFile() {
    WriteLog(StartupTrace());
    TextFile file;
    // The log is saved at the end of the run, when its outcome is settled: a log that cannot be
    // written is said once, in words, and changes nothing of what the run did.
    if (CreateTextFile(file, ProgramLogFileName()) != 0) return file.Problem();
    OwnerOnly(ProgramLogFileName());
    for (const auto& line : State().lines)
        if (WriteTextLine(file, line) != 0) break;
    CloseTextFile(file);
    return file.Problem();
}

void ShowLogProblem(const std::string& problem) {
    if (!problem.empty()) CurrentDialogs().ShowMessage(Tr("log", kErrorCaption), problem, MessageKind::Error);
}

std::string SetupLog() {
    LogState& s = State();
    s.lines.clear();
    if (!s.forced) s.logToFile = ReadBool("LogToFile");
    std::string problem;
    if (ReadBool("ClearLogFileOnStartup")) problem = ClearLog();
    // The file just cleared is read back too; its problem, when both fail, is the one to tell.
    if (std::string loading = LoadLogFile(); problem.empty()) problem = std::move(loading);
    if (!s.forced) s.verbose = ReadBool("VerboseLogging");
    return problem;
}

void ReloadLogSettings() {
    LogState& s = State();
    if (s.forced) return;
    s.logToFile = ReadBool("LogToFile");
    s.verbose = s.logToFile && ReadBool("VerboseLogging");
}

std::string LogShutdown() { return LogToFile() ? SaveLogFile() : std::string(); }

void AppendStartupTrace(const std::string& marker) { State().trace += " " + marker + ": " + NowText(); }

const std::string& StartupTrace() { return State().trace; }

int AddLogSink(LogSink sink) {
    const int id = State().nextSink++;
    State().sinks.emplace(id, std::move(sink));
    return id;
}

void RemoveLogSink(int id) { State().sinks.erase(id); }

void ResetLogForTests() { State() = LogState(); }

// ---- text files ----

TextFile::~TextFile() {
    if (file_) std::fclose(file_);
}

bool TextFile::ReadLine(std::string& line) {
    line.clear();
    if (!file_) return false;
    int c;
    bool any = false;
    while ((c = std::fgetc(file_)) != EOF) {
        any = true;
        if (c == '\n') break;
        line += char(c);
    }
    if (!any) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

int OpenTextForReading(TextFile& file, const std::string& path) {
    if (file.file_) CloseTextFile(file);
    errno = 0;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    // A folder opens fine on Linux but cannot be read as text.
    if (f && FolderExists(path)) {
        std::fclose(f);
        f = nullptr;
        errno = EISDIR;
    }
    if (!f) {
        const int code = errno ? errno : EIO;
        file.problem_ = "Cannot open the file " + path + ": " + std::strerror(code);
        return code;
    }
    file.file_ = f;
    file.path_ = path;
    file.problem_.clear();
    return 0;
}

int CreateTextFile(TextFile& file, const std::string& path) {
    if (file.file_) CloseTextFile(file);
    errno = 0;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        const int code = errno ? errno : EIO;
        file.problem_ = "Cannot create the file " + path + ": " + std::strerror(code);
        return code;
    }
    file.file_ = f;
    file.path_ = path;
    file.problem_.clear();
    return 0;
}

int WriteTextLine(TextFile& file, const std::string& text) {
    if (!file.file_) return EBADF;
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), file.file_) != text.size() ||
        std::fwrite("\r\n", 1, 2, file.file_) != 2) {
        const int code = errno ? errno : EIO;
        if (file.writeError_ == 0) file.writeError_ = code;
        return code;
    }
    return 0;
}

int CloseTextFile(TextFile& file) {
    int code = 0;
    if (!file.file_) {
        code = EBADF;
    } else {
        errno = 0;
        if (std::fclose(file.file_) != 0) code = errno ? errno : EIO;
        // A write that failed earlier (a full disk) leaves nothing for fclose to flush, so it
        // succeeds; the file is still incomplete and the close must say so.
        if (code == 0) code = file.writeError_;
        file.file_ = nullptr;
        file.writeError_ = 0;
    }
    if (code != 0)
        file.problem_ = file.path_.empty()
                            ? std::string("Cannot close a file that was never opened")
                            : "Cannot write the file " + file.path_ + " to its end: " + std::strerror(code);
    return code;
}

}  // namespace dalmoset
