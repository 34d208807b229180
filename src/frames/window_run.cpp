#include "window_run.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <stdexcept>
#include <utility>

#include "thread_handover.h"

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
        HandOver(&error_);
    });
    // Queued after every call the work queued to this thread: the window hears of the end after
    // the run's last view call.
    QObject::connect(
        thread_, &QThread::finished, &context_, [this] { Finish(); }, Qt::QueuedConnection);
    thread_->start();
    if (!thread_->isRunning() && !thread_->isFinished()) {
        // No thread could be made: a run that ended at once with that error.
        error_ = std::make_exception_ptr(std::runtime_error("the run's thread cannot be started"));
        HandOver(&error_);
        QMetaObject::invokeMethod(
            &context_, [this] { Finish(); }, Qt::QueuedConnection);
    }
    return true;
}

void WindowRun::Finish() {
    if (!active_) return;
    // The thread has ended or is ending: the wait is short, and after it what the run wrote is
    // this thread's to read.
    thread_->wait();
    TakeOver(&error_);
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
