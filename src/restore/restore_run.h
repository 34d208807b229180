// The table restore run: replays one "<table>.sql" file per ticked list entry on the company
// connection. It knows no widgets; the window, the unattended restore and the tests hand it
// the list, the folder, the dialogs and the hooks it reports through.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "backup_rules.h"
#include "db.h"
#include "dialogs.h"
#include "script.h"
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
    // The run takes the entry: whether it is this run's to restore now. A list that several runs
    // share gives each entry to one of them; on its own, an entry is the run's when it is ticked.
    virtual bool TryClaim(int index) { return Ticked(index); }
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
    int filesRestored = 0;  // files replayed to their end without a refused statement
    // Files refused, unreadable, cut short by a lost connection, or replayed with a statement the
    // server refused: such a file's table may be empty or half there.
    int filesFailed = 0;
    int statementsFailed = 0;     // statements the server refused
    bool stopped = false;         // a stop request ended the loop
    bool noFolder = false;        // no existing SQL folder: nothing was restored
    bool noFiles = false;         // the list held no file at all
    bool connectionLost = false;  // the server went away and could not be reached again
    bool fileNotOpened = false;   // a ticked entry's file could not be opened
    bool AnyFailure() const { return filesFailed > 0 || statementsFailed > 0 || noFolder || noFiles || connectionLost; }
    // Counts of a part of the run (a file, a connection's share) added to the run's.
    void Add(const RestoreCounts& part) {
        filesRestored += part.filesRestored;
        filesFailed += part.filesFailed;
        statementsFailed += part.statementsFailed;
        stopped = stopped || part.stopped;
        connectionLost = connectionLost || part.connectionLost;
        fileNotOpened = fileNotOpened || part.fileNotOpened;
    }
};

// "12 files restored, 0 statements failed" and the like, in the language of the locale or, for
// what scripts read, always in English.
std::string DescribeCounts(const RestoreCounts& counts, bool english = false);

// One refused statement with where it stands in its file, or a file that did not run
// (wholeFile: the line is where the fault lies, 0 when it is the file as a whole).
struct StatementFailure {
    std::string file;
    long long line = 0;    // 1-based line of the statement's first character
    long long column = 0;  // 1-based column
    long long offset = 0;  // byte offset of the statement in the file
    std::string message;
    std::string statement;  // trimmed statement text
    bool wholeFile = false;
    unsigned int code = 0;  // the server's error number of a refused statement
};

// "FEIL: <file>:<line>:<column>: <message>", for a file "FEIL: <file>[:<line>]: <message>".
std::string DescribeFailure(const StatementFailure& failure);
// The start of a statement on one line, for a list of failures.
std::string StatementStart(const std::string& statement, size_t length = 80);
// Bytes fit to show a person: control characters (other than line break and tab) and bytes that
// are no UTF-8 as \xNN, so that a binary column in a statement, or a server's message quoting
// one, shows what it holds; at most limit bytes of the input, then " ...".
std::string ReadableText(const std::string& bytes, size_t limit = std::string::npos);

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
        // A run on several connections: the dealer that may take a file's rows to the run's
        // idle connections (nullptr, or no function: every row on this connection).
        std::function<std::unique_ptr<sqlscript::RowDealer>(db::Connection& connection, const std::string& path)>
            dealerFor;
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
        // The files that create routines, views or events are left to the caller
        // (DeferredObjects) instead of being restored at the end of the run: a run that is one
        // of several restores them once all of its siblings have restored their tables.
        bool leaveObjectsToCaller = false;
        // Scripts of another tool: every file in list order, as it comes, none held back for
        // the others (one may create what the next needs).
        bool foreignScripts = false;
        // A file that does not begin with the backup files' header is refused when the run
        // reaches it (one changed after the list was made).
        bool requireBackupHeader = false;
        // On several connections, a file at least this large has its rows dealt to the
        // connections that have no file of their own left. Below it the parts would be too few
        // to keep several connections busy: a merged statement is up to 1 MB, and a file of a
        // few megabytes loads in well under a second on one connection.
        uintmax_t dealRowsFrom = 8u * 1024 * 1024;
        // Appended to each entry's file name: ".zst" for the compressed files of a generation,
        // which the engine reads by streaming decompression.
        std::string fileSuffix = {};
    };

    // stopped is the program-wide stop flag: false while the run is under way, true at its end
    // and as soon as a stop is asked for.
    RestoreRun(Hooks hooks, bool& stopped, Options options);
    RestoreRun(Hooks hooks, bool& stopped) : RestoreRun(std::move(hooks), stopped, Options()) {}

    // Restores the ticked entries of the list from folderText. Never throws for a file error:
    // the error is reported and counted. Unless the scripts are foreign, the table files run
    // first, then the routines file, then the files that only create views, the events file
    // last: a view may read tables, other views and functions, and an event may fire as soon
    // as it exists. A view file refused for an object that is not there yet (a view over a view
    // whose file comes later in the list) runs again after the others, as long as a round
    // brings one more view in. After each file the session is put back to a clean state; a
    // connection that went away is opened again before the next file.
    RestoreCounts Run(const std::string& folderText, RestoreList& list);
    // With leaveObjectsToCaller: the entries of the routines, view and events files the run
    // left alone.
    const std::vector<std::string>& DeferredObjects() const { return deferredObjects_; }

    // Replays one file; statement errors are counted into counts and the file goes on. Its rows
    // go in one transaction, committed at its end, with consecutive INSERTs into an InnoDB table
    // merged. Throws when the file cannot be opened, must not run, the connection is lost or the
    // server rolled back the transaction (nothing of it is committed then).
    void RestoreFile(const std::string& path, RestoreCounts& counts, const sqlscript::ScriptScan* scanned = nullptr);

private:
    enum class Outcome { Done, Deferred, EndRun };
    Outcome RestoreEntry(const std::string& path, const std::string& table, RestoreCounts& counts, bool mayDefer);
    struct Entry {
        std::string path, table;
    };
    // The view files, in rounds: see Run. False when the run ends.
    bool RestoreViews(std::vector<Entry> pending, RestoreCounts& counts);
    // After a file: a stop asked for ends the run.
    bool GoOn(RestoreCounts& counts);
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
    std::vector<std::string> deferredObjects_;
    // While a view file is tried: its refused statements are kept here, not reported yet.
    std::vector<StatementFailure>* heldFailures_ = nullptr;
};

}  // namespace dalmoset::restore
