// A window's long runs work on a worker thread, but widgets may only be made and changed on the
// GUI thread: a question the run asks is shown there while the run waits for the answer.
#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace dalmoset {

// Calls ask on the GUI thread and returns its answer: at once when called there (or when there
// is no application), else through the GUI thread's event loop, waiting for it.
template <class Ask>
auto OnGuiThread(Ask ask) -> decltype(ask()) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) return ask();
    decltype(ask()) answer{};
    QMetaObject::invokeMethod(app, [&] { answer = ask(); }, Qt::BlockingQueuedConnection);
    return answer;
}

}  // namespace dalmoset
