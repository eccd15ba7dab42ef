// The one refusal type for stream references, pasted links, radio stream URLs and radio hosts.
//
// Make values with the static functions named after the cases; kind() tells the case, and
// source(), value() and port() carry the payload of the cases that have one (invalidRef: source
// and ref; unsupportedScheme: scheme; forbiddenHost: host; nonPublicAddress: address text;
// invalidPort: port). Two errors are equal when case and payload are equal. description() is the
// text shown to the listener, e.g. "invalid youtube ref 'abc'" or "port 22 not allowed".
#pragma once

#include <string>

#include "Catalog/SourceKind.hpp"

namespace catalog {

class CanonicalError {
public:
    enum class Kind {
        invalidRef,
        unsupportedScheme,
        forbiddenHost,
        invalidPort,
        nonPublicAddress,
        malformedURL,
        userinfo,
        ipLiteral,
        singleLabelHost,
        invalidHost,
        notDirectStream,
        unrecognisedURL,
        unresolvable,
    };

    static CanonicalError invalidRef(SourceKind source, std::string ref);
    static CanonicalError unsupportedScheme(std::string scheme);
    static CanonicalError forbiddenHost(std::string host);
    static CanonicalError invalidPort(int port);
    static CanonicalError nonPublicAddress(std::string address);
    static CanonicalError malformedURL() { return CanonicalError(Kind::malformedURL); }
    static CanonicalError userinfo() { return CanonicalError(Kind::userinfo); }
    static CanonicalError ipLiteral() { return CanonicalError(Kind::ipLiteral); }
    static CanonicalError singleLabelHost() { return CanonicalError(Kind::singleLabelHost); }
    static CanonicalError invalidHost() { return CanonicalError(Kind::invalidHost); }
    static CanonicalError notDirectStream() { return CanonicalError(Kind::notDirectStream); }
    static CanonicalError unrecognisedURL() { return CanonicalError(Kind::unrecognisedURL); }
    static CanonicalError unresolvable() { return CanonicalError(Kind::unresolvable); }

    Kind kind() const { return kind_; }
    SourceKind source() const { return source_; }       // invalidRef
    const std::string& value() const { return value_; } // ref, scheme, host or address
    int port() const { return port_; }                  // invalidPort

    std::string description() const;

    bool operator==(const CanonicalError&) const = default;

private:
    explicit CanonicalError(Kind kind)
        : kind_(kind)
    {
    }

    Kind kind_;
    SourceKind source_ = SourceKind::youtube;
    std::string value_;
    int port_ = 0;
};

} // namespace catalog
