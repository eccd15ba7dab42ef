// libFuzzer harness: radio stream URLs and hosts through the radio policy, address parsing and the
// URL splitter. Normalised results must be fixed points, and the normal text is the normalised URL's.
#include "Catalog/IPAddress.hpp"
#include "Catalog/RadioURL.hpp"
#include "Core/URLSplitter.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace catalog;

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);

    const auto normalText = RadioURLPolicy::normalText(text);
    // A separate string for the form that takes its argument by name of ownership, since text is
    // still read by the checks below.
    std::string owned(text);
    // Compares the whole outcome: the same normal text on success, the same error on refusal.
    require(RadioURLPolicy::takeNormalText(owned) == normalText);
    if (auto url = RadioURLPolicy::validate(text)) {
        std::string normal = url->text();
        require(normalText && *normalText == normal);
        // Normalising twice must equal normalising once, otherwise a stored URL could change each
        // time it is read back.
        auto again = RadioURLPolicy::validate(normal);
        require(again && again->text() == normal);
        // The presence of the host is tested before it is dereferenced, and the host must itself
        // be a fixed point of the host check.
        require(url->host && RadioURLPolicy::validateHost(*url->host) == *url->host);
        require(!url->userinfo && !url->fragment && !url->path.empty());
    } else {
        require(!url.error().description().empty());
        // Both entry points must refuse the same inputs for the same reason.
        require(!normalText && normalText.error() == url.error());
    }

    // The whole input is also tried as a bare host, so host rules are reached without a valid URL
    // around them.
    if (auto host = RadioURLPolicy::validateHost(text)) {
        auto again = RadioURLPolicy::validateHost(*host);
        require(again && *again == *host);
    }

    if (auto address = IPAddress::fromString(text)) {
        auto back = IPAddress::fromString(address->description());
        require(back && *back == *address);
        (void)address->isPublic();
    }

    if (auto parts = core::URLSplitter::split(text)) {
        // The rebuilt text may differ from the input, but splitting it must give equal parts.
        auto again = core::URLSplitter::split(parts->text());
        require(again && *again == *parts);
        (void)parts->queryItems();
    }
    return 0;
}
