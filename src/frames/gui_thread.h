// A window's long runs work on a worker thread, but widgets may only be made and changed on the
// GUI thread: what a run shows, and every question it asks, is handed to that thread.
#pragma once

#include <QObject>
#include <QThread>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

#include "errors.h"

namespace dalmoset {

// Calls handed from any thread to the thread this object lives on (the GUI thread), run there
// one after another in the order they were handed over. The hand-over is a std::mutex and the
// event that empties the queue carries no code, so a thread checker sees every call's captures
// made before the call runs.
class GuiCalls : public QObject {
    Q_OBJECT
public:
    explicit GuiCalls(QObject* parent = nullptr);
    // Calls still queued are dropped: a Call waiting for one of them gets an error.
    ~GuiCalls() override;
    GuiCalls(const GuiCalls&) = delete;
    GuiCalls& operator=(const GuiCalls&) = delete;

    // At once on this object's thread, else queued.
    void Post(std::function<void()> call);
    // Always queued, also from this object's thread: it runs after every call queued before it.
    void PostLater(std::function<void()> call);
    // Calls ask on this object's thread and returns its answer, the caller waiting for it (at
    // once when called there). An error ask raises comes back to the caller's thread.
    template <class Ask>
    auto Call(Ask ask) -> decltype(ask());
    // How many calls wait for their turn.
    std::size_t Queued();

private:
    Q_INVOKABLE void RunQueued();

    std::mutex lock_;
    std::deque<std::function<void()>> queued_;
};

// The calls of the running application: made on first use for its thread, gone with it. Null
// when there is no application.
GuiCalls* ApplicationCalls();

// Calls ask on the GUI thread and returns its answer (at once when called there, or when there is
// no application), the caller waiting for it.
template <class Ask>
auto OnGuiThread(Ask ask) -> decltype(ask()) {
    GuiCalls* calls = ApplicationCalls();
    if (!calls) return ask();
    return calls->Call(std::move(ask));
}

namespace gui_detail {

struct Waiting {
    std::mutex lock;
    std::condition_variable over;
    bool finished = false;  // the queued call has run, or was dropped
    bool ran = false;
    std::exception_ptr error;
};

// Owned by the queued call: when the call is gone, run or dropped, the waiting caller goes on.
class WakeWhenGone {
public:
    explicit WakeWhenGone(Waiting& waiting) : waiting_(waiting) {}
    ~WakeWhenGone() {
        // Notified under the lock: the caller cannot return, and take Waiting with it, before.
        std::lock_guard hold(waiting_.lock);
        waiting_.finished = true;
        waiting_.over.notify_one();
    }
    WakeWhenGone(const WakeWhenGone&) = delete;
    WakeWhenGone& operator=(const WakeWhenGone&) = delete;

private:
    Waiting& waiting_;
};

}  // namespace gui_detail

template <class Ask>
auto GuiCalls::Call(Ask ask) -> decltype(ask()) {
    using Answer = decltype(ask());
    if (QThread::currentThread() == thread()) return ask();
    gui_detail::Waiting waiting;
    std::optional<std::conditional_t<std::is_void_v<Answer>, bool, Answer>> answer;
    {
        auto wake = std::make_shared<gui_detail::WakeWhenGone>(waiting);
        PostLater([&waiting, &answer, &ask, wake] {
            waiting.ran = true;
            try {
                if constexpr (std::is_void_v<Answer>) {
                    ask();
                    answer.emplace(true);
                } else {
                    answer.emplace(ask());
                }
            } catch (...) {
                waiting.error = std::current_exception();
            }
        });
    }
    std::unique_lock hold(waiting.lock);
    waiting.over.wait(hold, [&] { return waiting.finished; });
    if (waiting.error) std::rethrow_exception(waiting.error);
    if (!waiting.ran || !answer) throw Error("the window closed before it could answer");
    if constexpr (!std::is_void_v<Answer>) return std::move(*answer);
}

}  // namespace dalmoset
