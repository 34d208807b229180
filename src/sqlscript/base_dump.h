// The dump component: which tables and objects to write, with which switches, and where to.
// The lines themselves come from a processor (dump_processor.h).
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db.h"
#include "script.h"
#include "script_scan.h"

namespace dalmoset::sqlscript {

class DumpCopy;
class DumpProcessor;
class DumpSink;

// Makes the copy that sees the bytes of the file at path as BackupToFile writes them; nullptr
// for none. Called on the writer's thread.
using FileCopyFactory = std::function<std::unique_ptr<DumpCopy>(const std::string& path)>;

// Sees each table's rows as the server sent them, while they are written (the backup's content
// digest). TableStarted comes before the table's rows are asked for, on the dump's connection.
class DumpRowObserver {
public:
    virtual ~DumpRowObserver() = default;
    virtual void TableStarted(const std::string& table, db::Connection& connection) = 0;
    virtual void RowRead(const db::Result& row) = 0;
    // For a table read in key ranges on several connections: an observer of the same kind for
    // the rows of one range, and such a range's rows added to this one. nullptr: the observer
    // cannot be split, and the table is read whole.
    virtual std::unique_ptr<DumpRowObserver> NewRangeObserver() const { return nullptr; }
    virtual void AddRange(const DumpRowObserver& /*range*/) {}
};

// Rows of a key range formatted as the file holds them: each row's values (what stands between
// its parentheses) one after another in text, one length per row.
struct RowChunk {
    std::string text;
    std::vector<uint32_t> lengths;
};

// The key ranges of one table, written in key order: each read by the writer itself or by
// another connection of the same snapshot.
class RangeReading {
public:
    virtual ~RangeReading() = default;
    // True when the writer takes range i (i > 0) to read it itself; false when another
    // connection has it. Range 0 is always the writer's.
    virtual bool TakeRange(size_t i) = 0;
    // The next chunk of a range another connection reads, in order; false after its last.
    // Throws when that connection failed.
    virtual bool NextChunk(size_t i, RowChunk& chunk) = 0;
    // Before the writer takes the chunks of range i from another connection: while that range is
    // still being read, the writer's connection reads later ranges that nobody has taken, to be
    // written when their turn comes, rather than wait with nothing to read. Throws when such a
    // read failed. The default reads nothing.
    virtual void ReadWhileWaiting(size_t /*i*/, db::Connection& /*connection*/) {}
    // Once every range is written: the rows the other connections saw, added to observer.
    virtual void AddObserved(DumpRowObserver& observer) = 0;
};

struct RangeJob {
    std::vector<std::string> queries;  // one per key range, in key order; range 0 is the writer's
    bool hexBlob = false;
    bool fieldsAsString = false;
    const DumpRowObserver* observer = nullptr;  // the writer's: each range gets one of its kind
};

// Other connections of the writer's snapshot that may read ranges of its biggest tables.
class RangeReader {
public:
    virtual ~RangeReader() = default;
    // nullptr when no other connection can help.
    virtual std::unique_ptr<RangeReading> Open(const RangeJob& job) = 0;
};

// Reads one key range on connection (inside its snapshot, in the writer's time zone), and hands
// its rows formatted as the writer would write them, in chunks; deliver returns false to end the
// read early. observer, when given, sees each row.
void ReadRange(db::Connection& connection, const std::string& query, bool hexBlob, bool fieldsAsString,
               DumpRowObserver* observer, const std::function<bool(RowChunk&)>& deliver);

// Object kinds, in the order the script holds them.
enum class DumpObject { doDatabase, doUsers, doStoredProcs, doTables, doData, doViews, doTriggers };

// A set of object kinds.
class DumpObjects {
public:
    constexpr DumpObjects() = default;
    constexpr DumpObjects(std::initializer_list<DumpObject> kinds) {
        for (DumpObject k : kinds) bits_ |= bit(k);
    }
    constexpr bool contains(DumpObject k) const { return (bits_ & bit(k)) != 0; }
    constexpr void insert(DumpObject k) { bits_ |= bit(k); }
    constexpr void erase(DumpObject k) { bits_ &= ~bit(k); }
    constexpr bool empty() const { return bits_ == 0; }
    constexpr bool operator==(const DumpObjects&) const = default;

private:
    static constexpr unsigned bit(DumpObject k) { return 1u << static_cast<unsigned>(k); }
    unsigned bits_ = 0;
};

enum class DumpInsertType { itInsert, itInsertIgnore, itReplaceInto };

struct BaseDumpOptions {
    bool GenerateHeader = true;   // header block and a comment block before each object
    bool AddDrop = true;          // DROP before CREATE; TRUNCATE before data without structure
    bool QuoteNames = false;      // quote every name, not only those that need it
    bool CompleteInsert = false;  // column list in every INSERT
    bool AddLock = true;          // LOCK TABLES / UNLOCK TABLES around the rows
    bool DisableKeys = false;     // ALTER TABLE ... DISABLE KEYS / ENABLE KEYS around the rows
    bool HexBlob = false;         // binary values as 0x... literals
    bool UseExtSyntax = true;     // many rows per INSERT
    bool UseDelayedIns = false;   // INSERT DELAYED, and no table locks
    int CommitBatchSize = 0;      // BEGIN/COMMIT around groups of rows when above 0
    DumpInsertType InsertType = DumpInsertType::itInsert;
};

// Progress per object: name, number (1-based), count, percent 0..100.
using DumpProgress = std::function<void(const std::string& name, int number, int count, int percent)>;
// Rows and bytes written so far for the table under way: every kRowProgressInterval rows and once
// when its rows end.
using DumpRowProgress = std::function<void(uint64_t rows, uint64_t bytes)>;
inline constexpr uint64_t kRowProgressInterval = 64;
// The date and time text of the header.
using DumpDateText = std::function<std::string()>;

// The local date and time as the C library's locale writes them ("%x %X").
std::string DefaultDumpDateText();

class BaseDump {
public:
    BaseDump();
    virtual ~BaseDump();
    BaseDump(const BaseDump&) = delete;
    BaseDump& operator=(const BaseDump&) = delete;

    db::Connection* Connection() const { return connection_; }
    void SetConnection(db::Connection* connection) { connection_ = connection; }

    // Tables to write; empty means every table of the database.
    const std::vector<std::string>& TableNames() const { return tableNames_; }
    void SetTableNames(std::vector<std::string> names) { tableNames_ = std::move(names); }
    // From a text of names separated by ";" (blanks around a name are dropped, empty parts skipped).
    void SetTableNamesText(std::string_view text);
    std::string TableNamesText() const;

    DumpObjects Objects() const { return objects_; }
    void SetObjects(DumpObjects objects) { objects_ = objects; }

    virtual BaseDumpOptions& BaseOptions() = 0;

    void SetDateText(DumpDateText dateText) { dateText_ = std::move(dateText); }
    std::string DateText() const;
    void SetOnProgress(DumpProgress progress) { progress_ = std::move(progress); }
    const DumpProgress& OnProgress() const { return progress_; }
    void SetOnRows(DumpRowProgress rows) { rows_ = std::move(rows); }
    const DumpRowProgress& OnRows() const { return rows_; }
    // What the last write left out on purpose, one text per table, for the caller's run log
    // (the rows of a table whose engine keeps them elsewhere, say). Cleared by each write.
    const std::vector<std::string>& Notes() const { return notes_; }
    void AddNote(std::string text) { notes_.push_back(std::move(text)); }
    // Not owned; nullptr for none.
    // Tables of at least splitRows rows (the server's estimate), InnoDB with a one-column integer
    // primary key, are read in key ranges, some of them by reader's connections; the file is the
    // same bytes.
    void SetRangeReader(RangeReader* reader, uint64_t splitRows) {
        rangeReader_ = reader;
        splitRows_ = splitRows;
    }
    RangeReader* GetRangeReader() const { return rangeReader_; }
    uint64_t SplitRows() const { return splitRows_; }
    void SetRowObserver(DumpRowObserver* observer) { rowObserver_ = observer; }
    DumpRowObserver* RowObserver() const { return rowObserver_; }
    // Every file BackupToFile writes is also handed, as it is written, to a copy from factory.
    void SetFileCopy(FileCopyFactory factory) { fileCopy_ = std::move(factory); }

    // Writes the script to a temporary file beside path and puts it in place of path once it is
    // complete and on the disk. Errors reach the caller; path then keeps its old contents (or
    // stays absent) and no temporary file is left. The new file is readable by its owner only.
    void BackupToFile(const std::string& path);
    // The same bytes into a stream.
    void BackupToStream(std::ostream& out);
    // The same lines into Lines() (without line ends and byte-order mark).
    void Backup();
    const std::vector<std::string>& Lines() const { return lines_; }

    // Restore side (restore_entry.cpp): replays a script on the connection, which must be open.
    // Before the first statement the whole input is scanned (unless the caller did that and
    // hands in its scan): a file that must not run throws ScriptRefused, one with a statement
    // larger than the server's max_allowed_packet StatementTooLarge, an unreadable character
    // ParserError, all with nothing sent. During the replay a connection that is gone ends the
    // file with ConnectionLost, a transaction the server rolled back whole with
    // TransactionRolledBack. Only regular files are opened (a pipe would block the run).
    // A file that cannot be opened and an eaFail error also reach the caller.
    void RestoreFromFile(const std::string& path, const ScriptScan* scanned = nullptr);
    void RestoreFromStream(std::istream& stream, const ScriptScan* scanned = nullptr);
    // Opens the file as RestoreFromFile does and scans it, without a connection.
    static ScriptScan ScanFile(const std::string& path);
    bool Debug = false;
    // Consecutive INSERTs into one InnoDB table go as one statement (BaseScript::MergeLimit) of
    // at most kMergedStatementBytes, and well under the session's max_allowed_packet.
    bool MergeInserts = false;
    static constexpr uint64_t kMergedStatementBytes = 1024 * 1024;
    // With MergeInserts: the dealer that may take runs of rows to other connections
    // (BaseScript::Dealer).
    RowDealer* Dealer = nullptr;
    OnErrorEvent OnError;  // copied into the script
    std::function<void(BaseDump& sender, int percent)> OnRestoreProgress;

protected:
    virtual std::unique_ptr<DumpProcessor> CreateProcessor() = 0;
    // The script class of this dump's dialect.
    virtual std::unique_ptr<BaseScript> CreateScript();

private:
    void Run(DumpSink& sink, bool byteOrderMark);

    db::Connection* connection_ = nullptr;
    std::vector<std::string> tableNames_;
    // Triggers are part of a table: a restore drops the table and its triggers with it.
    DumpObjects objects_{DumpObject::doTables, DumpObject::doData, DumpObject::doViews, DumpObject::doTriggers};
    DumpDateText dateText_;
    DumpProgress progress_;
    DumpRowProgress rows_;
    DumpRowObserver* rowObserver_ = nullptr;
    FileCopyFactory fileCopy_;
    RangeReader* rangeReader_ = nullptr;
    uint64_t splitRows_ = 0;
    std::vector<std::string> lines_;
    std::vector<std::string> notes_;
    std::unique_ptr<DumpProcessor> processor_;  // made on the first write, then kept
};

}  // namespace dalmoset::sqlscript
