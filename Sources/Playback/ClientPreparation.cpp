/*
 * Makes a libmpv client on a detached thread and hands the one result to whoever takes it, or
 * shuts it down when nobody will. The lock guards the result and the abandoned flag, so each
 * client is either taken or shut down, whichever order finish, take and abandon run in.
 */
#include "Playback/ClientPreparation.hpp"

#include <pthread.h>

#include <thread>
#include <utility>

#include <QPromise>

#include "MPV/LibMPV.hpp"

namespace playback {

std::shared_ptr<ClientPreparation> ClientPreparation::start(Make make)
{
    std::shared_ptr<ClientPreparation> preparation(new ClientPreparation());
    QPromise<void> promise;
    preparation->done_ = promise.future();
    promise.start();
    // Counted from here, so that no exit slips in before the thread runs.
    auto work = std::make_shared<mpv::LibMPV::Work>();
    // The thread holds its own reference, so the preparation outlives a caller that drops it.
    std::thread([preparation, make = std::move(make), promise = std::move(promise), work]() mutable {
        pthread_setname_np(pthread_self(), "vardle.mpv.make");
        preparation->finish(make());
        // Comes after the result is stored, so whoever waits on done() can take without blocking.
        promise.finish();
    }).detach();
    return preparation;
}

void ClientPreparation::finish(Result result)
{
    bool left = false;
    {
        std::lock_guard guard(lock_);
        left = abandoned_;
        result_ = left ? Result(std::unexpected(mpv::MPVError::shutDown())) : std::move(result);
    }
    changed_.notify_all();
    // Testing left first matters: otherwise result has been moved from.
    if (left && result && *result)
        (*result)->shutdown();
}

bool ClientPreparation::isDone() const
{
    std::lock_guard guard(lock_);
    return result_.has_value();
}

ClientPreparation::Result ClientPreparation::take()
{
    std::unique_lock guard(lock_);
    changed_.wait(guard, [this] { return result_.has_value(); });
    Result taken = std::move(*result_);
    // Leaves an error behind, so a second take returns instead of waiting forever.
    result_ = std::unexpected(mpv::MPVError::shutDown());
    return taken;
}

void ClientPreparation::abandon()
{
    std::optional<Result> made;
    {
        std::lock_guard guard(lock_);
        abandoned_ = true;
        if (result_) {
            made = std::move(result_);
            result_ = std::unexpected(mpv::MPVError::shutDown());
        }
    }
    // Made just now and never taken: shut down off the calling thread all the same.
    if (made && *made && **made) {
        auto work = std::make_shared<mpv::LibMPV::Work>();
        std::thread([client = std::move(**made), work] { client->shutdown(); }).detach();
    }
}

} // namespace playback
