/*
 * Reads the failure stored in the variant, giving the HTTP status code where there is one and a
 * line of text for every case.
 */
#include "Feeds/RemoteFeedError.hpp"

#include <fmt/format.h>

namespace feeds {

std::optional<int> RemoteFeedError::httpStatusCode() const
{
    if (auto* status = std::get_if<HTTPStatus>(&payload_))
        return status->code;
    return std::nullopt;
}

std::string RemoteFeedError::description() const
{
    // One overload per alternative of Payload, with no catch-all, so std::visit stops compiling
    // when a case is added without its text. For example, httpStatus(503, u) gives "HTTP 503 from
    // " followed by u.
    struct Describe {
        std::string operator()(const InsecureURL& p) const { return "refused URL " + p.url + " (HTTPS only)"; }
        std::string operator()(const HTTPStatus& p) const { return fmt::format("HTTP {} from {}", p.code, p.url); }
        std::string operator()(const TooLarge& p) const
        {
            return fmt::format("response larger than {} bytes", p.limit);
        }
        std::string operator()(const Transport& p) const { return p.text; }
        std::string operator()(const UnexpectedNotModified&) const { return "304 without If-None-Match"; }
        std::string operator()(const NotHTTP&) const { return "not an HTTP response"; }
        std::string operator()(const TimedOut&) const { return "timed out"; }
    };
    return std::visit(Describe{}, payload_);
}

} // namespace feeds
