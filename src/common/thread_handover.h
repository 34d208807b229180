// Hand-overs between threads through a lock ThreadSanitizer cannot see (Qt Core's futex-based
// QMutex and QSemaphore, in a Qt built without it): the giving side calls HandOver before the
// other thread may look, the taking side TakeOver before it looks. Nothing in other builds.
#pragma once

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#endif

namespace dalmoset {

inline void HandOver([[maybe_unused]] void* token) {
#if defined(__SANITIZE_THREAD__)
    __tsan_release(token);
#endif
}

inline void TakeOver([[maybe_unused]] void* token) {
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(token);
#endif
}

}  // namespace dalmoset
