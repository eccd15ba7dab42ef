/*
 * Turns the error output of an engine run into a failure class, a short reason and a message.
 * Phrases from an ordered rule table are compiled once into a matching automaton, and classify
 * runs lower-cased text through it, first the chosen error line and then, if that matches nothing,
 * the whole output. Between several hits in one text the rule's place in the table decides, not
 * the phrase's place in the text. A time-out is settled before the output is looked at, and
 * unmatched output becomes an engine failure with the reason unknown.
 */
#include "Resolver/Resolution/ResolveErrorClassifier.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <deque>
#include <limits>
#include <memory>

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/ucasemap.h>

#include "Core/Utf8.hpp"

namespace resolver::ResolveErrorClassifier {

namespace {

using C = ResolveFailureClass;

struct Rule {
    ResolveFailureClass failureClass;
    std::string_view reason;
    // Must be lower case with a straight apostrophe, since they are compared byte for byte with
    // the result of lowered.
    std::vector<std::string_view> phrases;
};

// Row order is priority: text holding both "video unavailable" and "private video" is reported as
// private, because that row stands above removed. Moving a row can therefore change how a message
// is classified.
const std::vector<Rule>& rules()
{
    static const std::vector<Rule> table = {
        {C::botCheck, "notABot", {"confirm you're not a bot", "confirm you are not a bot"}},
        {C::botCheck, "captcha", {"captcha challenge"}},
        {C::botCheck, "rateLimited", {"this content isn't available, try again later", "rate-limited by youtube"}},
        {C::botCheck, "http429", {"http error 429", "too many requests"}},
        {C::botCheck, "loginRequired", {"login_required"}},
        {C::unavailable, "mixcloudTracklist", {"unavailable in your country due to licensing restrictions"}},
        {C::unavailable, "mixcloudRepeatPlay", {"reached your play limit"}},
        {C::unavailable, "mixcloudRestricted", {"track is restricted"}},
        {C::unavailable,
         "loginRequired",
         {"only available for registered users", "login details are needed",
          "this video is only available for registered users"}},
        {C::unavailable, "ageRestricted", {"confirm your age", "age-restricted", "inappropriate for some users"}},
        {C::unavailable, "private", {"private video", "this video is private"}},
        {C::unavailable,
         "geoBlocked",
         {"not available in your country", "not made this video available in your country",
          "not available from your location", "geo restriction", "geo-restricted", "georestricted"}},
        {C::unavailable, "membersOnly", {"members-only", "join this channel", "available to this channel's members"}},
        {C::unavailable, "drm", {"drm protected", "is drm-protected"}},
        {C::unavailable,
         "upcoming",
         {"this live event will begin", "premieres in", "live event will begin in", "is_upcoming"}},
        {C::unavailable, "notLive", {"not currently live"}},
        {C::unavailable,
         "removed",
         {"video unavailable", "video is unavailable", "has been removed", "no longer available", "has been terminated",
          "recording is not available", "http error 410", "track not found"}},
        {C::unavailable, "notFound", {"http error 404", "404: not found"}},
        {C::transient,
         "dns",
         {"temporary failure in name resolution", "nodename nor servname", "name or service not known",
          "failed to resolve", "getaddrinfo failed"}},
        {C::transient,
         "network",
         {"timed out", "connection reset", "connection refused", "connection aborted", "network is unreachable",
          "no route to host", "remote end closed connection", "incompleteread", "eof occurred in violation of protocol",
          "ssl:", "unable to connect to proxy", "transporterror", "unable to download webpage: <urlopen error"}},
        {C::transient,
         "http5xx",
         {"http error 500", "http error 502", "http error 503", "http error 504", "internal server error",
          "bad gateway", "service unavailable", "gateway timeout"}},
        {C::engine,
         "challenge",
         {"n challenge solving failed", "signature solving failed", "nsig extraction failed",
          "signature extraction failed", "challenge solving"}},
        {C::engine, "formatUnavailable", {"requested format is not available"}},
        {C::engine, "noFormats", {"no video formats found", "only images are available"}},
        {C::engine, "http403", {"http error 403"}},
        {C::engine, "unsupportedURL", {"unsupported url"}},
        {C::engine, "extraction", {"unable to extract", "please report this issue"}},
    };
    return table;
}

// Aho–Corasick over every phrase at once: one pass finds the first rule (in table order) with a
// phrase anywhere in the text.
class PhraseMatcher {
public:
    PhraseMatcher()
    {
        // Bytes that occur in no phrase share class 0, and each byte that does occur gets its own
        // class from 1 up. The transition tables then need one column per class instead of 256.
        byteClass_.fill(0);
        std::size_t classes = 1;
        for (const auto& rule : rules())
            for (const auto phrase : rule.phrases)
                for (const unsigned char c : phrase)
                    if (byteClass_[c] == 0)
                        byteClass_[c] = static_cast<std::uint8_t>(classes++);
        classes_ = classes;

        // The trie, with -1 for a missing edge.
        std::vector<std::int32_t> edges(static_cast<std::size_t>(classes_), -1);
        // State 0 is the root. firstRule_ has one element per state, so its size is also the
        // number of the next new state.
        firstRule_.push_back(noRule);
        const auto& table = rules();
        for (std::size_t r = 0; r < table.size(); ++r) {
            for (const auto phrase : table[r].phrases) {
                std::int32_t state = 0;
                for (const unsigned char c : phrase) {
                    auto& next = edges[static_cast<std::size_t>(state) * classes_ + byteClass_[c]];
                    if (next < 0) {
                        next = static_cast<std::int32_t>(firstRule_.size());
                        firstRule_.push_back(noRule);
                        edges.resize(edges.size() + static_cast<std::size_t>(classes_), -1);
                    }
                    // The edge is read again by index because resize may have moved the storage
                    // and left next dangling.
                    state = edges[static_cast<std::size_t>(state) * classes_ + byteClass_[c]];
                }
                // If two rules share a phrase, the earlier row wins.
                firstRule_[static_cast<std::size_t>(state)] =
                    std::min(firstRule_[static_cast<std::size_t>(state)], static_cast<std::int32_t>(r));
            }
        }

        // Breadth first: failure links complete the edges into a DFA, and each state learns the
        // first rule of any phrase that ends there.
        const std::size_t states = firstRule_.size();
        next_.assign(states * static_cast<std::size_t>(classes_), 0);
        std::vector<std::int32_t> failure(states, 0);
        std::deque<std::int32_t> queue;
        // No edge leads back to the root, so a value above 0 is a real child and -1 a missing one.
        // Depth-one states keep the root as their failure state, and bytes that start no phrase
        // stay at the root.
        for (std::size_t c = 0; c < classes_; ++c) {
            const auto child = edges[c];
            if (child > 0) {
                next_[c] = child;
                queue.push_back(child);
            }
        }
        while (!queue.empty()) {
            const auto state = queue.front();
            queue.pop_front();
            const auto s = static_cast<std::size_t>(state);
            // A failure state stands for the longest proper suffix that also starts a phrase. It
            // is shallower and was dequeued earlier, so its rule and its row in next_ are already
            // final. The minimum covers phrases that end inside longer ones: "this video is only
            // available for registered users" also ends "only available for registered users".
            firstRule_[s] = std::min(firstRule_[s], firstRule_[static_cast<std::size_t>(failure[s])]);
            for (std::size_t c = 0; c < classes_; ++c) {
                const auto index = s * classes_ + c;
                // Where the trie has no edge, the state acts as its failure state would. After
                // "http error 404" a ':' has no edge, but the failure state "404" has one, so
                // matching "404: not found" goes on.
                const auto fallback = next_[static_cast<std::size_t>(failure[s]) * classes_ + c];
                const auto child = edges[index];
                if (child > 0) {
                    failure[static_cast<std::size_t>(child)] = fallback;
                    next_[index] = child;
                    queue.push_back(child);
                } else {
                    next_[index] = fallback;
                }
            }
        }
    }

    // Index of the first rule with a phrase in the text.
    std::optional<std::size_t> firstRule(std::string_view text) const
    {
        // Each byte costs one table step, with no going back in the text. best only falls, so a
        // later hit replaces an earlier one only if its rule stands higher, and index 0 cannot be
        // beaten.
        std::int32_t best = noRule;
        std::size_t state = 0;
        for (const unsigned char c : text) {
            state = static_cast<std::size_t>(next_[state * classes_ + byteClass_[c]]);
            const auto rule = firstRule_[state];
            if (rule < best) {
                best = rule;
                if (best == 0)
                    break;
            }
        }
        if (best == noRule)
            return std::nullopt;
        return static_cast<std::size_t>(best);
    }

private:
    // The largest value stands for no rule, so min and < need no special case for it.
    static constexpr std::int32_t noRule = std::numeric_limits<std::int32_t>::max();
    std::array<std::uint8_t, 256> byteClass_{};
    std::size_t classes_ = 0;
    std::vector<std::int32_t> next_;
    std::vector<std::int32_t> firstRule_;
};

const PhraseMatcher& matcher()
{
    static const PhraseMatcher instance;
    return instance;
}

// Calls `line` for each piece between line breaks (LF, CR, CR LF, VT, FF, U+0085, U+2028, U+2029),
// empty pieces skipped.
template <typename Visit>
void forEachLine(std::string_view text, Visit line)
{
    std::size_t start = 0;
    std::size_t i = 0;
    const auto flush = [&](std::size_t end) {
        if (end > start)
            line(text.substr(start, end - start));
    };
    while (i < text.size()) {
        // The multi-byte breaks are recognised by their UTF-8 bytes: C2 85 for U+0085, E2 80 A8
        // and E2 80 A9 for the two separators. In valid UTF-8 these lead bytes do not occur inside
        // another character, so a scan by byte is enough.
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t breakLength = 0;
        if (c == '\n' || c == '\v' || c == '\f') {
            breakLength = 1;
        } else if (c == '\r') {
            breakLength = (i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
        } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85) {
            breakLength = 2;
        } else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80
                   && (static_cast<unsigned char>(text[i + 2]) == 0xA8
                       || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
            breakLength = 3;
        }
        if (breakLength == 0) {
            ++i;
            continue;
        }
        flush(i);
        i += breakLength;
        start = i;
    }
    // The last line may have no break after it.
    flush(text.size());
}

bool isLineSpace(char32_t c)
{
    return c == U'\t' || u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}

std::string killedAfter(double elapsedMs)
{
    // NaN and infinity become 0, and the clamp stays below 2^63, about 9.22e18, because casting a
    // double outside the int64 range is undefined. 1234.9 gives "killed after 1234 ms".
    const double whole = std::isfinite(elapsedMs) ? std::trunc(elapsedMs) : 0.0;
    const double bounded = std::clamp(whole, -9.0e18, 9.0e18);
    return fmt::format("killed after {} ms", static_cast<std::int64_t>(bounded));
}

struct CaseMapCloser {
    void operator()(UCaseMap* map) const { ucasemap_close(map); }
};

} // namespace

// Lower-cases text for matching and turns the curly apostrophe U+2019 into a straight one, so
// either spelling of "you're" can match. If ICU reports an error, the text comes back unchanged.
std::string lowered(std::string_view text)
{
    std::string out;
    if (text.empty())
        return out;
    // Plain ASCII, by far the usual case, needs no case-mapping tables and has no U+2019.
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        out.resize(text.size());
        std::transform(text.begin(), text.end(), out.begin(),
                       [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
        return out;
    }
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UCaseMap, CaseMapCloser> map(ucasemap_open("", U_FOLD_CASE_DEFAULT, &status));
    if (U_FAILURE(status))
        return std::string(text);
    // ICU takes int32 lengths. Cutting at 1,073,741,823 bytes keeps the buffer below, then
    // 1,610,612,750 bytes, in range.
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max() / 2))
        text = text.substr(0, static_cast<std::size_t>(std::numeric_limits<int32_t>::max() / 2));
    // Lower-casing grows UTF-8 by at most a third (İ is two bytes and becomes three).
    out.resize(text.size() + text.size() / 2 + 16);
    const auto length = ucasemap_utf8ToLower(map.get(), out.data(), static_cast<int32_t>(out.size()), text.data(),
                                             static_cast<int32_t>(text.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        // The failed call returned the length it needs. The status has to be reset, since ICU
        // functions return at once when it already holds an error.
        status = U_ZERO_ERROR;
        out.resize(static_cast<std::size_t>(length));
        ucasemap_utf8ToLower(map.get(), out.data(), length, text.data(), static_cast<int32_t>(text.size()), &status);
    }
    if (U_FAILURE(status))
        return std::string(text);
    out.resize(static_cast<std::size_t>(length));

    // U+2019 has no case mapping, so replacing it afterwards gives the same text.
    std::size_t write = 0;
    // Compacts in place: three bytes become one, so write never passes read, and "you’re" shrinks
    // from 8 bytes to 6.
    for (std::size_t read = 0; read < out.size();) {
        if (out.compare(read, 3, "\xE2\x80\x99") == 0) {
            out[write++] = '\'';
            read += 3;
        } else {
            out[write++] = out[read++];
        }
    }
    out.resize(write);
    return out;
}

// Picks the last line that starts with "ERROR:" after trimming, or the last non-blank line if
// there is none; blank input gives an empty string. The lines "ERROR: a", "ERROR: b", "done" give
// "ERROR: b".
std::string errorLine(std::string_view stderrText)
{
    std::string_view lastError;
    std::string_view lastLine;
    forEachLine(stderrText, [&](std::string_view line) {
        const auto trimmed = core::Utf8::trim(line, isLineSpace);
        if (trimmed.empty())
            return;
        lastLine = trimmed;
        if (trimmed.starts_with("ERROR:"))
            lastError = trimmed;
    });
    return std::string(lastError.empty() ? lastLine : lastError);
}

// Lines are tested untrimmed, so an indented "WARNING:" is left out. Order and repeats are kept.
std::vector<std::string> warnings(std::string_view stderrText)
{
    std::vector<std::string> out;
    forEachLine(stderrText, [&](std::string_view line) {
        if (line.starts_with("WARNING:"))
            out.emplace_back(line);
    });
    return out;
}

ResolveFailure classify(std::string_view stderrText, std::optional<core::Termination> termination, bool timedOut,
                        int tier, double elapsedMs)
{
    if (timedOut)
        return {C::transient, "timeout", killedAfter(elapsedMs), tier, elapsedMs};

    const std::string line = errorLine(stderrText);
    const auto& table = rules();
    std::optional<std::size_t> rule;
    if (const auto lowLine = lowered(line); !lowLine.empty())
        rule = matcher().firstRule(lowLine);
    // Searching the whole output only now keeps warnings from outranking the error: with "WARNING:
    // HTTP Error 429" above "ERROR: Private video" the result is private, although the http429 row
    // stands higher.
    if (!rule) {
        if (const auto lowText = lowered(stderrText); !lowText.empty())
            rule = matcher().firstRule(lowText);
    }
    if (rule) {
        const auto& r = table[*rule];
        // The chosen line is the message even when the phrase was found elsewhere in the output.
        return {r.failureClass, std::string(r.reason), line, tier, elapsedMs};
    }
    std::string message = line;
    // With no visible output, the message tells how the process ended, or "unknown" if no
    // termination was given.
    if (message.empty())
        message = "no error output (" + (termination ? termination->description() : std::string("unknown")) + ")";
    return {C::engine, "unknown", std::move(message), tier, elapsedMs};
}

std::vector<std::string> phrases()
{
    // Flattened in table order, as copies that do not refer to the table.
    std::vector<std::string> out;
    for (const auto& rule : rules())
        for (const auto phrase : rule.phrases)
            out.emplace_back(phrase);
    return out;
}

} // namespace resolver::ResolveErrorClassifier
