#include "window_run.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <utility>

namespace dalmoset {

WindowRun::~WindowRun() {
    if (thread_.joinable()) thread_.join();
}

bool WindowRun::Start(std::function<void()> work, std::function<void(std::exception_ptr)> ended) {
    if (active_) return false;
    active_ = true;
    ended_ = std::move(ended);
    error_ = nullptr;
    try {
        thread_ = std::thread([this, work = std::move(work)] {
            try {
                work();
            } catch (...) {
                error_ = std::current_exception();
            }
            // Posted after everything the work posted to this thread: the window hears of the end
            // after the run's last view call.
            QMetaObject::invokeMethod(
                &context_, [this] { Finish(); }, Qt::QueuedConnection);
        });
    } catch (...) {
        error_ = std::current_exception();
        QMetaObject::invokeMethod(
            &context_, [this] { Finish(); }, Qt::QueuedConnection);
    }
    return true;
}

void WindowRun::Finish() {
    if (!active_) return;
    // The thread has posted this as its last act: the join is short, and after it everything the
    // run wrote is this thread's to read.
    if (thread_.joinable()) thread_.join();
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
