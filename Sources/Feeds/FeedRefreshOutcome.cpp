/*
 * Turns the outcome of a feed refresh into a short name, a readable sentence and a set of metric
 * fields. All three are chosen by the alternative held in the payload: the name by its index, the
 * others by visiting it. The metric fields include the short name.
 */
#include "Feeds/FeedRefreshOutcome.hpp"

#include <cmath>

#include "Core/Numbers.hpp"

namespace feeds {

std::string_view FeedRefreshOutcome::name() const
{
    // Looked up by variant index, so the order must match the payload's alternatives. Reordering
    // them would mislabel outcomes without a compile error, and an added one needs a name here.
    static constexpr std::string_view names[] = {"updated",  "rejected",    "failed",
                                                 "disabled", "notModified", "timedOut"};
    return names[payload_.index()];
}

std::string FeedRefreshOutcome::description() const
{
    struct Describe {
        std::string operator()(const Updated& p) const { return "updated to r" + core::Numbers::format(p.revision); }
        std::string operator()(const Rejected& p) const { return "rejected: " + p.rejection.description(); }
        std::string operator()(const Failed& p) const { return "failed: " + p.error.description(); }
        std::string operator()(const Disabled& p) const { return "disabled: " + p.reason; }
        std::string operator()(const NotModified&) const { return "not modified (304)"; }
        std::string operator()(const TimedOut&) const { return "timed out (still fetching in the background)"; }
    };
    return std::visit(Describe{}, payload_);
}

nlohmann::json FeedRefreshOutcome::metricFields() const
{
    nlohmann::json fields = nlohmann::json::object();
    fields["outcome"] = std::string(name());
    // Holds a reference, so each overload adds to the object that is returned.
    struct Fill {
        nlohmann::json& fields;
        void operator()(const Updated&) const { fields["status"] = 200; }
        void operator()(const Rejected& p) const
        {
            fields["status"] = 200;
            fields["reason"] = std::string(p.rejection.reason());
        }
        void operator()(const Failed& p) const
        {
            // 0 means no HTTP status is available, the same value as for disabled and timed out.
            fields["status"] = p.error.httpStatusCode().value_or(0);
            fields["error"] = p.error.description();
        }
        void operator()(const Disabled& p) const
        {
            fields["status"] = 0;
            fields["reason"] = p.reason;
        }
        void operator()(const NotModified&) const { fields["status"] = 304; }
        void operator()(const TimedOut&) const { fields["status"] = 0; }
    };
    std::visit(Fill{fields}, payload_);
    return fields;
}

double FeedRefreshResult::roundedMilliseconds(double milliseconds)
{
    // Halves round away from zero: 2.5 gives 3.
    return std::round(milliseconds);
}

} // namespace feeds
