/*
 * Parses a fault list into an offline window and lays that window over a network-path observer.
 * For each stream, updates() starts two coroutines that share a WindowState: relay() forwards the
 * base statuses and remembers the last one, while window() sleeps, reports the path as lost,
 * sleeps again and reports the remembered status. Ending the output stream cancels both the sleeps
 * and the base stream.
 */
#include "Core/NetworkFaults.hpp"

#include <cmath>
#include <string>
#include <vector>

#include "Core/Cancellation.hpp"
#include "Core/Numbers.hpp"

namespace core {

namespace {

// Length of a Unicode space separator (or tab) at the start of `text`, else 0.
std::size_t leadingSpace(std::string_view text)
{
    if (text.empty())
        return 0;
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    if (text[0] == ' ' || text[0] == '\t')
        return 1;
    if (text.size() >= 2 && b(0) == 0xC2 && b(1) == 0xA0) // U+00A0
        return 2;
    if (text.size() >= 3) {
        // Packs the three UTF-8 bytes into one number, so the range U+2000 to U+200A becomes a
        // plain comparison.
        const unsigned c = (b(0) << 16) | (b(1) << 8) | b(2);
        if (c == 0xE19A80                       // U+1680
            || (c >= 0xE28080 && c <= 0xE2808A) // U+2000 to U+200A
            || c == 0xE280AF                    // U+202F
            || c == 0xE2819F                    // U+205F
            || c == 0xE38080)                   // U+3000
            return 3;
    }
    return 0;
}

// Tries each possible length from the end. The separator must fill the whole suffix, so a suffix
// such as " x", where only the first byte is a space, does not count.
std::size_t trailingSpace(std::string_view text)
{
    for (std::size_t length : {std::size_t(1), std::size_t(2), std::size_t(3)}) {
        if (text.size() >= length && leadingSpace(text.substr(text.size() - length)) == length)
            return length;
    }
    return 0;
}

std::string_view trimmedSpace(std::string_view text)
{
    while (std::size_t n = leadingSpace(text))
        text.remove_prefix(n);
    while (std::size_t n = trailingSpace(text))
        text.remove_suffix(n);
    return text;
}

// A whole-text decimal number; a leading "+" is allowed.
std::optional<double> number(std::string_view text)
{
    // The sign is dropped only before something other than a second sign, so "+5" becomes "5" but
    // "+-5" does not become "-5".
    if (text.size() > 1 && text.front() == '+' && text[1] != '-' && text[1] != '+')
        text.remove_prefix(1);
    return Numbers::parseDouble(text);
}

// Checks only the upper end, one hour, and rules out NaN and infinity; callers test the lower
// bound themselves.
bool withinWindowLimit(double value)
{
    return std::isfinite(value) && value <= 3600;
}

} // namespace

NetworkFaults NetworkFaults::from(const Environment&)
{
    return none();
}

NetworkFaults NetworkFaults::parse(std::string_view list)
{
    NetworkFaults faults = none();
    constexpr std::string_view keyword = "net:offline";
    std::size_t start = 0;
    // With "<=" a list ending in a comma gives one last empty item, which is skipped; start then
    // passes the size and the loop ends.
    while (start <= list.size()) {
        std::size_t comma = list.find(',', start);
        if (comma == std::string_view::npos)
            comma = list.size();
        const std::string_view item = trimmedSpace(list.substr(start, comma - start));
        start = comma + 1;
        if (item.empty())
            continue;
        if (item == keyword) {
            // The bare keyword sets the duration but keeps a delay given by an earlier item.
            faults.offlineFor = 30;
            continue;
        }
        // The character after the keyword must be "=", so a longer word that merely begins with
        // the keyword is ignored.
        if (item.size() <= keyword.size() || item.substr(0, keyword.size()) != keyword || item[keyword.size()] != '=')
            continue;
        std::string_view value = item.substr(keyword.size() + 1);
        // Leading "@" signs are skipped, so "=@5" is read as a duration of 5, not as a delay.
        while (!value.empty() && value.front() == '@')
            value.remove_prefix(1);
        std::string_view seconds = value;
        std::optional<std::string_view> after;
        if (auto at = value.find('@'); at != std::string_view::npos) {
            seconds = value.substr(0, at);
            if (at + 1 < value.size())
                after = value.substr(at + 1);
        }
        const auto duration = number(seconds);
        // "net:offline=5@2" gives 5 seconds offline after 2. A duration that is missing,
        // unreadable, not positive or above 3600 falls back to 30, while a bad delay leaves the
        // former one in place.
        faults.offlineFor = (duration && *duration > 0 && withinWindowLimit(*duration)) ? *duration : 30.0;
        if (after) {
            if (const auto delay = number(*after); delay && *delay >= 0 && withinWindowLimit(*delay))
                faults.offlineAfter = *delay;
        }
    }
    return faults;
}

std::shared_ptr<NetworkPathObserving> NetworkFaults::observer(std::shared_ptr<NetworkPathObserving> base,
                                                              std::shared_ptr<Sleeper> sleeper) const
{
    if (!offlineFor)
        return base;
    return std::make_shared<OfflineWindowPath>(std::move(base), offlineAfter, *offlineFor, std::move(sleeper));
}

OfflineWindowPath::OfflineWindowPath(std::shared_ptr<NetworkPathObserving> base, double after, double duration,
                                     std::shared_ptr<Sleeper> sleeper)
    : base_(std::move(base))
    , after_(after)
    , duration_(duration)
    , sleeper_(sleeper ? std::move(sleeper) : std::make_shared<TimerSleeper>())
{
}

namespace {

// Shared by the two coroutines of one stream. `latest` is updated inside and outside the window,
// so a base that stays quiet during the window still has its earlier status restored.
struct WindowState {
    std::mutex lock;
    std::optional<NetworkPathStatus> latest;
    bool offline = false;
};

using Output = AsyncStream<NetworkPathStatus>::Continuation;

// Parameters are taken by value because the coroutine outlives the updates() call that starts it;
// references would dangle after the first suspension.
QCoro::Task<> relay(std::shared_ptr<AsyncStream<NetworkPathStatus>> source, Output output,
                    std::shared_ptr<WindowState> state)
{
    for (;;) {
        auto status = co_await source->next();
        if (!status)
            co_return;
        bool offline = false;
        {
            std::lock_guard guard(state->lock);
            // Stored before the flag is looked at, so a status held back now can be reported when
            // the window closes.
            state->latest = *status;
            offline = state->offline;
        }
        if (!offline)
            output.yield(std::move(*status));
    }
}

QCoro::Task<> window(std::shared_ptr<Sleeper> sleeper, double after, double duration, Output output,
                     std::shared_ptr<WindowState> state, CancellationToken token)
{
    // A sleep cut short only matters through the token.
    (void)co_await sleeper->sleep(after, token);
    if (token.isCancelled())
        co_return;
    {
        // The flag is set before the lost status is sent, so relay() holds back whatever it reads
        // afterwards.
        std::lock_guard guard(state->lock);
        state->offline = true;
    }
    output.yield(OfflineWindowPath::offline());
    (void)co_await sleeper->sleep(duration, token);
    if (token.isCancelled())
        co_return;
    std::optional<NetworkPathStatus> latest;
    {
        std::lock_guard guard(state->lock);
        state->offline = false;
        latest = state->latest;
    }
    // The optional is empty only if the base has sent nothing since the stream began.
    output.yield(latest ? std::move(*latest) : OfflineWindowPath::restoredPlaceholder());
}

} // namespace

AsyncStream<NetworkPathStatus> OfflineWindowPath::updates()
{
    auto [stream, output] = AsyncStream<NetworkPathStatus>::make(BufferingPolicy::bufferingNewest(8));
    auto state = std::make_shared<WindowState>();
    auto source = std::make_shared<AsyncStream<NetworkPathStatus>>(base_->updates());
    auto cancellation = std::make_shared<CancellationSource>();

    // Both tasks are started and not awaited; they run on by themselves and hold what they need
    // through their copied arguments.
    relay(source, output, state);
    window(sleeper_, after_, duration_, output, state, cancellation->token());

    output.setOnTermination([source, cancellation] {
        cancellation->cancel();
        // Ends the relay's wait and lets the base release its own monitor.
        source->cancel();
    });
    return std::move(stream);
}

} // namespace core
