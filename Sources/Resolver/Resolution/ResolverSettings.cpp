/*
 * Holds the standard engine settings, builds settings from a feed's configuration and checks them
 * before use. The constructors store what they are given, with small adjustments for a feed;
 * validated() is the step that replaces or drops bad values and lists what it rejected.
 * ResolverService passes settings through it before storing them. The standard tables are
 * function-local statics, built on first use and shared by reference, so they serve both as
 * defaults and as fallbacks.
 */
#include "Resolver/Resolution/ResolverSettings.hpp"

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "Core/QuotedLiteral.hpp"
#include "Resolver/Resolution/EngineStrings.hpp"

namespace resolver {

using catalog::SourceKind;

namespace {

constexpr int standardSocketTimeout = 10;

// Takes the map by value, so the caller's map keeps its radio entry.
template <typename Map>
Map withoutRadio(Map map)
{
    map.erase(SourceKind::radio);
    return map;
}

} // namespace

// Gives a bracketed list of quoted items for log and error texts; an empty list prints as [].
std::string printedList(const std::vector<std::string>& items)
{
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0)
            out += ", ";
        out += core::quotedLiteral(items[i]);
    }
    out += "]";
    return out;
}

ResolverSettings::ResolverSettings()
    : clients(defaultClients())
    , formats(defaultFormats())
    , extractorArgs(defaultExtractorArgs())
    , mediaHosts(defaultMediaHosts())
{
}

ResolverSettings::ResolverSettings(std::vector<std::string> clients, std::map<SourceKind, std::string> formats,
                                   std::map<SourceKind, std::vector<std::string>> extractorArgs,
                                   std::map<SourceKind, std::vector<std::string>> mediaHosts, int socketTimeout,
                                   Duration tier1Timeout, Duration tier2Timeout)
    : clients(std::move(clients))
    , formats(std::move(formats))
    , extractorArgs(std::move(extractorArgs))
    , mediaHosts(std::move(mediaHosts))
    , socketTimeout(socketTimeout)
    , tier1Timeout(tier1Timeout)
    , tier2Timeout(tier2Timeout)
{
}

// An empty client list falls back to the standard one, but a source missing from the feed's
// formats or extractor arguments stays missing.
ResolverSettings::ResolverSettings(const catalog::EngineConfig& engine)
    : clients(engine.clients.empty() ? defaultClients() : engine.clients)
    , formats(withoutRadio(engine.formats))
    , extractorArgs(withoutRadio(engine.extractorArgs))
    , mediaHosts(mediaHostsFromFeed(engine.mediaHosts))
{
}

const ResolverSettings& ResolverSettings::standard()
{
    static const ResolverSettings settings;
    return settings;
}

const std::vector<std::string>& ResolverSettings::defaultClients()
{
    // The position selects the tier: clientList() reads entry 0 for jsless and entry 1 otherwise.
    // Each entry is itself a comma-separated list.
    static const std::vector<std::string> clients = {"visionos", "visionos,tv_samsung"};
    return clients;
}

const std::map<SourceKind, std::string>& ResolverSettings::defaultFormats()
{
    // In yt-dlp's selector syntax "/" separates alternatives tried from left to right, so the
    // plain bestaudio at the end is the last resort.
    static const std::map<SourceKind, std::string> formats = {
        {SourceKind::youtube, "bestaudio[ext=webm][format_id!*=drc]/bestaudio[format_id!*=drc]/bestaudio"},
        {SourceKind::youtubeLive, "bestaudio[protocol^=m3u8]/worst[protocol^=m3u8]"},
        {SourceKind::soundcloud, "hls_aac_160k/hls_aac_96k/bestaudio"},
        {SourceKind::mixcloud, "hls-192/http/bestaudio"},
    };
    return formats;
}

const std::map<SourceKind, std::vector<std::string>>& ResolverSettings::defaultExtractorArgs()
{
    static const std::map<SourceKind, std::vector<std::string>> args = {
        {SourceKind::soundcloud, {"soundcloud:formats=hls_aac"}},
    };
    return args;
}

const std::map<SourceKind, std::vector<std::string>>& ResolverSettings::defaultMediaHosts()
{
    // The catalogue's list: video CDN, audio CDN, the mix site's stream domain and main domain.
    static const std::map<SourceKind, std::vector<std::string>> hosts = [] {
        // The entries are picked by position, so reordering the catalogue's list would give
        // sources the wrong hosts.
        const auto& h = catalog::defaultMediaHosts;
        return std::map<SourceKind, std::vector<std::string>>{
            {SourceKind::youtube, {std::string(h[0])}},
            {SourceKind::youtubeLive, {std::string(h[0])}},
            {SourceKind::soundcloud, {std::string(h[1])}},
            {SourceKind::mixcloud, {std::string(h[2]), std::string(h[3])}},
        };
    }();
    return hosts;
}

// Spreads the feed's flat host list over the sources. Suppose the defaults are a for one source, b
// for another and c, d for a third: the feed d, x, a gives a, x to the first, b, x to the second
// and d, x to the third. The unknown host x goes to all of them, c is dropped because the feed
// names d, and b stays because the feed names none of that source's hosts.
std::map<SourceKind, std::vector<std::string>>
ResolverSettings::mediaHostsFromFeed(const std::vector<std::string>& fromFeed)
{
    std::set<std::string> known;
    for (const auto& [source, hosts] : defaultMediaHosts())
        known.insert(hosts.begin(), hosts.end());
    std::vector<std::string> extras;
    for (const auto& host : fromFeed) {
        // A malformed unknown host is dropped silently here, so it does not show up among the
        // rejected entries of validated().
        if (!known.contains(host) && EngineStrings::isHostSuffix(host))
            extras.push_back(host);
    }
    std::map<SourceKind, std::vector<std::string>> result;
    for (const auto& [source, defaults] : defaultMediaHosts()) {
        std::vector<std::string> list;
        for (const auto& host : fromFeed) {
            if (std::find(defaults.begin(), defaults.end(), host) != defaults.end())
                list.push_back(host);
        }
        // Without this, a feed that leaves out a source's hosts would take away its standard ones.
        if (list.empty())
            list = defaults;
        for (const auto& extra : extras) {
            if (std::find(list.begin(), list.end(), extra) == list.end())
                list.push_back(extra);
        }
        result[source] = std::move(list);
    }
    return result;
}

ResolverSettingsValidation ResolverSettings::validated() const
{
    // Repairs are made on a copy; the object itself is unchanged.
    ResolverSettingsValidation out{*this, {}};
    auto& s = out.settings;

    // One bad entry replaces the whole list, because an entry's position decides its tier.
    if (s.clients.empty() || !std::all_of(s.clients.begin(), s.clients.end(), EngineStrings::isClientList)) {
        out.rejected.push_back("clients " + printedList(s.clients));
        s.clients = defaultClients();
    }

    for (auto it = s.formats.begin(); it != s.formats.end();) {
        if (EngineStrings::isFormat(it->second)) {
            ++it;
            continue;
        }
        // The message is built before the value is overwritten, so it shows the rejected text.
        out.rejected.push_back(fmt::format("format[{}] {}", catalog::toString(it->first), it->second));
        if (const auto standard = defaultFormats().find(it->first); standard != defaultFormats().end()) {
            it->second = standard->second;
            ++it;
        } else {
            // erase() returns the next element, which is why the loop header does not advance the
            // iterator.
            it = s.formats.erase(it);
        }
    }

    // Lists fall back to the source's standard list, or go.
    const auto checkLists = [&](std::map<SourceKind, std::vector<std::string>>& lists,
                                const std::map<SourceKind, std::vector<std::string>>& defaults, const char* name,
                                bool (*isValid)(std::string_view), bool emptyIsValid) {
        for (auto it = lists.begin(); it != lists.end();) {
            const auto& list = it->second;
            if ((emptyIsValid || !list.empty()) && std::all_of(list.begin(), list.end(), isValid)) {
                ++it;
                continue;
            }
            // list refers to the stored value, so it has to be printed before the assignment or
            // erase below changes it.
            out.rejected.push_back(fmt::format("{}[{}] {}", name, catalog::toString(it->first), printedList(list)));
            if (const auto standard = defaults.find(it->first); standard != defaults.end()) {
                it->second = standard->second;
                ++it;
            } else {
                it = lists.erase(it);
            }
        }
    };
    // An empty argument list is valid, since a source may need none, whereas an empty host list is
    // rejected.
    checkLists(s.extractorArgs, defaultExtractorArgs(), "extractorArgs", EngineStrings::isExtractorArg, true);
    checkLists(s.mediaHosts, defaultMediaHosts(), "mediaHosts", EngineStrings::isHostSuffix, false);

    // Both ends are allowed: 1 and 60 pass, while 0 and 61 become 10.
    if (s.socketTimeout < 1 || s.socketTimeout > 60) {
        out.rejected.push_back(fmt::format("socketTimeout {}", s.socketTimeout));
        s.socketTimeout = standardSocketTimeout;
    }
    return out;
}

std::optional<std::string> ResolverSettings::clientList(ResolveTier tier) const
{
    // With a single entry, jsless gets it and the quickjs tier gets nothing.
    const std::size_t index = tier == ResolveTier::jsless ? 0 : 1;
    if (index < clients.size())
        return clients[index];
    return std::nullopt;
}

} // namespace resolver
