#include "Feeds/FeedSignature.hpp"

#include "Core/Utf8.hpp"
#include "Feeds/Base64.hpp"
#include "Feeds/FeedPublicKey.hpp"
#include "Feeds/FeedTrust.hpp"

namespace feeds::FeedSignature {

std::optional<std::string> decode(std::string_view file)
{
    // A 64-byte file is always the raw form, even when it happens to look like text.
    if (file.size() == rawLength)
        return std::string(file);
    if (file.size() > maxFileBytes || !core::Utf8::isValid(file))
        return std::nullopt;
    auto raw = Base64::decode(detail::trimWhitespace(file));
    if (!raw || raw->size() != rawLength)
        return std::nullopt;
    return raw;
}

std::optional<FeedPublicKey> verify(std::string_view file, std::string_view data, const FeedTrust& trust)
{
    auto signature = decode(file);
    if (!signature)
        return std::nullopt;
    for (const auto& key : trust.keys())
        if (key.isValidSignature(*signature, data))
            return key;
    return std::nullopt;
}

} // namespace feeds::FeedSignature
