/*
 * Builds and reads a three-state value in which one text field does double duty: it holds the
 * version when ready and the reason when corrupt. The accessors test the kind first and give none
 * otherwise, so a reason can't be taken for a version.
 */
#include "Resolver/Store/EngineReadiness.hpp"

#include <fmt/format.h>

namespace resolver {

EngineReadiness EngineReadiness::ready(std::string version, std::filesystem::path executable)
{
    EngineReadiness readiness;
    readiness.kind_ = Kind::ready;
    readiness.text_ = std::move(version);
    readiness.executable_ = std::move(executable);
    return readiness;
}

EngineReadiness EngineReadiness::corrupt(std::string reason)
{
    // The executable path stays empty here, so two corrupt values with the same reason compare
    // equal.
    EngineReadiness readiness;
    readiness.kind_ = Kind::corrupt;
    readiness.text_ = std::move(reason);
    return readiness;
}

std::optional<std::string> EngineReadiness::version() const
{
    if (kind_ != Kind::ready)
        return std::nullopt;
    return text_;
}

std::optional<std::filesystem::path> EngineReadiness::executable() const
{
    if (kind_ != Kind::ready)
        return std::nullopt;
    return executable_;
}

std::optional<std::string> EngineReadiness::reason() const
{
    if (kind_ != Kind::corrupt)
        return std::nullopt;
    return text_;
}

std::string EngineReadiness::description() const
{
    // There is no default label, so a compiler can warn when a new kind lacks a case.
    switch (kind_) {
    case Kind::ready:
        return fmt::format("ready(version: {}, executable: {})", text_, executable_.string());
    case Kind::corrupt:
        return fmt::format("corrupt({})", text_);
    case Kind::missing:
        break;
    }
    return "missing";
}

std::string_view toString(EngineReadiness::Kind kind)
{
    switch (kind) {
    case EngineReadiness::Kind::ready:
        return "ready";
    case EngineReadiness::Kind::corrupt:
        return "corrupt";
    case EngineReadiness::Kind::missing:
        break;
    }
    return "missing";
}

} // namespace resolver
