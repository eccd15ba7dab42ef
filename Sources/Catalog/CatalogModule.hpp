// The catalogue module's name constant.
#pragma once

namespace catalog {

struct CatalogModule {
    static constexpr const char* name = "Catalog";
};

} // namespace catalog
