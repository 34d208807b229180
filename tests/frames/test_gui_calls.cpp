// Calls handed from worker threads to the GUI thread: they run there, in the order they were
// handed over (also beside another object's events), a waiting call gets its answer or its
// error back, and a queue that goes with calls still in it never leaves a caller waiting.
#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "frames_fixture.h"
#include "gui_thread.h"

using namespace dalmoset;
using dalmoset::testing::FramesTest;

namespace {

// Handles this thread's events until done says so (or a few seconds have passed).
template <class Done>
bool HandleEventsUntil(Done done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

}  // namespace

TEST_F(FramesTest, CallsFromWorkersRunOnTheGuiThreadInTheOrderHandedOver) {
    GuiCalls calls;
    GuiCalls other;
    QThread* const gui = QThread::currentThread();
    std::vector<std::string> seen;  // GUI thread only
    bool offThread = false;
    std::atomic<bool> workerDone{false};
    std::thread worker([&] {
        for (int i = 0; i < 200; ++i) {
            calls.Post([&, i] {
                offThread = offThread || QThread::currentThread() != gui;
                seen.push_back(std::to_string(i));
            });
            // Another queue's call in between: it runs after every call handed over before it.
            if (i == 99) other.Post([&] { seen.push_back("other"); });
        }
        workerDone = true;
    });
    ASSERT_TRUE(HandleEventsUntil([&] { return workerDone && seen.size() == 201; }));
    worker.join();
    EXPECT_FALSE(offThread);
    ASSERT_EQ(seen.size(), 201u);
    EXPECT_EQ(seen[0], "0");
    EXPECT_EQ(seen[99], "99");
    EXPECT_EQ(seen[100], "other");
    EXPECT_EQ(seen[101], "100");
    EXPECT_EQ(seen[200], "199");

    // On its own thread Post runs at once, PostLater after what is queued.
    std::string order;
    calls.PostLater([&] { order += "later "; });
    calls.Post([&] { order += "now "; });
    ASSERT_TRUE(HandleEventsUntil([&] { return order.size() == 10; }));
    EXPECT_EQ(order, "now later ");
}

TEST_F(FramesTest, AWaitingCallGetsItsAnswerOrItsErrorFromTheGuiThread) {
    GuiCalls calls;
    QThread* const gui = QThread::currentThread();
    std::atomic<bool> done{false};
    int answer = 0;
    bool answeredOnGui = false;
    std::string error;
    std::thread worker([&] {
        answer = calls.Call([&] {
            answeredOnGui = QThread::currentThread() == gui;
            return 42;
        });
        try {
            calls.Call([]() -> void { throw std::runtime_error("Disk full"); });
        } catch (const std::runtime_error& e) {
            error = e.what();
        }
        done = true;
    });
    ASSERT_TRUE(HandleEventsUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_EQ(answer, 42);
    EXPECT_TRUE(answeredOnGui);
    EXPECT_EQ(error, "Disk full");

    // On the GUI thread the call is made at once.
    EXPECT_EQ(calls.Call([] { return std::string("here"); }), "here");
}

TEST_F(FramesTest, AQueueThatGoesWithACallInItWakesTheWaitingCaller) {
    auto calls = std::make_unique<GuiCalls>();
    std::atomic<bool> done{false};
    std::string error;
    bool ran = false;
    std::thread worker([&] {
        try {
            calls->Call([&] {
                ran = true;
                return 1;
            });
        } catch (const std::exception& e) {
            error = e.what();
        }
        done = true;
    });
    // The call is queued (no event handled here), then the queue goes without running it.
    while (calls->Queued() == 0) std::this_thread::yield();
    calls.reset();
    worker.join();
    EXPECT_TRUE(done);
    EXPECT_FALSE(ran);
    EXPECT_EQ(error, "the window closed before it could answer");
    QCoreApplication::processEvents();  // the queue's event is gone with it: nothing runs
}
