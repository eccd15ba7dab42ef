/*
 * Turns a refusal into text in two forms: reason() gives a fixed word per case, while
 * description() builds a message from the data that case carries.
 */
#include "Feeds/FeedRejection.hpp"

#include <fmt/format.h>

#include "Core/Iso8601.hpp"

namespace feeds {

std::string_view FeedRejection::reason() const
{
    switch (kind()) {
    case Kind::invalid:
        return "invalid";
    case Kind::rollback:
        return "rollback";
    case Kind::expired:
        return "expired";
    case Kind::minAppVersion:
        return "minAppVersion";
    case Kind::signature:
        return "signature";
    }
    // Reached only when kind() matches no enumerator; it keeps the function from ending without a
    // value.
    return "invalid";
}

std::string FeedRejection::description() const
{
    struct Describe {
        std::string operator()(const Invalid& p) const { return "invalid document: " + p.text; }
        std::string operator()(const Rollback& p) const
        {
            return fmt::format("revision {} is below the cached revision {}", p.revision, p.minimum);
        }
        std::string operator()(const Expired& p) const { return "expired at " + core::Iso8601::format(p.expiresAt); }
        std::string operator()(const MinAppVersion& p) const { return "needs app version " + p.version; }
        std::string operator()(const Signature&) const { return "signature does not verify against a trusted key"; }
    };
    // Describe needs an overload for every alternative of Payload, or this does not compile.
    // rollback(8, 9) gives "revision 8 is below the cached revision 9".
    return std::visit(Describe{}, payload_);
}

} // namespace feeds
