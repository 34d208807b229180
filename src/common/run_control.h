// What every long run shares, whichever face started it (a window, a scheduled job, a test):
// the context it works in, the one way to ask it to stop, and the one way it reports progress.
// The table backup, the document export, the restore and the document import all take these.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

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
class StopToken {
public:
    void Request() { stop_.store(true, std::memory_order_relaxed); }
    bool Requested() const { return stop_.load(std::memory_order_relaxed); }
    void Reset() { stop_.store(false, std::memory_order_relaxed); }

private:
    std::atomic<bool> stop_{false};
};

// The stop asked of the whole process: a scheduler's SIGTERM, a Ctrl+C. The signal handler only
// sets it (an atomic store); the unattended runs pass it on to their own tokens through a
// StopRelay, so the run ends after the unit under way and still writes its log and report.
StopToken& ProcessStop();

// While it lives, asks stop() once ProcessStop() is requested, and again every tenth of a second
// after that (a run resets its token when it starts a part), from a thread of its own.
class StopRelay {
public:
    explicit StopRelay(std::function<void()> stop);
    ~StopRelay();
    StopRelay(const StopRelay&) = delete;
    StopRelay& operator=(const StopRelay&) = delete;

private:
    struct Worker;
    std::unique_ptr<Worker> worker_;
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
