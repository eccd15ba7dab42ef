// HandleGuard: the libmpv handle behind a read-write lock, so that no call
// through it overlaps the one mpv_terminate_destroy.
#pragma once

#include <atomic>
#include <cstdint>
#include <pthread.h>

#include <mpv/client.h>

#include "MPV/LibMPV.hpp"

namespace mpv {

class HandleGuard {
public:
    HandleGuard(mpv_handle* raw, const LibMPV::Functions& api);
    ~HandleGuard();
    HandleGuard(const HandleGuard&) = delete;
    HandleGuard& operator=(const HandleGuard&) = delete;

    // Read without the lock: only the event thread does, and only before destroy.
    mpv_handle* raw() const { return raw_; }
    // The library the handle came from.
    const LibMPV::Functions& api() const { return api_; }

    // Runs `body(raw)` under the read lock; false (without running it) once destroyed.
    template <typename Body>
    bool withRead(Body&& body)
    {
        pthread_rwlock_rdlock(&lock_);
        if (destroyed_) {
            pthread_rwlock_unlock(&lock_);
            return false;
        }
        body(raw_);
        pthread_rwlock_unlock(&lock_);
        return true;
    }

    // mpv_terminate_destroy under the write lock, at most once; true when this call did it.
    bool destroy();
    bool isDestroyed();

    // How many handles this process has destroyed (for checks that it happens once).
    static int64_t destroyCount() { return destroyCount_.load(); }

private:
    mpv_handle* raw_;
    const LibMPV::Functions& api_;
    pthread_rwlock_t lock_;
    bool destroyed_ = false;
    static inline std::atomic<int64_t> destroyCount_{0};
};

} // namespace mpv
