// The table run on several connections: the tables are spread over the connections, biggest
// first, and every connection reads the same moment of the database. Only plain objects cross
// the threads (connections, dump writers, digests); the session's view, log, manifest and tally
// stay on the calling thread, which hands each table's outcome back in the order of the list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "backup_rules.h"
#include "content_digest.h"
#include "db.h"
#include "mysql_dump.h"

namespace dalmoset::backup {

struct ParallelTable {
    std::string name;
    std::string path;  // the table's file
};

// A table's rows and bytes written so far, as the dump writer reports them.
struct RowsWritten {
    uint64_t rows = 0;
    uint64_t bytes = 0;
};

// The server's estimate of a table (information_schema), for a progress display.
struct SizeEstimate {
    uint64_t rows = 0;
    uint64_t bytes = 0;
};

struct ParallelOutcome {
    bool done = false;  // the table was taken and ended (written or failed)
    bool ok = false;
    std::string error;
    sqlscript::ContentDigest digest;  // of the rows written, when ok
    std::string sha256;               // of the finished file, read back on its connection's thread, when ok
    uint64_t size = 0;
    std::vector<std::string> notes;  // the writer's notes for the run log, when ok
};

class ParallelTableRun {
public:
    // main is the company connection, with no snapshot open yet; it becomes one of the
    // connections. configure sets up each connection's own dump writer as the session's.
    ParallelTableRun(db::Connection& main, std::vector<ParallelTable> tables, int connections,
                     std::function<void(sqlscript::MySQLDump&)> configure);
    ~ParallelTableRun();
    ParallelTableRun(const ParallelTableRun&) = delete;
    ParallelTableRun& operator=(const ParallelTableRun&) = delete;

    // Opens the other connections and starts every connection's snapshot while a global read
    // lock holds the database still, then releases the lock. openMainSnapshot starts main's
    // snapshot (the session keeps it for the documents after the tables). Returns an empty text
    // when all connections share the moment; otherwise why not, with no other connection left
    // open and main's snapshot not started, so the run can go on with one connection.
    std::string OpenMoment(const std::function<void()>& openMainSnapshot);
    int Connections() const { return static_cast<int>(connections_.size()); }
    // When the server's room for connections made OpenMoment take fewer than asked: why, for
    // the run log; empty otherwise.
    const std::string& CappedNote() const { return cappedNote_; }

    // Writes the tables. Each ended table is handed to report on this thread in the order of the
    // list, as soon as the tables before it have ended. Once stopRequested says so, every
    // connection ends after its current table (the connections' threads call it too: it must be
    // safe to call from any thread). Returns the indexes of the tables never taken (a stop, or connections lost), in
    // list order; the tables that ended after one of those are handed to report at the end, in list order too.
    // progress, when given, follows the table whose turn it is in the list (the one report waits
    // for) on this thread: first once it has been taken (with no rows), then with the rows
    // written since, always before that table is handed to report.
    using Progress = std::function<void(size_t index, bool first, const std::vector<RowsWritten>& rows)>;
    std::vector<size_t> Run(const std::function<void(size_t index, ParallelOutcome& outcome)>& report,
                            const std::function<bool()>& stopRequested, const Progress& progress = nullptr);
    // The server's estimate of a table of the run, as read when Run started.
    SizeEstimate Estimate(const std::string& table) const;
    // Tables of at least this many rows (the server's estimate; InnoDB with a one-column integer
    // primary key) are read in key ranges, by their writer and by the connections whose tables
    // are done, into the same file bytes. Below it a table is read in well under a second.
    void SetSplitRows(uint64_t rows) { splitRows_ = rows; }
    // After Run: how many key ranges connections read for another connection's table.
    size_t RangesReadElsewhere() const { return rangesElsewhere_; }

private:
    // Whether a table of the run is one to read in key ranges (the server's estimate).
    bool HasTableToSplit();

    db::Connection& main_;
    std::vector<ParallelTable> tables_;
    int wanted_;
    std::function<void(sqlscript::MySQLDump&)> configure_;
    std::vector<db::Connection*> connections_;          // [0] is main
    std::vector<std::unique_ptr<db::Connection>> own_;  // the others
    std::map<std::string, SizeEstimate> estimates_;
    std::string cappedNote_;
    uint64_t splitRows_ = 250000;
    size_t rangesElsewhere_ = 0;
};

}  // namespace dalmoset::backup
