#include "parallel_restore.h"

#include <mysql.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "base_dump.h"
#include "compressed_file.h"
#include "dialogs.h"
#include "platform.h"
#include "row_dealing.h"
#include "settings_store.h"
#include "translation.h"

namespace dalmoset::restore {

namespace {

// One dialogs object answers for every connection, one question at a time.
class LockedDialogs : public Dialogs {
public:
    LockedDialogs(Dialogs& inner, std::mutex& mutex) : inner_(inner), mutex_(mutex) {}
    void ShowMessage(const std::string& caption, const std::string& text, MessageKind kind) override {
        std::lock_guard<std::mutex> lock(mutex_);
        inner_.ShowMessage(caption, text, kind);
    }
    bool AskYesNo(const std::string& caption, const std::string& text, bool defaultYes) override {
        std::lock_guard<std::mutex> lock(mutex_);
        return inner_.AskYesNo(caption, text, defaultYes);
    }
    std::optional<std::string> InputText(const std::string& caption, const std::string& prompt,
                                         const std::string& initial, bool secret) override {
        std::lock_guard<std::mutex> lock(mutex_);
        return inner_.InputText(caption, prompt, initial, secret);
    }
    std::string ChooseFolder(const std::string& title, const std::string& startFolder) override {
        std::lock_guard<std::mutex> lock(mutex_);
        return inner_.ChooseFolder(title, startFolder);
    }

private:
    Dialogs& inner_;
    std::mutex& mutex_;
};

// Every connection walks the whole list, biggest file first (so the longest file does not start
// last); an entry is restored by the one connection whose TryClaim takes it. The list itself is
// only read while the connections run.
class ClaimedList : public RestoreList {
public:
    ClaimedList(const SimpleRestoreList& list, std::vector<int> order, UnitClaims& claims, std::function<bool()> halted)
        : list_(list), order_(std::move(order)), claims_(claims), halted_(std::move(halted)) {}
    int Count() const override { return list_.Count(); }
    std::string Text(int index) const override { return list_.Text(Entry(index)); }
    // Ticked and not yet taken by a connection.
    bool Ticked(int index) const override {
        return list_.Ticked(Entry(index)) && !claims_.Claimed(static_cast<size_t>(Entry(index)));
    }
    bool TryClaim(int index) override {
        // After a stop no connection takes a new file.
        if (halted_()) return false;
        return list_.Ticked(Entry(index)) && claims_.TryClaim(static_cast<size_t>(Entry(index)));
    }

private:
    int Entry(int index) const { return order_[static_cast<size_t>(index)]; }

    const SimpleRestoreList& list_;
    std::vector<int> order_;
    UnitClaims& claims_;
    std::function<bool()> halted_;
};

// The entries of a list as they are, except that none counts as ticked once a stop was asked for:
// the run then starts no further file.
class StoppableList : public RestoreList {
public:
    StoppableList(RestoreList& list, const StopToken& stop) : list_(list), stop_(stop) {}
    int Count() const override { return list_.Count(); }
    std::string Text(int index) const override { return list_.Text(index); }
    bool Ticked(int index) const override { return !stop_.Requested() && list_.Ticked(index); }
    bool TryClaim(int index) override { return !stop_.Requested() && list_.TryClaim(index); }
    void Select(int index) override { list_.Select(index); }

private:
    RestoreList& list_;
    const StopToken& stop_;
};

// One RestoreRun on hooks.connection that ends after the file under way once stop is asked for.
RestoreCounts RunOne(const std::string& folderText, RestoreList& list, RestoreRun::Hooks hooks, StopToken& stop,
                     const RestoreRun::Options& options) {
    bool ownStop = true;
    const std::function<void()> event = hooks.processOneEvent;
    hooks.processOneEvent = [&ownStop, &stop, event] {
        if (event) event();
        if (stop.Requested()) ownStop = true;
    };
    StoppableList stoppable(list, stop);
    RestoreCounts counts = RestoreRun(std::move(hooks), ownStop, options).Run(folderText, stoppable);
    if (stop.Requested()) counts.stopped = true;
    return counts;
}

// Reads a server variable as a number; 0 when it has none.
uint64_t ServerValue(db::Connection& c, const char* expression) {
    const std::string text = c.queryValue(std::string("SELECT ") + expression);
    return text.empty() ? 0 : std::stoull(text);
}

// The server's global max_allowed_packet, raised once for a run on several connections and put
// back once when the run is over, also when it ends by an exception. A session takes the global
// value when it begins, so the connections opened after the raise have it, and the first one is
// opened again.
class PacketLimitRaise {
public:
    PacketLimitRaise(db::Connection& first, std::function<void(const std::string&)> log)
        : first_(first), log_(std::move(log)) {}
    ~PacketLimitRaise() { PutBack(); }
    PacketLimitRaise(const PacketLimitRaise&) = delete;
    PacketLimitRaise& operator=(const PacketLimitRaise&) = delete;

    // needed: the packet limit the largest statement of the run needs. The run goes on when the
    // limit cannot be raised: the files that need more are then refused one by one, with the
    // reason.
    void Raise(uint64_t needed) {
        // The server's own ceiling; its values are whole kilobytes.
        constexpr uint64_t kCeiling = 1024ull * 1024 * 1024;
        const uint64_t value = std::min((needed + 1023) / 1024 * 1024, kCeiling);
        try {
            const uint64_t global = ServerValue(first_, "@@GLOBAL.max_allowed_packet");
            if (global < value) {
                first_.execute("SET GLOBAL max_allowed_packet = " + std::to_string(value));
                saved_ = global;
                Log(Tr("restore",
                       "max_allowed_packet on the server was raised from %1 to %2 for this restore, and "
                       "is set back afterwards")
                        .arg(static_cast<unsigned long long>(global))
                        .arg(static_cast<unsigned long long>(value)));
            }
            // The first connection's session began before: only a new session sees the raise.
            if (ServerValue(first_, "@@SESSION.max_allowed_packet") < value) Reopen();
        } catch (const db::DbError& e) {
            Log(Tr("restore", "WARNING: max_allowed_packet cannot be raised: %1").arg(e.what()));
        }
    }

    void PutBack() {
        if (!saved_) return;
        const uint64_t saved = *saved_;
        saved_.reset();
        const std::string set = "SET GLOBAL max_allowed_packet = " + std::to_string(saved);
        try {
            if (first_.connected() && first_.alive()) {
                first_.execute(set);
            } else {
                // The first connection is gone: the server must not stay raised for that.
                db::Connection c;
                c.connect(first_.params());
                c.execute(set);
            }
            Log(Tr("restore", "max_allowed_packet on the server was set back to %1")
                    .arg(static_cast<unsigned long long>(saved)));
        } catch (const std::exception& e) {
            Log(Tr("restore", "WARNING: max_allowed_packet on the server could not be set back to %1: %2")
                    .arg(static_cast<unsigned long long>(saved))
                    .arg(e.what()));
        }
    }

private:
    void Reopen() {
        const std::string database = first_.currentDatabase();
        const std::string autocommit = first_.queryValue("SELECT @@autocommit");
        first_.connect(first_.params());
        if (!database.empty()) first_.selectDatabase(database);
        if (!autocommit.empty()) first_.execute("SET autocommit=" + autocommit);
    }
    // Also called on the way out of an exception: a log that fails must not end the program.
    void Log(const std::string& line) const noexcept {
        try {
            if (log_) log_(line);
        } catch (...) {}
    }

    db::Connection& first_;
    std::function<void(const std::string&)> log_;
    std::optional<uint64_t> saved_;  // the server's value before the raise
};

// The packet limit the largest statement of the ticked files needs, 0 when every file fits in
// limit. A file can only hold a statement larger than limit when it is larger itself (by the
// growth of its text as it is read as UTF-8, three times at most), so only those are read.
uint64_t LargestPacketNeeded(const std::string& folderText, const std::string& suffix, const SimpleRestoreList& list,
                             const std::vector<uintmax_t>& sizes, uint64_t limit) {
    uint64_t needed = 0;
    for (int i = 0; i < list.Count(); ++i) {
        if (!list.Ticked(i)) continue;
        const std::string path = SqlFilePath(folderText, list.Text(i)) + suffix;
        // A compressed file's plain size is in its header; without one, it is read.
        const uint64_t size =
            suffix.empty() ? sizes[static_cast<size_t>(i)] : sqlscript::PlainSize(path).value_or(UINT64_MAX / 4);
        if (size == 0 || size * 3 + 1 <= limit) continue;
        try {
            const sqlscript::ScriptScan scan = sqlscript::BaseDump::ScanFile(path);
            needed = std::max(needed, sqlscript::PacketNeeded(scan.largestStatement));
        } catch (const std::exception&) {
            // The file's own restore reports why it cannot be read.
        }
    }
    return needed > limit ? needed : 0;
}

RestoreCounts Restore(const std::string& folderText, SimpleRestoreList& list, int connections, RestoreRun::Hooks hooks,
                      StopToken& stop, RestoreRun::Options options) {
    int ticked = 0;
    for (int i = 0; i < list.Count(); ++i)
        if (list.Ticked(i)) ++ticked;
    db::Connection* first = hooks.connection;
    const int count = std::min(connections, ticked);
    // Scripts of another tool may build on each other: one after another, as listed.
    if (count <= 1 || options.foreignScripts || !first || !first->connected() || folderText.empty() ||
        !FolderExists(folderText))
        return RunOne(folderText, list, std::move(hooks), stop, options);

    std::vector<uintmax_t> sizes(static_cast<size_t>(list.Count()));
    for (int i = 0; i < list.Count(); ++i) {
        std::error_code ec;
        const uintmax_t size =
            std::filesystem::file_size(SqlFilePath(folderText, list.Text(i)) + options.fileSuffix, ec);
        sizes[static_cast<size_t>(i)] = ec ? 0 : size;
    }
    // Raised before the other connections open, so that they begin with the raised limit; from
    // here on no connection of the run raises it or puts it back on its own.
    PacketLimitRaise packetLimit(*first, hooks.log);
    if (options.raisePacketLimit) {
        try {
            const uint64_t limit = std::min(ServerValue(*first, "@@GLOBAL.max_allowed_packet"),
                                            ServerValue(*first, "@@SESSION.max_allowed_packet"));
            const uint64_t needed = limit ? LargestPacketNeeded(folderText, options.fileSuffix, list, sizes, limit) : 0;
            if (needed) packetLimit.Raise(needed);
        } catch (const db::DbError& e) {
            if (hooks.log) hooks.log(Tr("restore", "WARNING: max_allowed_packet cannot be read: %1").arg(e.what()));
        }
        options.raisePacketLimit = false;
    }

    // The other connections, on the first one's database; fewer when the server refuses more.
    std::vector<std::unique_ptr<db::Connection>> others;
    const std::string database = first->connected() ? first->currentDatabase() : std::string();
    for (int i = 1; i < count && first->connected(); ++i) {
        auto c = std::make_unique<db::Connection>();
        try {
            c->connect(first->params());
            if (!database.empty()) c->selectDatabase(database);
        } catch (const std::exception& e) {
            if (hooks.log) hooks.log(std::string("WARNING: No further connection for the restore: ") + e.what());
            break;
        }
        others.push_back(std::move(c));
    }
    if (others.empty()) return RunOne(folderText, list, std::move(hooks), stop, options);
    if (hooks.log)
        hooks.log(Tr("restore",
                     "The files are restored on %1 connections; the routines, views and events follow the "
                     "tables on the first one")
                      .arg(others.size() + 1));

    std::mutex mutex;
    std::mutex dialogMutex;
    LockedDialogs dialogs(hooks.dialogs ? *hooks.dialogs : CurrentDialogs(), dialogMutex);
    UnitClaims claims(static_cast<size_t>(list.Count()));
    std::vector<int> order(static_cast<size_t>(list.Count()));
    for (int i = 0; i < list.Count(); ++i) order[static_cast<size_t>(i)] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return sizes[static_cast<size_t>(a)] > sizes[static_cast<size_t>(b)]; });
    // A connection that failed by an exception ends the others as a stop would, without
    // touching the caller's token.
    std::atomic<bool> aborted{false};
    auto halted = [&] { return stop.Requested() || aborted.load(); };
    ClaimedList shared(list, std::move(order), claims, halted);
    RestoreCounts total;
    std::vector<std::string> views;
    std::exception_ptr failure;
    if (hooks.started) hooks.started(RestoreBarMaximum(list.Count()));
    // A big file's rows go to the connections whose share of the list is done.
    RowDealing dealing(static_cast<int>(others.size()) + 1, halted, [&](const std::string& line) {
        std::lock_guard<std::mutex> lock(mutex);
        if (hooks.log) hooks.log(line);
    });

    auto work = [&](db::Connection* connection) {
        mysql_thread_init();
        bool served = false;
        try {
            RestoreRun::Hooks h;
            h.connection = connection;
            h.dialogs = &dialogs;
            h.log = [&](const std::string& line) {
                std::lock_guard<std::mutex> lock(mutex);
                if (hooks.log) hooks.log(line);
            };
            h.statementFailed = [&](const StatementFailure& f) {
                std::lock_guard<std::mutex> lock(mutex);
                if (hooks.statementFailed) hooks.statementFailed(f);
            };
            bool ownStop = true;
            h.processOneEvent = [&] {
                if (halted()) ownStop = true;
            };
            const uintmax_t dealFrom = options.dealRowsFrom;
            h.dealerFor = [&dealing, dealFrom](db::Connection& c, const std::string& path) {
                return dealing.DealerFor(c, path, dealFrom);
            };
            RestoreRun::Options o = options;
            o.leaveObjectsToCaller = true;
            RestoreRun run(std::move(h), ownStop, o);
            const RestoreCounts part = run.Run(folderText, shared);
            {
                std::lock_guard<std::mutex> lock(mutex);
                total.Add(part);
                views.insert(views.end(), run.DeferredObjects().begin(), run.DeferredObjects().end());
            }
            served = true;
            dealing.Serve(*connection);
        } catch (...) {
            // Carried to the calling thread; the other connections end their files first.
            std::lock_guard<std::mutex> lock(mutex);
            if (!failure) failure = std::current_exception();
            aborted.store(true);
        }
        if (!served) dealing.Leave();
        mysql_thread_end();
    };
    {
        // Whichever way this thread leaves, no connection takes a further file and every thread
        // is joined before what they share goes.
        RunThreads threads([&aborted] { aborted.store(true); });
        size_t unstarted = others.size() + 1;
        struct LeaveUnstarted {
            RowDealing& dealing;
            size_t& count;
            ~LeaveUnstarted() {
                for (; count > 0; --count) dealing.Leave();
            }
        } leaveUnstarted{dealing, unstarted};
        threads.Start([&work, first] { work(first); });
        --unstarted;
        for (auto& c : others) {
            try {
                threads.Start([&work, c = c.get()] { work(c); });
                --unstarted;
            } catch (const std::exception& e) {
                // The connections under way take the files this one would have taken.
                std::lock_guard<std::mutex> lock(mutex);
                if (hooks.log)
                    hooks.log(std::string("WARNING: One connection of the restore cannot start: ") + e.what());
                break;
            }
        }
        // The connections under way wait for every one to be done before they end.
        for (; unstarted > 0; --unstarted) dealing.Leave();
        threads.Join();
    }
    others.clear();
    if (failure) std::rethrow_exception(failure);  // the packet limit is put back on the way out
    if (stop.Requested()) total.stopped = true;

    if (!views.empty() && !total.connectionLost && !total.stopped) {
        // After every table, on the first connection, with its own clean sessions: that run
        // puts the routines, the views and the events in their order.
        std::vector<std::string> ordered;
        for (int i = 0; i < list.Count(); ++i)
            if (std::find(views.begin(), views.end(), list.Text(i)) != views.end()) ordered.push_back(list.Text(i));
        SimpleRestoreList viewList(ordered);
        RestoreRun::Hooks h = hooks;
        h.started = nullptr;
        h.finished = nullptr;
        h.stepped = nullptr;
        total.Add(RunOne(folderText, viewList, std::move(h), stop, options));
    }
    packetLimit.PutBack();
    if (hooks.stepped)
        for (int i = 0; i < list.Count(); ++i) hooks.stepped();
    if (hooks.finished) hooks.finished();
    return total;
}

}  // namespace

RestoreCounts RunRestore(const std::string& folderText, SimpleRestoreList& list, int connections,
                         RestoreRun::Hooks hooks, StopToken& stop, RestoreRun::Options options) {
    return Restore(folderText, list, connections, std::move(hooks), stop, options);
}

}  // namespace dalmoset::restore
