// Host-name lookup for the radio checks, injectable so that tests and automation need no network.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "Catalog/CanonicalError.hpp"
#include "Catalog/IPAddress.hpp"

namespace catalog {

class HostResolving {
public:
    virtual ~HostResolving() = default;

    // The addresses of the host name. Any failure will do: RadioHostCheck treats every failure
    // (and an empty list) as "host did not resolve".
    virtual QCoro::Task<std::expected<std::vector<IPAddress>, CanonicalError>> addresses(std::string host) = 0;
    // Pays the one-time costs of a first lookup ahead of it, in the background; nothing to wait for.
    virtual void prepare() { }
};

} // namespace catalog
