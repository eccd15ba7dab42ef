// libFuzzer harness: pasted links and stored refs through the canonicaliser and identifiers.
// Besides not crashing, results must be canonical fixed points.
#include "Catalog/Canonicaliser.hpp"
#include "Catalog/Identifiers.hpp"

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

void checkPasted(std::string_view text)
{
    auto pasted = Canonicaliser::parse(text);
    if (!pasted) {
        require(!pasted.error().description().empty());
        return;
    }
    auto again = Canonicaliser::canonicalRef(pasted->ref, pasted->source);
    require(again && *again == pasted->ref);
    require(Canonicaliser::url(pasted->source, pasted->ref).has_value());
    if (pasted->startSeconds)
        require(*pasted->startSeconds >= 0 && *pasted->startSeconds <= Canonicaliser::maxStartSeconds);
    if (pasted->source == SourceKind::radio) {
        require(!pasted->streamID());
        require(!pasted->startSeconds);
        auto reparsed = Canonicaliser::parse(pasted->ref);
        require(reparsed && reparsed->source == SourceKind::radio && reparsed->ref == pasted->ref);
    } else {
        auto id = pasted->streamID();
        require(id.has_value());
        auto back = StreamID::fromRawValue(id->rawValue());
        require(back && *back == *id && back->source() == pasted->source && back->ref() == pasted->ref);
    }
}

void checkRefs(std::string_view text)
{
    for (SourceKind source : allSourceKinds) {
        auto ref = Canonicaliser::canonicalRef(text, source);
        if (!ref)
            continue;
        auto again = Canonicaliser::canonicalRef(*ref, source);
        require(again && *again == *ref);
        require(Canonicaliser::url(source, text).has_value());
        if (source != SourceKind::radio) {
            auto id = StreamID::make(source, text);
            require(id && StreamID::fromRawValue(id->rawValue()));
        }
    }
    if (auto id = StreamID::fromRawValue(text))
        require(id->rawValue() == text && StreamID::make(id->source(), id->ref()) == id);
    if (auto genre = GenreID::fromRawValue(text))
        require(genre->rawValue() == text);
    if (auto seconds = Canonicaliser::videoStartSeconds(text))
        require(*seconds >= 0 && *seconds <= Canonicaliser::maxStartSeconds);
    if (auto seconds = Canonicaliser::audioSiteStartSeconds(text))
        require(*seconds >= 0 && *seconds <= Canonicaliser::maxStartSeconds);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    checkPasted(text);
    checkRefs(text);
    return 0;
}
