// The catalogue tool's module name constant.
#pragma once

namespace catalogtool {

struct CatalogToolModule {
    static constexpr const char* name = "CatalogTool";
};

} // namespace catalogtool
