/*
 * Computes the next due time from the last success and failure; the failure is tested first, so
 * that a newer one selects the retry delay.
 */
#include "Feeds/FeedSchedule.hpp"

namespace feeds {

core::Date FeedSchedule::next(std::optional<core::Date> lastSuccess, std::optional<core::Date> lastFailure,
                              core::Date now) const
{
    if (lastFailure && (!lastSuccess || *lastFailure >= *lastSuccess))
        return core::addSeconds(*lastFailure, retry);
    if (lastSuccess)
        return core::addSeconds(*lastSuccess, interval);
    return now;
}

} // namespace feeds
