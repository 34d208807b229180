#include "parallel_backup.h"

#include <mysql.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <numeric>
#include <stdexcept>
#include <thread>
#include <unordered_map>

#include "backup_manifest.h"
#include "company_connection.h"
#include "errors.h"
#include "run_control.h"
#include "settings_store.h"

namespace dalmoset::backup {

namespace {

// The connections whose share of the tables is done read key ranges of the biggest tables for
// the connection writing them. Each range's chunks wait in a short queue until the writer takes
// them, in key order; what a full queue cannot take goes to a temporary file, so the memory of a
// range stays small and its reader never waits for the writer.
// A chunk in a range's temporary file: the row count, the rows' lengths, the text's length, the
// text.
void WriteSpilled(std::FILE* file, const sqlscript::RowChunk& chunk) {
    const uint32_t rows = static_cast<uint32_t>(chunk.lengths.size());
    const uint64_t bytes = chunk.text.size();
    if (std::fwrite(&rows, sizeof rows, 1, file) != 1 ||
        (rows && std::fwrite(chunk.lengths.data(), sizeof(uint32_t), rows, file) != rows) ||
        std::fwrite(&bytes, sizeof bytes, 1, file) != 1 ||
        (bytes && std::fwrite(chunk.text.data(), 1, bytes, file) != bytes))
        throw FileError(std::string("A key range cannot be written to its temporary file: ") + std::strerror(errno));
}

// False at the end of the file.
bool ReadSpilled(std::FILE* file, sqlscript::RowChunk& chunk) {
    uint32_t rows = 0;
    if (std::fread(&rows, sizeof rows, 1, file) != 1) {
        if (std::feof(file)) return false;
        throw FileError("A key range cannot be read back from its temporary file");
    }
    uint64_t bytes = 0;
    chunk.lengths.resize(rows);
    if ((rows && std::fread(chunk.lengths.data(), sizeof(uint32_t), rows, file) != rows) ||
        std::fread(&bytes, sizeof bytes, 1, file) != 1)
        throw FileError("A key range cannot be read back from its temporary file");
    chunk.text.resize(bytes);
    if (bytes && std::fread(chunk.text.data(), 1, bytes, file) != bytes)
        throw FileError("A key range cannot be read back from its temporary file");
    return true;
}

class RangePool : public sqlscript::RangeReader {
public:
    explicit RangePool(int workers) : workers_(workers) {}

    struct Range {
        bool taken = false;
        bool ended = false;
        std::string error;
        std::deque<sqlscript::RowChunk> chunks;
        std::unique_ptr<sqlscript::DumpRowObserver> observer;
        bool elsewhere = false;  // read by another connection
        // Once the queue is full, the rest of the range goes to a temporary file, so that its
        // reader goes on at full speed while the writer is still at an earlier range; the writer
        // reads the file back once the range has ended.
        struct Close {
            void operator()(std::FILE* f) const { std::fclose(f); }
        };
        std::unique_ptr<std::FILE, Close> spill;
        bool spilling = false;
        bool rewound = false;
    };
    struct Job {
        sqlscript::RangeJob job;
        std::vector<Range> ranges;
        bool abandoned = false;  // the writer gave up: readers stop
        int readers = 0;         // connections reading one of its ranges now
    };

    class Reading : public sqlscript::RangeReading {
    public:
        Reading(RangePool& pool, std::shared_ptr<Job> job) : pool_(pool), job_(std::move(job)) {}
        ~Reading() override {
            std::unique_lock<std::mutex> lock(pool_.mutex_);
            job_->abandoned = true;
            for (Range& r : job_->ranges) r.chunks.clear();
            pool_.changed_.notify_all();
            pool_.changed_.wait(lock, [&] { return job_->readers == 0; });
            auto& open = pool_.open_;
            open.erase(std::remove(open.begin(), open.end(), job_), open.end());
            pool_.changed_.notify_all();
        }
        bool TakeRange(size_t i) override {
            std::lock_guard<std::mutex> lock(pool_.mutex_);
            Range& r = job_->ranges.at(i);
            if (r.taken) return false;
            r.taken = true;
            return true;
        }
        bool NextChunk(size_t i, sqlscript::RowChunk& chunk) override {
            std::unique_lock<std::mutex> lock(pool_.mutex_);
            Range& r = job_->ranges.at(i);
            pool_.changed_.wait(lock, [&] { return !r.chunks.empty() || r.ended; });
            if (!r.chunks.empty()) {
                chunk = std::move(r.chunks.front());
                r.chunks.pop_front();
                pool_.changed_.notify_all();
                return true;
            }
            if (!r.error.empty())
                throw DatabaseError("A key range of the table read on another connection failed: " + r.error);
            if (!r.spill) return false;
            // The range has ended: its file is the writer's alone now.
            lock.unlock();
            if (!r.rewound) {
                std::rewind(r.spill.get());
                r.rewound = true;
            }
            return ReadSpilled(r.spill.get(), chunk);
        }
        void ReadWhileWaiting(size_t i, db::Connection& connection) override {
            for (;;) {
                size_t ahead = 0;
                {
                    std::lock_guard<std::mutex> lock(pool_.mutex_);
                    if (job_->ranges.at(i).ended || job_->abandoned) return;
                    for (size_t j = i + 1; j < job_->ranges.size() && !ahead; ++j)
                        if (!job_->ranges[j].taken) ahead = j;
                    if (!ahead) return;
                    job_->ranges[ahead].taken = true;
                    job_->ranges[ahead].elsewhere = true;
                    ++job_->readers;
                }
                const std::string error = pool_.ReadInto(*job_, ahead, connection);
                if (!error.empty()) throw DatabaseError("A key range of the table failed: " + error);
            }
        }
        void AddObserved(sqlscript::DumpRowObserver& observer) override {
            std::lock_guard<std::mutex> lock(pool_.mutex_);
            for (const Range& r : job_->ranges)
                if (r.elsewhere && r.observer) observer.AddRange(*r.observer);
        }

    private:
        RangePool& pool_;
        std::shared_ptr<Job> job_;
    };

    std::unique_ptr<sqlscript::RangeReading> Open(const sqlscript::RangeJob& job) override {
        if (workers_ < 2) return nullptr;
        auto j = std::make_shared<Job>();
        j->job = job;
        j->ranges.resize(job.queries.size());
        // The first range is the writer's own: it reads it while the others start theirs.
        j->ranges.front().taken = true;
        if (job.observer)
            for (Range& r : j->ranges)
                if (!(r.observer = job.observer->NewRangeObserver())) return nullptr;
        std::lock_guard<std::mutex> lock(mutex_);
        open_.push_back(j);
        changed_.notify_all();
        return std::make_unique<Reading>(*this, j);
    }

    // A connection whose tables are done: reads ranges until every connection is done and no
    // table is being read in ranges.
    void Serve(db::Connection& connection) {
        std::unique_lock<std::mutex> lock(mutex_);
        ++done_;
        changed_.notify_all();
        for (;;) {
            std::shared_ptr<Job> job;
            size_t index = 0;
            changed_.wait(lock, [&] {
                for (const auto& j : open_) {
                    if (j->abandoned) continue;
                    for (size_t i = 0; i < j->ranges.size(); ++i)
                        if (!j->ranges[i].taken) {
                            job = j;
                            index = i;
                            return true;
                        }
                }
                return done_ == workers_ && open_.empty();
            });
            if (!job) return;
            Range& range = job->ranges[index];
            range.taken = true;
            range.elsewhere = true;
            ++job->readers;
            lock.unlock();
            const std::string error = ReadInto(*job, index, connection);
            lock.lock();
            ++readElsewhere_;
            // A connection that failed, or whose snapshot ended, reads nothing more: the rest
            // must come from the run's one moment.
            if (!error.empty()) break;
        }
        lock.unlock();
    }

    // Reads range index of job, taken for this connection (counted among its readers), into the
    // range's queue and then its file; ends the range. Returns why the read failed, or "".
    std::string ReadInto(Job& job, size_t index, db::Connection& connection) {
        Range& range = job.ranges[index];
        std::string error;
        try {
            sqlscript::ReadRange(connection, job.job.queries[index], job.job.hexBlob, job.job.fieldsAsString,
                                 range.observer.get(), [&](sqlscript::RowChunk& chunk) {
                                     std::unique_lock<std::mutex> hold(mutex_);
                                     if (job.abandoned) return false;
                                     if (!range.spilling && range.chunks.size() < kQueuedChunks) {
                                         range.chunks.push_back(std::move(chunk));
                                         changed_.notify_all();
                                         return true;
                                     }
                                     // From here on every chunk of the range goes to its file, in order.
                                     range.spilling = true;
                                     hold.unlock();
                                     Spill(range, chunk);
                                     return true;
                                 });
        } catch (const std::exception& e) {
            error = e.what();
        }
        std::lock_guard<std::mutex> lock(mutex_);
        range.ended = true;
        range.error = error;
        --job.readers;
        changed_.notify_all();
        return error;
    }

    void Leave() {
        std::lock_guard<std::mutex> lock(mutex_);
        ++done_;
        changed_.notify_all();
    }
    size_t ReadElsewhere() {
        std::lock_guard<std::mutex> lock(mutex_);
        return readElsewhere_;
    }

private:
    static void Spill(Range& range, const sqlscript::RowChunk& chunk) {
        if (!range.spill) {
            range.spill.reset(std::tmpfile());
            if (!range.spill)
                throw FileError(std::string("No temporary file for a key range: ") + std::strerror(errno));
            // A range is megabytes: the stdio default of a page a call would make the system
            // calls cost more than the copying.
            std::setvbuf(range.spill.get(), nullptr, _IOFBF, kSpillBuffer);
        }
        WriteSpilled(range.spill.get(), chunk);
    }

    static constexpr size_t kQueuedChunks = 4;                 // of about 256 KiB each
    static constexpr size_t kSpillBuffer = size_t(256) << 10;  // per range written to its file
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::shared_ptr<Job>> open_;
    int workers_;
    int done_ = 0;
    size_t readElsewhere_ = 0;
};

}  // namespace

ParallelTableRun::ParallelTableRun(db::Connection& main, std::vector<ParallelTable> tables, int connections,
                                   std::function<void(sqlscript::MySQLDump&)> configure)
    : main_(main), tables_(std::move(tables)), wanted_(std::max(1, connections)), configure_(std::move(configure)) {
    connections_.push_back(&main_);
}

ParallelTableRun::~ParallelTableRun() {
    for (auto& c : own_) {
        try {
            if (c->connected()) c->execute("COMMIT");
        } catch (...) {
            // A connection that is gone has no transaction left to end.
        }
    }
}

std::string ParallelTableRun::OpenMoment(const std::function<void()>& openMainSnapshot) {
    // No more connections than tables: an idle connection only costs the server. Unless a table
    // is big enough to be read in key ranges, where the connections without a table read them.
    int count = std::min<int>(wanted_, static_cast<int>(tables_.size()));
    if (count < wanted_ && HasTableToSplit()) count = wanted_;
    // Every connection is one of the server's: a run must never take the last ones, or nobody,
    // not even an administrator, could get in while it runs. Read now, as others come and go.
    count = ConnectionsForRun(main_, count, &cappedNote_);
    if (count < 2 && !cappedNote_.empty()) return cappedNote_;
    const std::string database = main_.currentDatabase();
    try {
        // Connected before the lock, so the lock is held only while the snapshots start.
        for (int i = 1; i < count; ++i) {
            auto c = std::make_unique<db::Connection>();
            c->connect(main_.params());
            if (!database.empty()) c->selectDatabase(database);
            own_.push_back(std::move(c));
        }
    } catch (const std::exception& e) {
        own_.clear();
        return std::string("the other connections cannot be opened: ") + e.what();
    }
    try {
        if (main_.inTransaction()) main_.execute("COMMIT");
        // While the lock waits for a long statement of another client, every write on the server
        // waits behind it: better one connection than a server held still for long.
        main_.execute("SET SESSION lock_wait_timeout = 10");
        main_.execute("FLUSH TABLES WITH READ LOCK");
    } catch (const std::exception& e) {
        own_.clear();
        try {
            main_.execute("SET SESSION lock_wait_timeout = DEFAULT");
        } catch (...) {}
        return std::string(
                   "no global read lock (it needs the RELOAD privilege, and no long statement of "
                   "another client in the way): ") +
               e.what();
    }
    std::string failure;
    try {
        for (auto& c : own_) {
            c->execute("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ");
            c->execute("START TRANSACTION WITH CONSISTENT SNAPSHOT");
        }
        openMainSnapshot();
    } catch (const std::exception& e) {
        failure = std::string("the snapshots could not be started: ") + e.what();
    }
    try {
        main_.execute("UNLOCK TABLES");
        main_.execute("SET SESSION lock_wait_timeout = DEFAULT");
    } catch (const std::exception& e) {
        if (failure.empty()) failure = std::string("the global read lock could not be released: ") + e.what();
    }
    // The release must not have ended the snapshot that the documents read later.
    if (failure.empty() && !main_.inTransaction()) failure = "the snapshot ended with the global read lock";
    if (!failure.empty()) {
        own_.clear();
        try {
            if (main_.connected() && main_.inTransaction()) main_.execute("COMMIT");
        } catch (...) {}
        return failure;
    }
    for (auto& c : own_) connections_.push_back(c.get());
    return {};
}

bool ParallelTableRun::HasTableToSplit() {
    try {
        db::Result r = main_.query(
            "SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() AND ENGINE = 'InnoDB' "
            "AND TABLE_ROWS >= " +
            std::to_string(splitRows_));
        while (r.next())
            for (const ParallelTable& t : tables_)
                if (t.name == r.value(0)) return true;
    } catch (const db::DbError&) {
        // Without the estimate the run takes a connection per table, as before.
    }
    return false;
}

SizeEstimate ParallelTableRun::Estimate(const std::string& table) const {
    auto it = estimates_.find(table);
    return it == estimates_.end() ? SizeEstimate{} : it->second;
}

std::vector<size_t> ParallelTableRun::Run(const std::function<void(size_t, ParallelOutcome&)>& report,
                                          const std::function<bool()>& stopRequested, const Progress& progress) {
    const size_t n = tables_.size();
    // Biggest first, so the longest table does not start last and keep one connection busy
    // alone at the end. Sizes are the server's estimates; a table it does not know counts as 0.
    std::unordered_map<std::string, uint64_t> sizes;
    try {
        db::Result r = main_.query(
            "SELECT TABLE_NAME, COALESCE(DATA_LENGTH, 0) + COALESCE(INDEX_LENGTH, 0), COALESCE(TABLE_ROWS, 0), "
            "COALESCE(DATA_LENGTH, 0) FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE()");
        while (r.next()) {
            sizes[r.text(0)] = std::strtoull(r.text(1).c_str(), nullptr, 10);
            estimates_[r.text(0)] = {std::strtoull(r.text(2).c_str(), nullptr, 10),
                                     std::strtoull(r.text(3).c_str(), nullptr, 10)};
        }
    } catch (...) {
        // Without sizes the list order is kept; the run is slower, not wrong.
    }
    std::vector<size_t> order(n);
    std::iota(order.begin(), order.end(), size_t(0));
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return sizes[tables_[a].name] > sizes[tables_[b].name]; });

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<ParallelOutcome> outcomes(n);
    // Per table: which connection took it, and the row counts not yet shown (bounded: a display
    // that falls behind sees the latest count in place of the ones it missed).
    UnitClaims claims(n);
    std::vector<std::vector<RowsWritten>> pending(n);
    std::vector<char> announced(n, 0);
    constexpr size_t kPendingLimit = 256;
    int running = 0;
    std::atomic<bool> stop{false};
    // The first exception that ended a connection's thread outside a table: the run ends as on a
    // stop, and the calling thread throws it once every thread has ended.
    std::exception_ptr workerFailure;

    // The biggest tables in key ranges: a connection whose share is done reads for the others.
    RangePool ranges(static_cast<int>(connections_.size()));
    auto work = [&](db::Connection* connection) {
        mysql_thread_init();
        bool served = false;
        try {
            sqlscript::MySQLDump writer;
            configure_(writer);
            writer.SetConnection(connection);
            writer.SetRangeReader(&ranges, splitRows_);
            size_t position = 0;  // this connection's place in the order; a table before it is taken
            for (;;) {
                size_t index = n;
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    // Read here as well as by the waiting thread: a stop asked for while a table
                    // ends must not let its connection take another one.
                    if (stop.load() || stopRequested()) {
                        stop.store(true);
                        break;
                    }
                    for (; position < n; ++position)
                        if (claims.TryClaim(order[position])) {
                            index = order[position++];
                            break;
                        }
                    if (index == n) break;
                }
                if (progress) {
                    writer.SetOnRows([&, index](uint64_t rows, uint64_t bytes) {
                        std::lock_guard<std::mutex> lock(mutex);
                        auto& p = pending[index];
                        if (p.size() < kPendingLimit) p.push_back({rows, bytes});
                        else p.back() = {rows, bytes};
                    });
                }
                ParallelOutcome outcome;
                bool keepGoing = true;
                try {
                    writer.SetRowObserver(&outcome.digest);
                    writer.SetTableNames({tables_[index].name});
                    writer.BackupToFile(tables_[index].path);
                    // Read back here, not on the thread that reports: the hashes of big files then
                    // overlap with the reading of other tables.
                    std::string error;
                    auto sha = FileSha256(tables_[index].path, &outcome.size, &error);
                    if (!sha) throw FileError("The finished file cannot be read back: " + error);
                    outcome.sha256 = *sha;
                    outcome.notes = writer.Notes();
                    outcome.ok = true;
                } catch (const std::exception& e) {
                    outcome.error = e.what();
                    // A connection that is gone, or whose snapshot ended, takes no more tables: the
                    // rest must not be read from another moment without the run saying so.
                    try {
                        keepGoing = connection->alive() && connection->inTransaction();
                    } catch (...) {
                        keepGoing = false;
                    }
                } catch (...) {
                    outcome.error = "an unknown error";
                    keepGoing = false;
                }
                writer.SetRowObserver(nullptr);
                writer.SetOnRows(nullptr);
                outcome.done = true;
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    outcomes[index] = std::move(outcome);
                }
                changed.notify_all();
                if (!keepGoing) break;
            }
            writer.SetRangeReader(nullptr, 0);
            served = true;
            if (connection->connected() && connection->inTransaction()) ranges.Serve(*connection);
            else ranges.Leave();
        } catch (...) {
            std::lock_guard<std::mutex> lock(mutex);
            if (!workerFailure) workerFailure = std::current_exception();
            stop.store(true);
        }
        if (!served) ranges.Leave();
        {
            std::lock_guard<std::mutex> lock(mutex);
            --running;
        }
        changed.notify_all();
        mysql_thread_end();
    };

    // Whichever way this thread leaves, the connections' threads take no further table and are
    // joined before the state they share goes.
    RunThreads threads([&stop] { stop.store(true); });
    for (db::Connection* c : connections_) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            ++running;
        }
        try {
            threads.Start([&work, c] { work(c); });
        } catch (...) {
            // The others must not wait for this one to read ranges.
            ranges.Leave();
            std::lock_guard<std::mutex> lock(mutex);
            --running;
            // Without a thread of its own the connection takes no table; with none at all the
            // run cannot be made.
            if (c == connections_.front()) throw;
        }
    }

    // Under the lock: hands the current table's news to progress, unlocking meanwhile.
    auto follow = [&](std::unique_lock<std::mutex>& lock, size_t index) {
        if (!progress || index >= n || !claims.Claimed(index)) return;
        const bool first = !announced[index];
        if (!first && pending[index].empty()) return;
        announced[index] = 1;
        std::vector<RowsWritten> rows;
        rows.swap(pending[index]);
        lock.unlock();
        progress(index, first, rows);
        lock.lock();
    };

    size_t reported = 0;
    for (;;) {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait_for(lock, std::chrono::milliseconds(100),
                         [&] { return running == 0 || (reported < n && outcomes[reported].done); });
        const bool finished = running == 0;
        // Outcomes are only written under the lock and never again once done.
        follow(lock, reported);
        while (reported < n && outcomes[reported].done) {
            follow(lock, reported);
            lock.unlock();
            report(reported, outcomes[reported]);
            lock.lock();
            ++reported;
        }
        if (finished) break;
        lock.unlock();
        if (!stop.load() && stopRequested()) stop.store(true);
    }
    threads.Join();
    rangesElsewhere_ = ranges.ReadElsewhere();

    std::vector<size_t> notTaken;
    for (size_t i = reported; i < n; ++i) {
        if (outcomes[i].done) {
            std::unique_lock<std::mutex> lock(mutex);
            follow(lock, i);
            lock.unlock();
            report(i, outcomes[i]);
        } else notTaken.push_back(i);
    }
    if (workerFailure) std::rethrow_exception(workerFailure);
    return notTaken;
}

}  // namespace dalmoset::backup
