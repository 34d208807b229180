// What every long run shares, whichever face started it (a window, a scheduled job, a test):
// the context it works in, the one way to ask it to stop, and the one way it reports progress.
// The table backup, the document export, the restore and the document import all take these.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace dalmoset {

namespace db {
class Connection;
}
class SettingsStore;
struct WorkState;
class Dialogs;

// A stop asked for from anywhere (the window's button on the GUI thread, a signal handler, a
// test); the run reads it between units of work and ends after the unit under way (a table, a
// document, a file), so what it wrote stays whole.
//
// A token may follow a parent: it then reads as requested once the parent is, at once and
// without a thread that watches the parent. Reset clears the token's own request only, so a run
// that resets its token when it starts a part never clears a stop asked of the whole process.
// A parent must outlive its children; a token never follows itself.
class StopToken {
public:
    constexpr StopToken() = default;
    StopToken(const StopToken&) = delete;
    StopToken& operator=(const StopToken&) = delete;

    void Request() { stop_.store(true, std::memory_order_relaxed); }
    bool Requested() const {
        if (stop_.load(std::memory_order_relaxed)) return true;
        const StopToken* parent = parent_.load(std::memory_order_acquire);
        return parent && parent->Requested();
    }
    void Reset() { stop_.store(false, std::memory_order_relaxed); }
    // From now on a stop of parent is also this token's. Safe while other threads read the token.
    void Follow(const StopToken& parent) {
        if (&parent != this) parent_.store(&parent, std::memory_order_release);
    }

private:
    // Lock-free: the signal handler's Request is one atomic store.
    std::atomic<bool> stop_{false};
    std::atomic<const StopToken*> parent_{nullptr};
};
static_assert(std::atomic<bool>::is_always_lock_free);

// The stop asked of the whole process: a scheduler's SIGTERM, a Ctrl+C. The signal handler only
// sets it (an atomic store on an object initialised before main); the unattended runs' tokens
// follow it, so the run ends after the unit under way and still writes its log and report.
StopToken& ProcessStop();

// Which units of a run on several threads are taken. Each unit goes to exactly one thread: the
// one whose TryClaim got it.
class UnitClaims {
public:
    explicit UnitClaims(size_t count) : taken_(count) {}
    // Takes the unit for the caller; true for exactly one caller, whichever thread asks first.
    bool TryClaim(size_t index) { return !taken_.at(index).exchange(true, std::memory_order_acq_rel); }
    bool Claimed(size_t index) const { return taken_.at(index).load(std::memory_order_acquire); }
    size_t Count() const { return taken_.size(); }

private:
    std::vector<std::atomic<bool>> taken_;
};

// The threads of a run on several connections, always joined: whichever way the thread that
// started them leaves (an exception included), the destructor first calls abandon, so that no
// thread takes a further unit, and then joins them all. A thread that cannot be started throws
// from Start, with those already started still joined on the way out.
class RunThreads {
public:
    explicit RunThreads(std::function<void()> abandon) : abandon_(std::move(abandon)) {}
    ~RunThreads();
    RunThreads(const RunThreads&) = delete;
    RunThreads& operator=(const RunThreads&) = delete;

    void Start(std::function<void()> work);
    // Waits for every thread to end; afterwards none is left to join.
    void Join();

private:
    std::function<void()> abandon_;
    std::vector<std::jthread> threads_;
};

// Progress of one long run. Called on the thread that runs the work: a window that runs the
// work on a worker thread passes the calls on to its own thread (queued), so none of these may
// touch a widget directly.
class RunObserver {
public:
    virtual ~RunObserver() = default;
    // The run begins: how many units (tables, documents, files) it means to do.
    virtual void RunStarted(int /*units*/) {}
    // One unit begins and ends; rows and bytes between, every few dozen rows or statements.
    virtual void UnitStarted(const std::string& /*name*/) {}
    virtual void UnitProgress(std::uint64_t /*rows*/, std::uint64_t /*bytes*/) {}
    virtual void UnitEnded(const std::string& /*name*/, bool /*ok*/) {}
    // A line for the run's log, as the user reads it.
    virtual void Logged(const std::string& /*line*/) {}
    // The run is over; stopped says whether a stop ended it early.
    virtual void RunEnded(bool /*stopped*/) {}
};

// What a run works with, handed to it instead of read from process-wide state: the company
// connection, the settings of the signed-in login, the sign-in's work state (rights, table
// list, server) and who answers questions. The faces build it at their edge.
struct RunContext {
    db::Connection& connection;
    SettingsStore& settings;
    WorkState& work;
    Dialogs& dialogs;
    // The program log (the file beside the settings); empty: nothing is written there.
    std::function<void(const std::string&)> programLog = {};
};

}  // namespace dalmoset
