// MPVOptions: the option list every libmpv instance is created with, the
// observed properties, and merging overrides into a list.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace mpv {

struct MPVOption {
    std::string name;
    std::string value;

    MPVOption() = default;
    MPVOption(std::string n, std::string v)
        : name(std::move(n))
        , value(std::move(v))
    {
    }
    bool operator==(const MPVOption&) const = default;
};

nlohmann::json toJson(const MPVOption& option);

namespace MPVOptions {

// Built-in scripts of the libmpv we build (0.35.1), all switched off.
const std::vector<std::string>& builtinScriptOptions();
// Built once, thread-safe, read-only afterwards.
const std::vector<MPVOption>& defaults();
const std::vector<std::string>& observedProperties();

// Overrides replace the first option of the same name in place; new names are
// appended in the order of their first occurrence.
std::vector<MPVOption> merged(const std::vector<MPVOption>& base, const std::vector<MPVOption>& overrides);

} // namespace MPVOptions
} // namespace mpv
