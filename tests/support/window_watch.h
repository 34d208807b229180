// Watching a window while its run works on a worker thread: events handled until a condition
// holds, and the window's paint events counted (a window that stays alive keeps painting).
#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QThread>
#include <QWidget>
#include <functional>
#include <utility>

namespace dalmoset::testing {

// Handles events until done says so; false when the time ran out first.
inline bool WaitFor(const std::function<bool()>& done, int milliseconds) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > milliseconds) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

// Counts the paint events of a window and its controls, while counting says so (always when
// not given).
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget& window, std::function<bool()> counting = nullptr)
        : window_(window), counting_(std::move(counting)) {
        qApp->installEventFilter(this);
    }
    ~PaintCounter() override { qApp->removeEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            auto* widget = qobject_cast<QWidget*>(watched);
            if (widget && widget->window() == &window_ && (!counting_ || counting_())) ++paints;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget& window_;
    std::function<bool()> counting_;
};

}  // namespace dalmoset::testing
