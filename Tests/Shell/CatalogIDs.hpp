// Catalog ids from texts the tests know are valid.
#pragma once

#include <string>

#include "Catalog/Identifiers.hpp"

namespace shelltest {

inline catalog::GenreID genreID(const std::string& raw)
{
    return *catalog::GenreID::fromRawValue(raw);
}

inline catalog::StreamID streamID(const std::string& raw)
{
    return *catalog::StreamID::fromRawValue(raw);
}

} // namespace shelltest
