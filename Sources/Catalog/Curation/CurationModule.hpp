// The catalogue-maintenance module's name constant.
#pragma once

namespace curation {

struct CurationModule {
    static constexpr const char* name = "Curation";
};

} // namespace curation
