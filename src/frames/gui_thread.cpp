#include "gui_thread.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace dalmoset {

GuiCalls::GuiCalls(QObject* parent) : QObject(parent) {}

GuiCalls::~GuiCalls() {
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard hold(lock_);
        dropped.swap(queued_);
    }
    // Outside the lock: a dropped call wakes the caller waiting for it.
    dropped.clear();
}

void GuiCalls::Post(std::function<void()> call) {
    if (QThread::currentThread() == thread()) call();
    else PostLater(std::move(call));
}

void GuiCalls::PostLater(std::function<void()> call) {
    // One event per call, posted now: the calls run in the order of this thread's events, so a
    // call handed over before another object's event runs before it. The event names a method
    // and carries nothing: the call itself crossed under the lock. Posted under the lock, so the
    // queue is not taken down under a call still handing over.
    std::lock_guard hold(lock_);
    queued_.push_back(std::move(call));
    QMetaObject::invokeMethod(this, "RunQueued", Qt::QueuedConnection);
}

std::size_t GuiCalls::Queued() {
    std::lock_guard hold(lock_);
    return queued_.size();
}

void GuiCalls::RunQueued() {
    std::function<void()> call;
    {
        std::lock_guard hold(lock_);
        if (queued_.empty()) return;
        call = std::move(queued_.front());
        queued_.pop_front();
    }
    call();
}

namespace {

std::mutex applicationCallsLock;
GuiCalls* applicationCalls = nullptr;

void ForgetApplicationCalls() {
    GuiCalls* gone = nullptr;
    {
        std::lock_guard hold(applicationCallsLock);
        gone = std::exchange(applicationCalls, nullptr);
    }
    delete gone;
}

}  // namespace

GuiCalls* ApplicationCalls() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return nullptr;
    std::lock_guard hold(applicationCallsLock);
    if (!applicationCalls) {
        applicationCalls = new GuiCalls;
        applicationCalls->moveToThread(app->thread());
        // Run by the application's destructor, on its thread.
        qAddPostRoutine(ForgetApplicationCalls);
    }
    return applicationCalls;
}

}  // namespace dalmoset
