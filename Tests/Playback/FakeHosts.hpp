// Host-name lookup from a table, for the radio checks: a listed name gives its addresses, any
// other name fails as unresolvable. Lookups are recorded; while `gate` is set and not finished,
// they wait for it.
//
//   hosts->map("radio.quillbox-e2e.net", {"93.184.216.34"});
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QPromise>

#include "Catalog/HostResolving.hpp"

namespace playbacktest {

class FakeHosts final : public catalog::HostResolving {
public:
    // Address texts; an unparsable text fails the test setup with an exception.
    void map(const std::string& host, const std::vector<std::string>& addresses);

    QCoro::Task<std::expected<std::vector<catalog::IPAddress>, catalog::CanonicalError>>
    addresses(std::string host) override;

    std::vector<std::string> lookups;
    std::optional<QPromise<void>> gate;

private:
    std::map<std::string, std::vector<catalog::IPAddress>> table_;
};

} // namespace playbacktest
