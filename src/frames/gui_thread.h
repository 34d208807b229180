// A window's long runs work on a worker thread, but widgets may only be made and changed on the
// GUI thread: a question the run asks is shown there while the run waits for the answer.
#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <exception>
#include <optional>
#include <type_traits>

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
    if constexpr (std::is_void_v<Answer>) {
        QMetaObject::invokeMethod(
            app,
            [&] {
                try {
                    ask();
                } catch (...) {
                    error = std::current_exception();
                }
            },
            Qt::BlockingQueuedConnection);
        if (error) std::rethrow_exception(error);
    } else {
        std::optional<Answer> answer;
        QMetaObject::invokeMethod(
            app,
            [&] {
                try {
                    answer.emplace(ask());
                } catch (...) {
                    error = std::current_exception();
                }
            },
            Qt::BlockingQueuedConnection);
        if (error) std::rethrow_exception(error);
        return std::move(*answer);
    }
}

}  // namespace dalmoset
