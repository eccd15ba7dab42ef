// The player engine's libmpv client, made on a thread of its own ahead of the first load. The one
// making is shared: a load that comes meanwhile waits for it rather than making another, and an
// engine shut down meanwhile leaves it behind without waiting; the client it then makes is shut
// down on that thread.
//
//   auto preparing = ClientPreparation::start([] { return MPVClient::create(...); });
//   auto client = preparing->take();   // waits for it
//   preparing->abandon();              // or leaves it: never waits
#pragma once

#include <condition_variable>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include <QFuture>

#include "MPV/MPVClient.hpp"
#include "MPV/MPVError.hpp"

namespace playback {

class ClientPreparation {
public:
    using Result = std::expected<std::unique_ptr<mpv::MPVClient>, mpv::MPVError>;
    using Make = std::function<Result()>;

    // Runs `make` on a new thread; counts as libmpv work until the client is made (or, when
    // abandoned, shut down again).
    static std::shared_ptr<ClientPreparation> start(Make make);

    ClientPreparation(const ClientPreparation&) = delete;
    ClientPreparation& operator=(const ClientPreparation&) = delete;

    bool isDone() const;
    // Finished once the making has ended, made or failed; on the thread that made it.
    QFuture<void> done() const { return done_; }
    // The result, waiting for it if need be; a second take is MPVError::shutDown().
    Result take();
    // Never waits: a client made after this is shut down where it was made.
    void abandon();

private:
    ClientPreparation() = default;
    void finish(Result result);

    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::optional<Result> result_;
    bool abandoned_ = false;
    QFuture<void> done_;
};

} // namespace playback
