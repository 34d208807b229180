#include "row_dealing.h"

#include <algorithm>
#include <deque>
#include <filesystem>
#include <optional>
#include <system_error>

#include "compressed_file.h"

namespace dalmoset::restore {

namespace {

// How long one part waits for a row lock before it gives up. The table is the file's own, fresh
// from its CREATE TABLE, so the only lock one part can wait for is a row another part holds
// uncommitted: the same key twice in the file, which fails the file in any case. The server's
// default (50 seconds) would only make that failure slow.
constexpr int kPartLockWaitSeconds = 5;

struct Failure {
    DealtRowsFailed::Cause cause = DealtRowsFailed::Cause::Refused;
    unsigned int code = 0;
    std::string message;
    std::string statement;
    uint64_t line = 0, column = 0, offset = 0;
};

std::string Trimmed(std::string text) {
    const auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    while (!text.empty() && blank(text.back())) text.pop_back();
    size_t start = 0;
    while (start < text.size() && blank(text[start])) ++start;
    return text.substr(start);
}

Failure FailureAt(const db::DbError& e, const sqlscript::RowBatch& batch, size_t part, bool named) {
    Failure f;
    f.cause = sqlscript::IsConnectionLost(e.code()) ? DealtRowsFailed::Cause::ConnectionLost
                                                    : DealtRowsFailed::Cause::Refused;
    f.code = e.code();
    f.message = e.what();
    const sqlscript::RowBatch::Part& p = batch.parts[part];
    f.line = p.line;
    f.column = p.col;
    f.offset = p.offset;
    if (named) f.statement = Trimmed(batch.Statement(part));
    return f;
}

// Sends a batch as one statement; refused as a whole (InnoDB takes back all of it), its
// statements again one by one, so that the refusal names the statement of the file.
std::optional<Failure> SendBatch(db::Connection& c, const sqlscript::RowBatch& batch) {
    if (batch.parts.empty()) return std::nullopt;
    if (batch.parts.size() > 1) {
        try {
            c.execute(batch.text);
            return std::nullopt;
        } catch (const db::DbError& e) {
            if (sqlscript::IsConnectionLost(e.code())) return FailureAt(e, batch, 0, false);
        }
    }
    for (size_t i = 0; i < batch.parts.size(); ++i) {
        try {
            c.execute(batch.Statement(i));
        } catch (const db::DbError& e) {
            return FailureAt(e, batch, i, true);
        }
    }
    return std::nullopt;
}

// Whether a part's connection is still there, just before the commit.
std::optional<Failure> Probe(db::Connection& c) {
    try {
        c.queryValue("SELECT 1");
        return std::nullopt;
    } catch (const db::DbError& e) {
        Failure f;
        f.cause = DealtRowsFailed::Cause::ConnectionLost;
        f.code = e.code();
        f.message = e.what();
        return f;
    }
}

std::string Connections(int n) { return std::to_string(n) + (n == 1 ? " connection" : " connections"); }

DealtRowsFailed MakeError(const Failure& f, int connections, int committed) {
    using Cause = DealtRowsFailed::Cause;
    std::string text;
    switch (f.cause) {
    case Cause::Refused:
        text = f.message + " (the file's rows went in on " + Connections(connections) +
               ", each part in its own transaction: none of its rows are kept, and the rest of the file was "
               "not replayed)";
        break;
    case Cause::ConnectionLost:
        text = "The connection to the server was lost on one of the " + Connections(connections) +
               " loading the file's rows (" + f.message +
               "): none of its rows are kept, and the rest of the file was not replayed";
        break;
    case Cause::Stopped:
        text = "Stopped while the file's rows went in on " + Connections(connections) +
               ": none of its rows are kept, and the rest of the file was not replayed";
        break;
    case Cause::CommitPartly:
        text = "The commit of the file's rows failed on one of the " + Connections(connections) + " loading them (" +
               f.message + ") after " + std::to_string(committed) + " of them had committed: the table holds " +
               (committed > 0 ? "only part of its rows" : "none of its rows");
        break;
    }
    DealtRowsFailed e(f.cause, text);
    e.code = f.code;
    e.serverMessage = f.message;
    e.statement = f.statement;
    e.line = f.line;
    e.column = f.column;
    e.offset = f.offset;
    e.connections = connections;
    e.committed = committed;
    return e;
}

// The session a connection had before it took a part, given back afterwards.
struct OwnSession {
    std::string database;
    std::string autocommit;
};

// False when the connection is gone and cannot be opened again.
bool PutBack(db::Connection& c, const OwnSession& own, const std::function<void(const std::string&)>& log) {
    try {
        c.resetSession();
    } catch (const db::DbError&) {
        try {
            c.connect(c.params());
        } catch (const std::exception& e) {
            c.disconnect();
            if (log)
                log(std::string("WARNING: A connection of the restore is gone and cannot be opened again: ") +
                    e.what());
            return false;
        }
    }
    try {
        if (!own.database.empty()) c.selectDatabase(own.database);
        if (!own.autocommit.empty()) c.execute("SET autocommit=" + own.autocommit);
        return true;
    } catch (const db::DbError& e) {
        if (log) log(std::string("WARNING: A connection of the restore cannot be used again: ") + e.what());
        c.disconnect();
        return false;
    }
}

}  // namespace

struct RowDealing::File {
    std::string path;
    std::string database, charset;
    std::vector<std::string> session;
    std::deque<sqlscript::RowBatch> queue;
    size_t capacity = 2;
    bool rowsEnded = false;  // no further batch comes
    int helpers = 0;         // connections that joined the leader
    int ready = 0;           // of them, those done with their rows, waiting for the decision
    enum class Decision { None, Commit, Rollback } decision = Decision::None;
    int acks = 0;       // helpers that carried the decision out
    int committed = 0;  // of them, those that committed
    std::string commitError;
    std::optional<Failure> failure;  // the first, the one reported
};

// The dealer of one file, on its leader's connection (the one replaying the file).
class FileDealer : public sqlscript::RowDealer {
public:
    FileDealer(RowDealing& pool, db::Connection& leader, std::string path)
        : pool_(pool), leader_(leader), path_(std::move(path)) {}
    ~FileDealer() override { Abandon(); }

    bool Begin(std::string_view table, std::string_view head,
               const std::vector<std::string>& sessionStatements) override {
        if (file_) return false;
        const std::string name = sqlscript::UnquotedName(table);
        if (name.empty()) return false;
        try {
            // A file that commits each statement itself wants no transaction held open.
            if (leader_.queryValue("SELECT @@autocommit") != "0") return false;
            if (!RowOrderFree(leader_, name, head)) return false;
            // A LOCK TABLES of the file before its rows would keep the other connections out.
            leader_.execute("UNLOCK TABLES");
            savedLockWait_ = leader_.queryValue("SELECT @@SESSION.innodb_lock_wait_timeout");
            leader_.execute("SET SESSION innodb_lock_wait_timeout = " + std::to_string(kPartLockWaitSeconds));
        } catch (const db::DbError& e) {
            if (sqlscript::IsConnectionLost(e.code())) throw;
            return false;
        }
        auto file = std::make_shared<RowDealing::File>();
        file->path = path_;
        file->database = leader_.currentDatabase();
        file->charset = leader_.characterSet();
        file->session = sessionStatements;
        file->capacity = static_cast<size_t>(std::max(2, pool_.workers_));
        std::lock_guard<std::mutex> lock(pool_.mutex_);
        file_ = std::move(file);
        pool_.open_.push_back(file_);
        pool_.changed_.notify_all();
        return true;
    }

    void Deal(sqlscript::RowBatch batch) override {
        std::unique_lock<std::mutex> lock(pool_.mutex_);
        ThrowIfEnded();
        if (file_->queue.size() < file_->capacity) {
            file_->queue.push_back(std::move(batch));
            pool_.changed_.notify_all();
            return;
        }
        // Every connection has work ahead: the leader sends this one itself.
        lock.unlock();
        std::optional<Failure> failed = SendBatch(leader_, batch);
        lock.lock();
        if (failed) Fail(*failed);
        ThrowIfEnded();
    }

    void Finish() override {
        std::unique_lock<std::mutex> lock(pool_.mutex_);
        file_->rowsEnded = true;
        pool_.changed_.notify_all();
        while (!file_->failure && !file_->queue.empty()) {
            sqlscript::RowBatch batch = std::move(file_->queue.front());
            file_->queue.pop_front();
            lock.unlock();
            std::optional<Failure> failed = SendBatch(leader_, batch);
            lock.lock();
            if (failed) Fail(*failed);
        }
        pool_.changed_.wait(lock, [&] { return file_->ready == file_->helpers; });
        ThrowIfEnded(false);
        lock.unlock();
        // A connection lost while it had nothing to send would fail only at its COMMIT, when
        // the others may have committed: each part asks first.
        if (std::optional<Failure> gone = Probe(leader_)) {
            lock.lock();
            Fail(*gone);
            ThrowIfEnded(false);
        }
        lock.lock();
        ThrowIfEnded(false);
        // Every part was accepted: each connection commits its own.
        const int helpers = file_->helpers;
        file_->decision = RowDealing::File::Decision::Commit;
        pool_.changed_.notify_all();
        pool_.changed_.wait(lock, [&] { return file_->acks == helpers; });
        const int committed = file_->committed;
        std::string error = file_->commitError;
        lock.unlock();
        if (committed == helpers) {
            try {
                leader_.execute("COMMIT");
            } catch (const db::DbError& e) {
                error = e.what();
            }
        }
        if (!error.empty()) {
            // Nothing to undo of what has committed; the rest is taken back.
            try {
                leader_.execute("ROLLBACK");
            } catch (const db::DbError&) {}
            Close();
            Failure f;
            f.cause = DealtRowsFailed::Cause::CommitPartly;
            f.message = error;
            throw MakeError(f, helpers + 1, committed);
        }
        try {
            leader_.execute("SET SESSION innodb_lock_wait_timeout = " + savedLockWait_);
        } catch (const db::DbError&) {}
        Close();
        if (pool_.log_ && helpers > 0)
            pool_.log_("SQL-Restore: " + path_ + ": its rows went in on " + Connections(helpers + 1));
    }

private:
    // Under the pool's lock.
    void Fail(const Failure& f) {
        if (!file_->failure) file_->failure = f;
        file_->queue.clear();
        pool_.changed_.notify_all();
    }

    // Under the pool's lock: a failure of any part, or a stop, ends the file. What the parts
    // hold is taken back when the dealer goes (Abandon).
    void ThrowIfEnded(bool stopMatters = true) {
        if (!file_->failure && stopMatters && pool_.halted_()) {
            Failure f;
            f.cause = DealtRowsFailed::Cause::Stopped;
            Fail(f);
        }
        if (file_->failure) throw MakeError(*file_->failure, file_->helpers + 1, 0);
    }

    // Takes back every part: the rows end failed, or the script ended by an error of its own.
    void Abandon() noexcept {
        if (!file_) return;
        {
            std::unique_lock<std::mutex> lock(pool_.mutex_);
            if (!file_->failure) {
                Failure f;
                f.cause = DealtRowsFailed::Cause::Stopped;
                file_->failure = f;
            }
            file_->rowsEnded = true;
            file_->queue.clear();
            pool_.changed_.notify_all();
            pool_.changed_.wait(lock, [&] { return file_->ready == file_->helpers; });
            if (file_->decision == RowDealing::File::Decision::None) {
                file_->decision = RowDealing::File::Decision::Rollback;
                pool_.changed_.notify_all();
            }
            pool_.changed_.wait(lock, [&] { return file_->acks == file_->helpers; });
        }
        try {
            if (leader_.connected()) leader_.execute("ROLLBACK");
        } catch (...) {
            // A lost connection has taken its part back already.
        }
        Close();
    }

    void Close() noexcept {
        std::lock_guard<std::mutex> lock(pool_.mutex_);
        auto& open = pool_.open_;
        open.erase(std::remove(open.begin(), open.end(), file_), open.end());
        file_.reset();
        pool_.changed_.notify_all();
    }

    RowDealing& pool_;
    db::Connection& leader_;
    std::string path_;
    std::shared_ptr<RowDealing::File> file_;
    std::string savedLockWait_ = "50";
};

RowDealing::RowDealing(int workers, std::function<bool()> halted, std::function<void(const std::string&)> log)
    : workers_(workers), halted_(std::move(halted)), log_(std::move(log)) {}

RowDealing::~RowDealing() = default;

std::unique_ptr<sqlscript::RowDealer> RowDealing::DealerFor(db::Connection& leader, const std::string& path,
                                                            uintmax_t minBytes) {
    if (workers_ < 2) return nullptr;
    // A generation's compressed file counts by the size of the statements it holds.
    std::error_code ec;
    const bool compressed = path.size() > 4 && path.compare(path.size() - 4, 4, ".zst") == 0;
    const uintmax_t size = compressed ? sqlscript::PlainSize(path).value_or(0) : std::filesystem::file_size(path, ec);
    if (ec || size < minBytes) return nullptr;
    return std::make_unique<FileDealer>(*this, leader, path);
}

void RowDealing::Leave() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++done_;
    changed_.notify_all();
}

void RowDealing::Serve(db::Connection& connection) {
    OwnSession own;
    bool usable = connection.connected();
    if (usable) {
        try {
            own.database = connection.currentDatabase();
            own.autocommit = connection.queryValue("SELECT @@autocommit");
        } catch (const db::DbError&) {
            usable = false;
        }
    }
    std::unique_lock<std::mutex> lock(mutex_);
    ++done_;
    changed_.notify_all();
    while (usable) {
        std::shared_ptr<File> pick;
        changed_.wait(lock, [&] {
            for (const auto& f : open_)
                if (!f->rowsEnded && !f->failure && !f->queue.empty()) {
                    pick = f;
                    return true;
                }
            return done_ == workers_ && open_.empty();
        });
        if (!pick) return;
        if (halted_()) {
            // No new part after a stop; the leaders end their files.
            changed_.wait(lock, [&] { return done_ == workers_ && open_.empty(); });
            return;
        }
        ++pick->helpers;
        lock.unlock();
        ServeOne(connection, *pick);
        usable = PutBack(connection, own, log_);
        lock.lock();
    }
}

// One part of a file, joined under the pool's lock. True when the connection held rows.
bool RowDealing::ServeOne(db::Connection& c, File& file) {
    std::unique_lock<std::mutex> lock(mutex_, std::defer_lock);
    try {
        // The session the file set on the leader: its database, character set and SET statements.
        if (!file.database.empty()) c.selectDatabase(file.database);
        if (c.characterSet() != file.charset) c.setCharacterSet(file.charset);
        for (const std::string& statement : file.session) c.execute(statement);
        c.execute("SET SESSION autocommit = 0, SESSION innodb_lock_wait_timeout = " +
                  std::to_string(kPartLockWaitSeconds));
    } catch (const db::DbError&) {
        // It holds no rows yet: the leader and the others go on without it.
        lock.lock();
        --file.helpers;
        changed_.notify_all();
        return false;
    }
    lock.lock();
    for (;;) {
        changed_.wait(lock, [&] { return !file.queue.empty() || file.rowsEnded || file.failure; });
        if (file.failure || file.queue.empty()) break;
        sqlscript::RowBatch batch = std::move(file.queue.front());
        file.queue.pop_front();
        lock.unlock();
        std::optional<Failure> failed = SendBatch(c, batch);
        lock.lock();
        if (failed) {
            if (!file.failure) file.failure = *failed;
            file.queue.clear();
            changed_.notify_all();
            break;
        }
    }
    if (!file.failure) {
        lock.unlock();
        std::optional<Failure> gone = Probe(c);
        lock.lock();
        if (gone && !file.failure) file.failure = *gone;
    }
    ++file.ready;
    changed_.notify_all();
    changed_.wait(lock, [&] { return file.decision != File::Decision::None; });
    const bool commit = file.decision == File::Decision::Commit;
    lock.unlock();
    std::string error;
    try {
        c.execute(commit ? "COMMIT" : "ROLLBACK");
    } catch (const db::DbError& e) {
        error = e.what();
    }
    lock.lock();
    ++file.acks;
    if (commit && error.empty()) ++file.committed;
    if (commit && !error.empty() && file.commitError.empty()) file.commitError = error;
    changed_.notify_all();
    return true;
}

bool RowOrderFree(db::Connection& c, const std::string& table, std::string_view head) {
    {
        // A temporary table of the leader's session is no table the other connections see.
        db::Result r = c.query("SHOW CREATE TABLE " + db::Connection::quoteIdentifier(table));
        if (!r.next() || r.value(1).substr(0, 16) == "CREATE TEMPORARY") return false;
    }
    const std::string name = c.quoteString(table);
    db::Result r = c.query(
        "SELECT (SELECT COUNT(*) FROM information_schema.TABLE_CONSTRAINTS WHERE CONSTRAINT_SCHEMA = DATABASE() "
        "AND TABLE_NAME = " +
        name +
        " AND CONSTRAINT_TYPE = 'PRIMARY KEY'), "
        "(SELECT COUNT(*) FROM information_schema.TRIGGERS WHERE EVENT_OBJECT_SCHEMA = DATABASE() AND "
        "EVENT_OBJECT_TABLE = " +
        name +
        "), "
        "@@foreign_key_checks AND (SELECT COUNT(*) FROM information_schema.REFERENTIAL_CONSTRAINTS WHERE "
        "CONSTRAINT_SCHEMA = DATABASE() AND TABLE_NAME = " +
        name +
        ") > 0, "
        "FIND_IN_SET('NO_AUTO_VALUE_ON_ZERO', @@sql_mode) > 0");
    if (!r.next()) return false;
    // Without a primary key the rows' order is what a plain SELECT shows; a trigger may read
    // what the rows before it left; a checked foreign key of the table to itself needs the
    // parent row first.
    if (r.value(0) == "0" || r.value(1) != "0" || r.value(2) != "0") return false;
    const bool keepsZero = r.value(3) == "1";
    r.close();
    db::Result ai = c.query(
        "SELECT COLUMN_NAME, IS_NULLABLE FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() AND "
        "TABLE_NAME = " +
        name + " AND EXTRA LIKE '%auto_increment%'");
    while (ai.next()) {
        // A row without its own value would take the next number, which depends on the order.
        if (!keepsZero || ai.value(1) != "NO") return false;
        if (head.find('(') != std::string_view::npos &&
            head.find(db::Connection::quoteIdentifier(ai.value(0))) == std::string_view::npos)
            return false;
    }
    return true;
}

}  // namespace dalmoset::restore
