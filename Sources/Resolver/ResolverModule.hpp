// The Resolver module's name constant.
#pragma once

namespace resolver {

struct ResolverModule {
    static constexpr const char* name = "Resolver";
};

} // namespace resolver
