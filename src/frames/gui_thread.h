// A window's long runs work on a worker thread, but widgets may only be made and changed on the
// GUI thread: a question the run asks is shown there while the run waits for the answer.
#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <exception>
#include <optional>
#include <type_traits>

#include "thread_handover.h"

namespace dalmoset {

// Calls ask on the GUI thread and returns its answer: at once when called there (or when there
// is no application), else through the GUI thread's event loop, waiting for it. An error ask
// raises comes back to the caller's thread.
template <class Ask>
auto OnGuiThread(Ask ask) -> decltype(ask()) {
    using Answer = decltype(ask());
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) return ask();
    std::exception_ptr error;
    // The caller waits on Qt's semaphore: what it made before is the GUI thread's to read, and
    // what the GUI thread answered is the caller's once the call returns.
    if constexpr (std::is_void_v<Answer>) {
        HandOver(&error);
        QMetaObject::invokeMethod(
            app,
            [&] {
                TakeOver(&error);
                try {
                    ask();
                } catch (...) {
                    error = std::current_exception();
                }
                HandOver(&error);
            },
            Qt::BlockingQueuedConnection);
        TakeOver(&error);
        if (error) std::rethrow_exception(error);
    } else {
        std::optional<Answer> answer;
        HandOver(&error);
        QMetaObject::invokeMethod(
            app,
            [&] {
                TakeOver(&error);
                try {
                    answer.emplace(ask());
                } catch (...) {
                    error = std::current_exception();
                }
                HandOver(&error);
            },
            Qt::BlockingQueuedConnection);
        TakeOver(&error);
        if (error) std::rethrow_exception(error);
        return std::move(*answer);
    }
}

}  // namespace dalmoset
