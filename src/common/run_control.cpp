#include "run_control.h"

namespace dalmoset {

namespace {
// Constant-initialised: the signal handler never runs an initialisation of its own.
constinit StopToken processStop;
}  // namespace

StopToken& ProcessStop() { return processStop; }

RunThreads::~RunThreads() {
    if (threads_.empty()) return;
    try {
        if (abandon_) abandon_();
    } catch (...) {
        // The threads are joined all the same; they end at their own pace.
    }
    Join();
}

void RunThreads::Start(std::function<void()> work) { threads_.emplace_back(std::move(work)); }

void RunThreads::Join() {
    for (std::jthread& t : threads_)
        if (t.joinable()) t.join();
    threads_.clear();
}

}  // namespace dalmoset
