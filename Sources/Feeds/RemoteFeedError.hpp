// Why fetching the feed from its endpoint failed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace feeds {

// Holds exactly one failure case at a time, with only the data that case needs. Outside code
// builds a new error through the static functions, since the constructor from a Payload is
// private. A new case needs a struct, a place in Payload, a static function and an overload in
// description().
class RemoteFeedError {
public:
    struct InsecureURL {
        std::string url;
        bool operator==(const InsecureURL&) const = default;
    };
    struct HTTPStatus {
        int code;
        std::string url;
        bool operator==(const HTTPStatus&) const = default;
    };
    // The limit is the size in bytes that was exceeded, not the size received.
    struct TooLarge {
        std::int64_t limit;
        bool operator==(const TooLarge&) const = default;
    };
    // description() returns this text unchanged, so it has to make sense by itself.
    struct Transport {
        std::string text;
        bool operator==(const Transport&) const = default;
    };
    struct UnexpectedNotModified {
        bool operator==(const UnexpectedNotModified&) const = default;
    };
    struct NotHTTP {
        bool operator==(const NotHTTP&) const = default;
    };
    struct TimedOut {
        bool operator==(const TimedOut&) const = default;
    };
    using Payload =
        std::variant<InsecureURL, HTTPStatus, TooLarge, Transport, UnexpectedNotModified, NotHTTP, TimedOut>;

    static RemoteFeedError insecureURL(std::string url) { return RemoteFeedError(InsecureURL{std::move(url)}); }
    static RemoteFeedError httpStatus(int code, std::string url)
    {
        return RemoteFeedError(HTTPStatus{code, std::move(url)});
    }
    static RemoteFeedError tooLarge(std::int64_t limit) { return RemoteFeedError(TooLarge{limit}); }
    static RemoteFeedError transport(std::string text) { return RemoteFeedError(Transport{std::move(text)}); }
    static RemoteFeedError unexpectedNotModified() { return RemoteFeedError(UnexpectedNotModified{}); }
    static RemoteFeedError notHTTP() { return RemoteFeedError(NotHTTP{}); }
    static RemoteFeedError timedOut() { return RemoteFeedError(TimedOut{}); }

    // Refers into this object, so the reference must not outlive the error.
    const Payload& payload() const { return payload_; }
    // The status code of an httpStatus error; none for every other case.
    std::optional<int> httpStatusCode() const;
    std::string description() const;

    // Compares the case first, then its fields: two httpStatus errors with code 404 differ if
    // their URLs do.
    bool operator==(const RemoteFeedError&) const = default;

private:
    explicit RemoteFeedError(Payload payload)
        : payload_(std::move(payload))
    {
    }
    Payload payload_;
};

} // namespace feeds
