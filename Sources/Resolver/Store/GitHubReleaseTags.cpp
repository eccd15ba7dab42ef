// The pure text half of GitHubReleases: tags from redirect targets and from the release feed.
#include "Resolver/Store/GitHubReleases.hpp"

#include <algorithm>

#include <QUrl>

#include "Resolver/Store/EngineVersion.hpp"

namespace resolver {

std::optional<std::string> GitHubReleases::tag(std::string_view releaseURL)
{
    const QUrl url(QString::fromUtf8(releaseURL.data(), static_cast<qsizetype>(releaseURL.size())));
    const auto components = url.path(QUrl::FullyDecoded).split(u'/');
    for (auto i = components.size() - 1; i >= 0; --i) {
        if (components[i] != u"tag")
            continue;
        if (i + 1 >= components.size())
            return std::nullopt;
        auto candidate = components[i + 1].toStdString();
        if (!EngineVersion::isValid(candidate))
            return std::nullopt;
        return candidate;
    }
    return std::nullopt;
}

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Matches [0-9]{4}\.[0-9]{2}\.[0-9]{2}(?:\.[0-9]+)?" at `at`; the tag's length, or 0.
std::size_t tagAt(std::string_view text, std::size_t at)
{
    std::size_t i = at;
    for (const std::size_t width : {4, 2, 2}) {
        if (i != at) {
            if (i >= text.size() || text[i] != '.')
                return 0;
            ++i;
        }
        for (std::size_t n = 0; n < width; ++n, ++i)
            if (i >= text.size() || !isDigit(text[i]))
                return 0;
    }
    if (i < text.size() && text[i] == '"')
        return i - at;
    // The optional fourth number, as many digits as there are, then the quote.
    if (i + 1 < text.size() && text[i] == '.' && isDigit(text[i + 1])) {
        std::size_t j = i + 1;
        while (j < text.size() && isDigit(text[j]))
            ++j;
        if (j < text.size() && text[j] == '"')
            return j - at;
    }
    return 0;
}

} // namespace

std::vector<std::string> GitHubReleases::tags(std::string_view atom)
{
    constexpr std::string_view marker = "/releases/tag/";
    std::vector<std::string> found;
    std::size_t from = 0;
    while ((from = atom.find(marker, from)) != std::string_view::npos) {
        const auto start = from + marker.size();
        const auto length = tagAt(atom, start);
        if (length == 0) {
            from = start;
            continue;
        }
        std::string tag(atom.substr(start, length));
        // The pattern allows a fourth number of any length; one too long for 64 bits is no version.
        if (EngineVersion::isValid(tag) && std::find(found.begin(), found.end(), tag) == found.end())
            found.push_back(std::move(tag));
        from = start + length + 1;
    }
    std::stable_sort(found.begin(), found.end(), [](const std::string& a, const std::string& b) {
        return *EngineVersion::parse(b) < *EngineVersion::parse(a);
    });
    return found;
}

} // namespace resolver
