/*
 * Turns the parsed pin file into a map from engine version to SHA-256 digest and back into JSON,
 * refusing the whole file at the first entry that does not validate.
 */
#include "Catalog/Curation/PinLock.hpp"

#include "Catalog/Curation/CatalogSource.hpp"
#include "Catalog/EngineConfig.hpp"

namespace curation {

std::expected<PinLock, CatalogBuildError> PinLock::fromFile(const CatalogSourceFile& file)
{
    const OrderedJSON* assetMember = file.json["asset"];
    const OrderedJSON* digests = file.json["sha256"];
    // The "asset" text must equal the constant, so a lock made for another asset is refused. An
    // empty "sha256" object passes and gives an empty lock.
    if (!assetMember || !assetMember->stringValue() || *assetMember->stringValue() != asset || !digests
        || !digests->members())
        return std::unexpected(CatalogBuildError::file(file.name, std::string("needs {\"asset\": \"") + asset
                                                                      + "\", \"sha256\": {\"<version>\": \"<hex>\"}}"));
    PinLock lock;
    for (const auto& member : *digests->members()) {
        const std::string* digest = member.value.stringValue();
        if (!catalog::EngineValidation::isValidEngineVersion(member.key) || !digest
            || !catalog::EngineValidation::isValidSHA256(*digest))
            return std::unexpected(CatalogBuildError::file(file.name, "invalid entry " + member.key));
        // A version listed twice would keep its later digest.
        lock.sha256.insert_or_assign(member.key, *digest);
    }
    return lock;
}

OrderedJSON PinLock::json() const
{
    std::vector<OrderedJSON::Member> entries;
    for (const auto& [version, digest] : sha256)
        entries.emplace_back(version, OrderedJSON::string(digest));
    // The asset name is written from the constant, which is what fromFile compares against.
    return OrderedJSON::object({OrderedJSON::Member("asset", OrderedJSON::string(asset)),
                                OrderedJSON::Member("sha256", OrderedJSON::object(std::move(entries)))});
}

} // namespace curation
