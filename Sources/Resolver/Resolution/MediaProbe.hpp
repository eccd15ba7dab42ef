// A ranged GET of a resolved media URL with the engine's own headers: did the media host deliver
// (ok), refuse (forbidden) or fail?
//
//   URLSessionMediaProbe probe(8.0);
//   auto result = co_await probe.probe(stream, proxy);   // never throws; failures are `failed`
//
// Each probe uses a network manager of its own: no cookies, no cache, the given HTTP proxy or a
// direct connection. The body is counted, never kept, and the whole answer is bounded by the
// time-out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "Resolver/Resolution/ResolvedStream.hpp"

namespace resolver {

struct MediaProbeResult {
    enum class Kind { ok, forbidden, failed };

    Kind kind = Kind::failed;
    int status = 0;         // ok, forbidden
    std::int64_t bytes = 0; // ok: body bytes received
    double ms = 0;          // ok: from sending to the complete answer
    std::string text;       // failed: "HTTP <status>" or the transport error

    static MediaProbeResult ok(int status, std::int64_t bytes, double ms) { return {Kind::ok, status, bytes, ms, {}}; }
    static MediaProbeResult forbidden(int status) { return {Kind::forbidden, status, 0, 0, {}}; }
    static MediaProbeResult failed(std::string text) { return {Kind::failed, 0, 0, 0, std::move(text)}; }

    bool operator==(const MediaProbeResult&) const = default;
};

class MediaProbing {
public:
    virtual ~MediaProbing() = default;
    // `proxy` is the proxy the engine runs use ("http://host:port"), or none for direct.
    virtual QCoro::Task<MediaProbeResult> probe(ResolvedStream stream, std::optional<std::string> proxy) = 0;
};

class URLSessionMediaProbe final : public MediaProbing {
public:
    static constexpr std::int64_t rangeBytes = 65'536;

    explicit URLSessionMediaProbe(double timeout)
        : timeout(timeout)
    {
    }

    QCoro::Task<MediaProbeResult> probe(ResolvedStream stream, std::optional<std::string> proxy) override;

    double timeout; // seconds: for the first answer and for the whole transfer
};

} // namespace resolver
