#include "Shell/Harness/HarnessJson.hpp"

#include "Core/Json.hpp"
#include "Core/Numbers.hpp"

#include <cmath>

namespace shell::HarnessJson {

nlohmann::json number(double value)
{
    if (std::isfinite(value))
        return value;
    return core::Numbers::format(value);
}

std::string write(const nlohmann::json& report, bool pretty)
{
    auto text = core::Json::write(report, core::JsonWriteOptions{.escapeSlash = true, .indented = pretty});
    return text ? *text : std::string("{}");
}

} // namespace shell::HarnessJson
