// A window's long run (a backup, a restore, a check) on a worker thread of its own, one at a
// time: the window starts it, hears on its own thread that it has ended, and before it closes
// asks it to stop and waits. The thread is always joined: by the end of the run, by StopAndWait,
// or at the latest when the WindowRun goes.
#pragma once

#include <exception>
#include <functional>

#include "gui_thread.h"

class QThread;

namespace dalmoset {

class WindowRun {
public:
    // Made on the window's (GUI) thread; every call below is made there too.
    WindowRun() = default;
    // A run still under way is waited for without handling events: the window calls StopAndWait
    // first (the run may wait for an answer shown on the window's thread).
    ~WindowRun();
    WindowRun(const WindowRun&) = delete;
    WindowRun& operator=(const WindowRun&) = delete;

    // From Start until ended has been called.
    bool Active() const { return active_; }
    // Runs work on a new thread, unless a run is under way (then false and nothing happens).
    // ended is called on this thread once the run is over, after every call the work queued to
    // this thread before it ended, with the exception the work ended by (null when none). A
    // thread that cannot be started is a run that ended at once with that error.
    bool Start(std::function<void()> work, std::function<void(std::exception_ptr)> ended);
    // Calls stop (when given) if a run is under way, then waits for the run to end, handling
    // this thread's events meanwhile (the run's questions and view calls); ended has been called
    // when it returns.
    void StopAndWait(const std::function<void()>& stop = {});

private:
    void Finish();

    GuiCalls endCalls_;  // the run's end is handed to this thread through it
    QThread* thread_ = nullptr;
    std::exception_ptr error_;  // written by the run's thread, read after it has ended
    std::function<void(std::exception_ptr)> ended_;
    bool active_ = false;
};

}  // namespace dalmoset
