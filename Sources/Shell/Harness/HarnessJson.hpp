// The JSON text of the self-test reports: sorted keys, "/" escaped as "\/", non-finite numbers as
// the texts "inf", "-inf" and "nan", compact or indented; "{}" when the value cannot be written.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace shell::HarnessJson {

// A finite double as a number, anything else as its text.
nlohmann::json number(double value);

std::string write(const nlohmann::json& report, bool pretty);

} // namespace shell::HarnessJson
