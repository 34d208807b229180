#include "window_run.h"

#include <QCoreApplication>
#include <QThread>
#include <stdexcept>
#include <utility>

namespace dalmoset {

WindowRun::~WindowRun() {
    if (!thread_) return;
    thread_->wait();
    delete thread_;
}

bool WindowRun::Start(std::function<void()> work, std::function<void(std::exception_ptr)> ended) {
    if (active_) return false;
    active_ = true;
    ended_ = std::move(ended);
    error_ = nullptr;
    thread_ = QThread::create([this, work = std::move(work)] {
        try {
            work();
        } catch (...) {
            error_ = std::current_exception();
        }
        // Queued after every call the work queued to this thread: the window hears of the end
        // after the run's last view call, and the error crosses with the call.
        endCalls_.PostLater([this] { Finish(); });
    });
    thread_->start();
    if (!thread_->isRunning() && !thread_->isFinished()) {
        // No thread could be made: a run that ended at once with that error.
        error_ = std::make_exception_ptr(std::runtime_error("the run's thread cannot be started"));
        endCalls_.PostLater([this] { Finish(); });
    }
    return true;
}

void WindowRun::Finish() {
    if (!active_) return;
    // The thread is ending: the wait is short.
    thread_->wait();
    thread_->deleteLater();
    thread_ = nullptr;
    active_ = false;
    const std::exception_ptr error = std::exchange(error_, nullptr);
    const std::function<void(std::exception_ptr)> ended = std::move(ended_);
    ended_ = nullptr;
    if (ended) ended(error);
}

void WindowRun::StopAndWait(const std::function<void()>& stop) {
    if (!active_) return;
    if (stop) stop();
    while (active_) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

}  // namespace dalmoset
