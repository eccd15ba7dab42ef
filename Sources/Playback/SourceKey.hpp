// The "source" field of the controller's metric records: a stream's source kind as its raw text.
#pragma once

#include <string>

#include "Catalog/SourceKind.hpp"
#include "Catalog/StreamRef.hpp"

namespace playback {

inline std::string sourceKey(catalog::SourceKind source)
{
    return std::string(catalog::toString(source));
}

inline std::string sourceKey(const catalog::StreamRef& stream)
{
    return sourceKey(stream.source());
}

} // namespace playback
