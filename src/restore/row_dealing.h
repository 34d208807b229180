// One big file on several connections: after a file's CREATE TABLE and session settings, its
// rows are dealt to the run's connections that have no file of their own left, each with its own
// transaction in the session the file set. The parts are committed only once every part was
// accepted, so a failure anywhere keeps none of the file's rows.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "db.h"
#include "script.h"

namespace dalmoset::restore {

// Why the rows of a dealt file were not kept (or, for CommitPartly, only partly). line, column
// and offset are 0-based and name the refused statement (Refused) or the batch under way.
class DealtRowsFailed : public std::runtime_error {
public:
    enum class Cause { Refused, ConnectionLost, Stopped, CommitPartly };
    DealtRowsFailed(Cause cause, const std::string& message) : std::runtime_error(message), cause(cause) {}
    Cause cause;
    unsigned int code = 0;  // the server's error number
    std::string serverMessage;
    std::string statement;  // the refused statement, trimmed
    uint64_t line = 0, column = 0, offset = 0;
    int connections = 0;  // connections that held a part of the rows
    int committed = 0;    // CommitPartly: parts committed before the failure
};

// The run's connections, lent to the files whose rows are dealt out. One per run on several
// connections; its calls come from the connections' threads.
class RowDealing {
public:
    // workers: the connections' threads that will call Serve or Leave once each; halted: a stop
    // or a failed connection of the run, read between batches.
    RowDealing(int workers, std::function<bool()> halted, std::function<void(const std::string&)> log);
    ~RowDealing();
    RowDealing(const RowDealing&) = delete;
    RowDealing& operator=(const RowDealing&) = delete;

    // The dealer for a file replayed on leader, or nullptr when the file is smaller than
    // minBytes or the run has no other connection.
    std::unique_ptr<sqlscript::RowDealer> DealerFor(db::Connection& leader, const std::string& path,
                                                    uintmax_t minBytes);
    // A connection whose share of the list is done: takes parts of dealt files until every
    // connection's share is done and no dealt file is open. Leaves the connection in the session
    // it had (opened again when it was lost; left closed when that fails).
    void Serve(db::Connection& connection);
    // A connection's thread that ends without serving.
    void Leave();

    struct File;

private:
    friend class FileDealer;
    bool ServeOne(db::Connection& connection, File& file);

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::shared_ptr<File>> open_;
    int workers_;
    int done_ = 0;
    std::function<bool()> halted_;
    std::function<void(const std::string&)> log_;
};

// Whether the order of a table's rows cannot matter, so that they may go in on several
// connections at once: an InnoDB base table (the caller's MayMerge) with a primary key, no
// trigger, no foreign key checked on insert, not temporary, and an AUTO_INCREMENT column only
// where every row brings its own value (NOT NULL, in the column list when there is one, and
// NO_AUTO_VALUE_ON_ZERO in the session). head: the INSERT ... VALUES of the rows. Asked on the
// connection that created the table, in the session the file set.
bool RowOrderFree(db::Connection& c, const std::string& table, std::string_view head);

}  // namespace dalmoset::restore
