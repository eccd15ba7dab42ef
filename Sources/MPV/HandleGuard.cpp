/*
 * Ends the libmpv handle under the write lock, which waits for running withRead() bodies and makes
 * later ones see destroyed_.
 */
#include "HandleGuard.hpp"

namespace mpv {

HandleGuard::HandleGuard(mpv_handle* raw, const LibMPV::Functions& api)
    : raw_(raw)
    , api_(api)
{
    pthread_rwlock_init(&lock_, nullptr);
}

HandleGuard::~HandleGuard()
{
    pthread_rwlock_destroy(&lock_);
}

bool HandleGuard::destroy()
{
    // A withRead() body must not call this: it would wait for its own read lock.
    pthread_rwlock_wrlock(&lock_);
    const bool doIt = !destroyed_;
    if (doIt) {
        api_.terminateDestroy(raw_);
        destroyed_ = true;
        destroyCount_.fetch_add(1);
    }
    pthread_rwlock_unlock(&lock_);
    return doIt;
}

bool HandleGuard::isDestroyed()
{
    pthread_rwlock_rdlock(&lock_);
    const bool result = destroyed_;
    pthread_rwlock_unlock(&lock_);
    return result;
}

} // namespace mpv
