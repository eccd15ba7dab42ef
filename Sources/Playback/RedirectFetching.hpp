// One redirect hop of a radio station's URL: where the URL redirects to, or nothing when it
// answers without a redirect. The walk over several hops, with every new host checked, builds on it.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

namespace playback {

// Why one hop could not be fetched (time-out, refused connection, TLS...).
struct RedirectFetchError {
    std::string message;

    const std::string& description() const { return message; }
    bool operator==(const RedirectFetchError&) const = default;
};

class RedirectFetching {
public:
    virtual ~RedirectFetching() = default;

    // The absolute URL that `url` redirects to, or nothing.
    virtual QCoro::Task<std::expected<std::optional<std::string>, RedirectFetchError>>
    redirectTarget(std::string url) = 0;
};

} // namespace playback
