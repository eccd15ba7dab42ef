/*
 * Converts feed origins to and from text, flattens a loaded feed's leftovers into warning lines,
 * and maps between local paths and file URLs with Qt's URL type.
 */
#include "Feeds/LoadedFeed.hpp"

#include <QString>
#include <QUrl>

namespace feeds {

std::string_view toString(FeedOrigin origin)
{
    switch (origin) {
    case FeedOrigin::bundled:
        return "bundled";
    case FeedOrigin::cached:
        return "cached";
    case FeedOrigin::fetched:
        return "fetched";
    }
    // Reached only for a value outside the enumerators, such as one made by a cast.
    return "bundled";
}

std::optional<FeedOrigin> fromString(std::string_view text)
{
    // Compares against toString(), so both directions share one spelling; the match is exact, and
    // "Cached" gives none.
    for (FeedOrigin origin : {FeedOrigin::bundled, FeedOrigin::cached, FeedOrigin::fetched})
        if (toString(origin) == text)
            return origin;
    return std::nullopt;
}

std::vector<std::string> LoadedFeed::warnings() const
{
    std::vector<std::string> lines;
    lines.reserve(dropped.size() + engineIssues.size() + coverage.size());
    for (const auto& item : dropped)
        lines.push_back(item.description());
    for (const auto& issue : engineIssues)
        lines.push_back(issue.description());
    for (const auto& violation : coverage)
        lines.push_back(violation.description());
    return lines;
}

std::string fileURL(const std::filesystem::path& path)
{
    return QUrl::fromLocalFile(QString::fromStdString(path.string())).toString(QUrl::FullyEncoded).toStdString();
}

std::string pathOfURL(std::string_view url)
{
    // Strict parsing rejects malformed text, which then comes back unchanged below; a valid file
    // URL loses its percent-encoding, so "%20" becomes a space.
    QUrl parsed(QString::fromUtf8(url.data(), static_cast<qsizetype>(url.size())), QUrl::StrictMode);
    if (parsed.isValid() && parsed.isLocalFile())
        return parsed.toLocalFile().toStdString();
    return std::string(url);
}

} // namespace feeds
