#include "Feeds/AppVersion.hpp"

#include <algorithm>
#include <charconv>

namespace feeds::AppVersion {

std::vector<std::int64_t> components(std::string_view version)
{
    // Only ASCII digits have a numeric value among single bytes; any other byte (a letter, a
    // suffix such as "-dev", a non-ASCII digit's lead byte) ends the run.
    std::size_t end = 0;
    while (end < version.size() && (version[end] == '.' || (version[end] >= '0' && version[end] <= '9')))
        ++end;
    std::string_view run = version.substr(0, end);

    std::vector<std::int64_t> parts;
    while (!run.empty()) {
        std::size_t dot = run.find('.');
        std::string_view piece = run.substr(0, dot);
        run = dot == std::string_view::npos ? std::string_view{} : run.substr(dot + 1);
        if (piece.empty())
            continue;
        std::int64_t value = 0;
        auto [ptr, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
        parts.push_back(ec == std::errc{} && ptr == piece.data() + piece.size() ? value : 0);
    }
    return parts;
}

std::strong_ordering compare(std::string_view lhs, std::string_view rhs)
{
    auto a = components(lhs);
    auto b = components(rhs);
    std::size_t n = std::max(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        std::int64_t x = i < a.size() ? a[i] : 0;
        std::int64_t y = i < b.size() ? b[i] : 0;
        if (x != y)
            return x <=> y;
    }
    return std::strong_ordering::equal;
}

} // namespace feeds::AppVersion
