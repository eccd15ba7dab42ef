/*
 * Answers host lookups from the table that map() fills, recording each one before it waits at the
 * gate and reading the table only afterwards.
 */
#include "FakeHosts.hpp"

#include <stdexcept>

#include <QFuture>
#include <qcoro/qcorofuture.h>

namespace playbacktest {

void FakeHosts::map(const std::string& host, const std::vector<std::string>& addresses)
{
    auto& entry = table_[host];
    // Mapping a host again replaces its addresses.
    entry.clear();
    for (const auto& text : addresses) {
        auto address = catalog::IPAddress::fromString(text);
        if (!address)
            throw std::invalid_argument("not an address: " + text);
        entry.push_back(*address);
    }
}

QCoro::Task<std::expected<std::vector<catalog::IPAddress>, catalog::CanonicalError>>
FakeHosts::addresses(std::string host)
{
    lookups.push_back(host);
    if (gate && !gate->future().isFinished()) {
        co_await gate->future();
    }
    // A copy: QCoro's co_return moves from an lvalue of another type than the task's.
    if (auto found = table_.find(host); found != table_.end())
        co_return std::vector<catalog::IPAddress>(found->second);
    // Only an unlisted host gets here; one mapped to an empty list succeeds with no addresses.
    co_return std::unexpected(catalog::CanonicalError::unresolvable());
}

} // namespace playbacktest
