// The program-wide log and the small text-file operations that show a message when a file
// cannot be opened, created or closed.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace dalmoset {

// ---- the log ----

// Appends "<date> <time> <text>" to the log list when LogToFile is on. Extra sinks get the same
// line whether or not LogToFile is on (the unattended run echoes to stderr).
void WriteLog(const std::string& text);

bool LogToFile();
void SetLogToFile(bool on);
bool VerboseLogging();
void SetVerboseLogging(bool on);
// "--debug" and "-install": both flags stay on whatever the settings say.
void ForceLogging();
bool LoggingForced();

// The log file: the "log" folder + the program's file name with ".log"; fixed at first use.
std::string ProgramLogFileName();
const std::vector<std::string>& LogLines();

// The log's file functions show nothing: each returns what went wrong with the file (empty when
// nothing did), and its caller decides whether a person sees it (ShowLogProblem).

// Starts a new log file holding one line that says so.
std::string ClearLog();
// Adds the start-up trace as a line and writes the whole list to the log file.
std::string SaveLogFile();
// Shows a problem of the log's files in the standard error box; nothing when it is empty.
void ShowLogProblem(const std::string& problem);

// Set-up at start (after the settings file is open): flags, clearing, loading the old file.
std::string SetupLog();
// After the user's server-side settings were merged: the flags again from the settings.
void ReloadLogSettings();
// End of the program: saves the file when LogToFile is on.
std::string LogShutdown();

// The start-up trace: the early stages append " MARKER: <date> <time>".
void AppendStartupTrace(const std::string& marker);
const std::string& StartupTrace();

using LogSink = std::function<void(const std::string& line)>;
int AddLogSink(LogSink sink);
void RemoveLogSink(int id);

// Back to the state before start-up (tests).
void ResetLogForTests();

// ---- text files ----

// An open text file, read line by line or written line by line (UTF-8, CR LF line ends).
class TextFile {
public:
    TextFile() = default;
    ~TextFile();
    TextFile(const TextFile&) = delete;
    TextFile& operator=(const TextFile&) = delete;

    bool IsOpen() const { return file_ != nullptr; }
    const std::string& Path() const { return path_; }
    // What the last failed open, creation or close met, in words for a person; the functions
    // below show nothing themselves.
    const std::string& Problem() const { return problem_; }
    // Next line without its line end; false at the end of the file.
    bool ReadLine(std::string& line);

private:
    friend int OpenTextForReading(TextFile&, const std::string&);
    friend int CreateTextFile(TextFile&, const std::string&);
    friend int WriteTextLine(TextFile&, const std::string&);
    friend int CloseTextFile(TextFile&);
    std::FILE* file_ = nullptr;
    std::string path_;
    int writeError_ = 0;  // first failed write; the close reports it
    std::string problem_;
};

// Each returns the error number of the failed operation, 0 on success.
int OpenTextForReading(TextFile& file, const std::string& path);
int CreateTextFile(TextFile& file, const std::string& path);
int WriteTextLine(TextFile& file, const std::string& text);
int CloseTextFile(TextFile& file);

}  // namespace dalmoset
