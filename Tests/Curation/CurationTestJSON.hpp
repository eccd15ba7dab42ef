// Parsing JSON text written in a test, failing the test when it does not parse.
#pragma once

#include "Catalog/Curation/OrderedJSON.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace curationtest {

inline curation::OrderedJSON json(std::string_view text)
{
    auto value = curation::OrderedJSON::parse(text);
    EXPECT_TRUE(value) << text << ": " << (value ? "" : value.error().description());
    return value ? *value : curation::OrderedJSON();
}

} // namespace curationtest
