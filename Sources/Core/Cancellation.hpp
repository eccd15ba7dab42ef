// Cancellation source and token (over std::stop_source), with the cancellation error as a value.
#pragma once

#include <functional>
#include <memory>
#include <stop_token>
#include <string>

namespace core {

struct CancellationError {
    std::string description() const { return "cancelled"; }
    bool operator==(const CancellationError&) const = default;
};

// Keeps a cancel callback registered; unregisters when destroyed. If the callback is running on
// another thread at that moment, destruction waits for it to finish.
class CancellationRegistration {
public:
    CancellationRegistration() = default;
    explicit CancellationRegistration(std::unique_ptr<std::stop_callback<std::function<void()>>> callback)
        : callback_(std::move(callback))
    {
    }
    void reset() { callback_.reset(); }

private:
    std::unique_ptr<std::stop_callback<std::function<void()>>> callback_;
};

class CancellationToken {
public:
    // A token that is never cancelled.
    CancellationToken() = default;
    explicit CancellationToken(std::stop_token token)
        : token_(std::move(token))
    {
    }

    bool isCancelled() const { return token_.stop_requested(); }
    bool canBeCancelled() const { return token_.stop_possible(); }

    // Runs `callback` once when cancelled (at once, on this thread, if it already is). The
    // callback runs on the cancelling thread and must be short.
    [[nodiscard]] CancellationRegistration onCancel(std::function<void()> callback) const
    {
        if (!token_.stop_possible())
            return {};
        return CancellationRegistration(
            std::make_unique<std::stop_callback<std::function<void()>>>(token_, std::move(callback)));
    }

    const std::stop_token& stopToken() const { return token_; }

private:
    std::stop_token token_;
};

class CancellationSource {
public:
    CancellationSource() = default;

    CancellationToken token() const { return CancellationToken(source_.get_token()); }
    // Thread-safe; only the first call runs the callbacks.
    void cancel() { source_.request_stop(); }
    bool isCancelled() const { return source_.stop_requested(); }

private:
    std::stop_source source_;
};

// A source that is also cancelled when `parent` is; keep the returned value alive as long as the
// source is used.
struct LinkedCancellation {
    explicit LinkedCancellation(const CancellationToken& parent)
        : registration(parent.onCancel([s = source]() mutable { s.cancel(); }))
    {
    }
    CancellationToken token() const { return source.token(); }
    void cancel() { source.cancel(); }

    CancellationSource source;
    CancellationRegistration registration;
};

} // namespace core
