#include "Catalog/RadioHostCheck.hpp"

#include "Catalog/RadioURL.hpp"

namespace catalog::RadioHostCheck {

std::expected<void, CanonicalError> validate(const std::vector<IPAddress>& addresses)
{
    if (addresses.empty())
        return std::unexpected(CanonicalError::unresolvable());
    for (const IPAddress& address : addresses)
        if (!address.isPublic())
            return std::unexpected(CanonicalError::nonPublicAddress(address.description()));
    return {};
}

QCoro::Task<std::expected<core::URLParts, CanonicalError>> check(std::string url, HostResolving& resolver)
{
    auto normalised = RadioURLPolicy::validate(url);
    if (!normalised)
        co_return std::unexpected(normalised.error());
    if (!normalised->host || normalised->host->empty())
        co_return std::unexpected(CanonicalError::malformedURL());

    std::expected<std::vector<IPAddress>, CanonicalError> addresses = std::unexpected(CanonicalError::unresolvable());
    try {
        addresses = co_await resolver.addresses(*normalised->host);
    } catch (...) {
        // A resolver that throws has failed like any other.
    }
    if (!addresses)
        co_return std::unexpected(CanonicalError::unresolvable());
    if (auto verdict = validate(*addresses); !verdict)
        co_return std::unexpected(verdict.error());
    co_return *normalised;
}

} // namespace catalog::RadioHostCheck
