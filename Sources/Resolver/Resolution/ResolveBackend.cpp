/*
 * Turns a run error into text through its own description() and gives backends a warm-up that
 * yields nothing unless overridden.
 */
#include "Resolver/Resolution/ResolveBackend.hpp"

namespace resolver {

std::string description(const ResolveError& error)
{
    return std::visit([](const auto& e) { return std::string(e.description()); }, error);
}

QCoro::Task<std::optional<EngineWarmUp>> ResolveBackend::warmUp(std::optional<std::string>, core::CancellationToken)
{
    co_return std::nullopt;
}

} // namespace resolver
