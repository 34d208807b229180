#include "run_control.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace dalmoset {

StopToken& ProcessStop() {
    static StopToken token;
    return token;
}

struct StopRelay::Worker {
    std::function<void()> stop;
    std::mutex mutex;
    std::condition_variable wake;
    bool ending = false;
    std::thread thread;

    void Loop() {
        std::unique_lock<std::mutex> lock(mutex);
        while (!ending) {
            wake.wait_for(lock, std::chrono::milliseconds(100));
            if (!ending && ProcessStop().Requested()) stop();
        }
    }
};

StopRelay::StopRelay(std::function<void()> stop) : worker_(std::make_unique<Worker>()) {
    worker_->stop = std::move(stop);
    worker_->thread = std::thread([w = worker_.get()] { w->Loop(); });
}

StopRelay::~StopRelay() {
    {
        std::lock_guard<std::mutex> lock(worker_->mutex);
        worker_->ending = true;
    }
    worker_->wake.notify_one();
    worker_->thread.join();
}

}  // namespace dalmoset
