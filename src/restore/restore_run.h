// The table restore run: replays one "<table>.sql" file per ticked list entry on the company
// connection. It knows no widgets; the window, the unattended restore and the tests hand it
// the list, the folder, the dialogs and the hooks it reports through.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "backup_rules.h"
#include "db.h"
#include "dialogs.h"
#include "script_scan.h"

namespace dalmoset::restore {

// Table names of the backup files that the folder text names. The text is a path prefix, as
// the backup writes it (folder text + table + ".sql"): the files listed are those whose full
// path starts with the text and whose name ends in ".sql" in that exact case ("ACCOUNTS.SQL" is
// not one of ours); an entry is what lies between the prefix and the extension, so that
// prefix + entry + ".sql" is the file again. Order: by name without regard to case, as a
// Windows folder lists them. Only regular files count (a link to one too): a pipe, a device or
// a folder with such a name is left out, and said so in skipped. Names that differ only in case
// are two tables on a server that compares names with case; when namesIgnoreCase is set (the
// server folds them) they would restore the same table, so only the first is listed and the
// others are said so in skipped.
struct SqlFolderListing {
    std::vector<std::string> tables;
    std::vector<std::string> skipped;  // one line per file left out, with the reason
};
SqlFolderListing ListSqlFolder(const std::string& folderText, bool namesIgnoreCase);
std::vector<std::string> ListSqlTables(const std::string& folderText, bool namesIgnoreCase = false);

// Whether the server compares table names without case (lower_case_table_names 1 or 2).
bool ServerFoldsTableNames(db::Connection& connection);

// Name order of a Windows folder listing: by the upper-case form, then byte order.
int CompareFileNames(const std::string& a, const std::string& b);

// The progress bar's maximum for a list: one step per entry, 33 for an empty list.
int RestoreBarMaximum(int entryCount);

// The path of an entry's backup file: the same rule as the backup's.
using dalmoset::SqlFilePath;

// The entries the run walks. Ticks are read when the run reaches an entry, so a tick changed
// during the run counts for the entries still ahead.
class RestoreList {
public:
    virtual ~RestoreList() = default;
    virtual int Count() const = 0;
    virtual std::string Text(int index) const = 0;
    virtual bool Ticked(int index) const = 0;
    virtual void Select(int /*index*/) {}
};

// A plain list for the unattended restore and the tests.
class SimpleRestoreList : public RestoreList {
public:
    struct Entry {
        std::string text;
        bool ticked = true;
    };
    SimpleRestoreList() = default;
    explicit SimpleRestoreList(const std::vector<std::string>& names, bool ticked = true);
    std::vector<Entry> entries;
    std::vector<int> selected;  // every Select, in order

    int Count() const override { return static_cast<int>(entries.size()); }
    std::string Text(int index) const override { return entries.at(index).text; }
    bool Ticked(int index) const override { return entries.at(index).ticked; }
    void Select(int index) override { selected.push_back(index); }
};

// What a run did, for the line the window shows afterwards and for the exit code of the
// unattended restore.
struct RestoreCounts {
    int filesRestored = 0;        // files replayed to their end (failed statements included)
    int filesFailed = 0;          // files refused, unreadable, or cut short by a lost connection
    int statementsFailed = 0;     // statements the server refused
    bool stopped = false;         // a stop request ended the loop
    bool noFolder = false;        // no existing SQL folder: nothing was restored
    bool noFiles = false;         // the list held no file at all
    bool connectionLost = false;  // the server went away and could not be reached again
    bool fileNotOpened = false;   // a ticked entry's file could not be opened
    bool AnyFailure() const { return filesFailed > 0 || statementsFailed > 0 || noFolder || noFiles || connectionLost; }
};

// "12 filer henta inn, 0 setningar feila" and the like.
std::string DescribeCounts(const RestoreCounts& counts);

// One refused statement with where it stands in its file, or a file that did not run
// (wholeFile: the line is where the fault lies, 0 when it is the file as a whole).
struct StatementFailure {
    std::string file;
    long long line = 0;    // 1-based line of the statement's first character
    long long column = 0;  // 1-based column
    long long offset = 0;  // byte offset of the statement in the file
    std::string message;
    std::string statement;     // trimmed statement text
    unsigned serverError = 0;  // the server's error number, 0 when the refusal is not the server's
    bool wholeFile = false;
};

// "FEIL: <file>:<line>:<column>: <message>", for a file "FEIL: <file>[:<line>]: <message>".
std::string DescribeFailure(const StatementFailure& failure);
// The start of a statement on one line, for a list of failures.
std::string StatementStart(const std::string& statement, size_t length = 80);

class RestoreRun {
public:
    struct Hooks {
        db::Connection* connection = nullptr;
        Dialogs* dialogs = nullptr;  // nullptr: CurrentDialogs()
        std::function<void(const std::string&)> log;
        // Lets the window handle at most one pending event, without waiting for one.
        std::function<void()> processOneEvent;
        // The SQL-wait cursor around each file.
        std::function<void(bool)> busy;
        // Start of a run (the bar's maximum), one step per finished entry, end of the run.
        std::function<void(int)> started;
        std::function<void()> stepped;
        std::function<void()> finished;
        // The folder picker of the SQL folder, offered when the folder is missing; returns
        // the folder text afterwards (unchanged when the picker was cancelled).
        std::function<std::string()> chooseFolder;
        // Every refused statement and every file that did not run, after it has been counted.
        // Nothing of these is shown one by one: the window lists them at the end.
        std::function<void(const StatementFailure&)> statementFailed;
    };
    struct Options {
        // A file that cannot be opened ends the run (the window); the unattended restore logs
        // it and goes on with the next file. Files refused for their content never end it.
        bool stopOnFileError = true;
        // A statement larger than the server's max_allowed_packet: raise the server's limit
        // for the run (SET GLOBAL, when the account may; set back at the end) instead of
        // refusing the file. The setting "SQLRestoreRaisePacketLimit" switches it.
        bool raisePacketLimit = true;
        // A server that cannot be reached (restarting, say) is tried this many times more,
        // this far apart, before the run gives up. A refused sign-in is not tried again.
        int reconnectRetries = 5;
        int reconnectWaitMs = 2000;
        // Files that only create views are left to the caller (DeferredViews) instead of being
        // restored at the end of the run: a run that is one of several restores them once all
        // of its siblings have restored their tables.
        bool leaveViewsToCaller = false;
    };

    // stopped is the program-wide stop flag: false while the run is under way, true at its end
    // and as soon as a stop is asked for.
    RestoreRun(Hooks hooks, bool& stopped, Options options);
    RestoreRun(Hooks hooks, bool& stopped) : RestoreRun(std::move(hooks), stopped, Options()) {}

    // Restores the ticked entries of the list from folderText. Never throws for a file error:
    // the error is reported and counted. Files that only create views run after the others,
    // so that the tables they read are there. After each file the session is put back to a
    // clean state; a connection that went away is opened again before the next file.
    RestoreCounts Run(const std::string& folderText, RestoreList& list);
    // With leaveViewsToCaller: the entries of the view files the run left alone, in list order.
    const std::vector<std::string>& DeferredViews() const { return deferredViews_; }

    // Replays one file; statement errors are counted into counts and the file goes on.
    // Throws when the file cannot be opened, must not run, or the connection is lost.
    void RestoreFile(const std::string& path, RestoreCounts& counts, const sqlscript::ScriptScan* scanned = nullptr);

private:
    enum class Outcome { Done, Deferred, EndRun };
    Outcome RestoreEntry(const std::string& path, const std::string& table, RestoreCounts& counts, bool mayDefer);
    void ReportFile(const std::string& path, long long line, const std::string& message);
    // The server's limit for one statement must hold the file's largest; throws
    // StatementTooLarge when it does not and cannot be raised.
    void EnsurePacketLimit(const sqlscript::ScriptScan& scan);
    bool RaisePacketLimit(uint64_t needed);
    void PutBackPacketLimit();
    // The session as the run found it: the database and auto-commit. False when the
    // connection is gone and cannot be opened again.
    bool CleanSession();
    bool Reconnect();
    void RestoreSessionValues();
    Dialogs& dialogs() const;
    void Log(const std::string& text) const;

    Hooks hooks_;
    bool& stopped_;
    Options options_;
    std::string database_;            // the run's database, selected again after each file
    std::string autocommit_;          // the session's auto-commit when the run began
    uint64_t savedGlobalPacket_ = 0;  // the global limit before this run raised it
    std::string lostReason_;          // why the connection could not be opened again
    std::vector<std::string> deferredViews_;
};

}  // namespace dalmoset::restore
