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
    // A media title, an error line or a path may carry bytes that are not UTF-8: mend them, so the
    // report is not lost to one stray byte.
    nlohmann::json mended = report;
    core::Json::repairUTF8(mended);
    auto text = core::Json::write(mended, core::JsonWriteOptions{.escapeSlash = true, .indented = pretty});
    return text ? *text : std::string("{}");
}

} // namespace shell::HarnessJson
