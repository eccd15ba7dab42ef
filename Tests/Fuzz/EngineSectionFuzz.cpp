// libFuzzer harness: any JSON text as the feed's engine section. Decoding never fails, and
// every value it takes passes the same checks it applies.
#include "Catalog/EngineConfig.hpp"

#include <cstdint>
#include <cstdlib>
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
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto value = JSONValue::parse(bytes);
    if (!value) {
        require(!value.error().description().empty());
        return 0;
    }
    auto result = EngineConfig::decode(&*value, EngineConfig::defaults());
    const auto& c = result.config;
    using namespace EngineValidation;
    require(!c.minAppVersion || isValidAppVersion(*c.minAppVersion));
    require(!c.pin || (isValidEngineVersion(c.pin->version) && isValidSHA256(c.pin->sha256)));
    for (const auto& v : c.block)
        require(isValidEngineVersion(v));
    require(!c.fastStartRank.empty());
    require(!c.clients.empty() && c.clients.size() <= 8);
    for (const auto& v : c.clients)
        require(isValidClientList(v));
    for (const auto& [source, format] : c.formats)
        require(source != SourceKind::radio && isValidFormat(format));
    for (const auto& [source, args] : c.extractorArgs) {
        require(source != SourceKind::radio && args.size() <= 8);
        for (const auto& a : args)
            require(isValidExtractorArg(a));
    }
    require(!c.mediaHosts.empty());
    for (const auto& h : c.mediaHosts)
        require(isValidMediaHost(h));
    for (const auto& id : c.canary)
        require(id.source() != SourceKind::radio);
    for (const auto& issue : result.issues)
        require(issue.description().starts_with("engine."));
    // Decoding the same section onto its own result changes nothing that was accepted.
    auto again = EngineConfig::decode(&*value, c);
    require(again.config == c);
    return 0;
}
