#include "Resolver/Resolution/StreamResolving.hpp"

namespace resolver {

std::string description(const StreamResolveFailure& failure)
{
    return std::visit([](const auto& value) -> std::string { return value.description(); }, failure);
}

bool isCancellation(const StreamResolveFailure& failure)
{
    return std::holds_alternative<core::CancellationError>(failure)
           || (std::holds_alternative<core::SubprocessError>(failure)
               && std::get<core::SubprocessError>(failure).isCancellation());
}

QCoro::Task<std::optional<EngineWarmUp>> StreamResolving::warmUp(std::optional<std::string>, core::CancellationToken)
{
    co_return std::nullopt;
}

} // namespace resolver
