/*
 * Builds the refusals that carry a payload and turns any refusal into text. Each factory starts
 * from the private constructor and fills only the fields of its own case; the others keep the
 * header's defaults, so the defaulted member-wise equality compares nothing but case and payload.
 */
#include "Catalog/CanonicalError.hpp"

#include "Core/Numbers.hpp"

namespace catalog {

CanonicalError CanonicalError::invalidRef(SourceKind source, std::string ref)
{
    CanonicalError error(Kind::invalidRef);
    // Has meaning for this case alone; in the other cases source_ stays at its default, youtube.
    error.source_ = source;
    error.value_ = std::move(ref);
    return error;
}

CanonicalError CanonicalError::unsupportedScheme(std::string scheme)
{
    CanonicalError error(Kind::unsupportedScheme);
    error.value_ = std::move(scheme);
    return error;
}

CanonicalError CanonicalError::forbiddenHost(std::string host)
{
    CanonicalError error(Kind::forbiddenHost);
    error.value_ = std::move(host);
    return error;
}

CanonicalError CanonicalError::invalidPort(int port)
{
    CanonicalError error(Kind::invalidPort);
    error.port_ = port;
    return error;
}

CanonicalError CanonicalError::nonPublicAddress(std::string address)
{
    CanonicalError error(Kind::nonPublicAddress);
    error.value_ = std::move(address);
    return error;
}

// The switch has no default label, so a compiler with switch warnings on can report a Kind added
// without its text.
std::string CanonicalError::description() const
{
    switch (kind_) {
    case Kind::invalidRef:
        return "invalid " + std::string(toString(source_)) + " ref '" + value_ + "'";
    case Kind::unsupportedScheme:
        return "unsupported scheme '" + value_ + "'";
    case Kind::forbiddenHost:
        return "forbidden host '" + value_ + "'";
    case Kind::invalidPort:
        return "port " + core::Numbers::format(port_) + " not allowed";
    case Kind::nonPublicAddress:
        return "host resolves to non-public address " + value_;
    case Kind::malformedURL:
        return "malformed URL";
    case Kind::userinfo:
        return "URL contains userinfo";
    case Kind::ipLiteral:
        return "IP-literal host";
    case Kind::singleLabelHost:
        return "single-label host";
    case Kind::invalidHost:
        return "invalid host name";
    case Kind::notDirectStream:
        return "playlist file, not a direct stream";
    case Kind::unrecognisedURL:
        return "not a recognised stream URL";
    case Kind::unresolvable:
        return "host did not resolve";
    }
    // Reached only if kind_ holds a value outside the enumerators; running off the end of a
    // non-void function would be undefined behaviour.
    return "malformed URL";
}

} // namespace catalog
