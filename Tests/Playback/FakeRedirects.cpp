#include "FakeRedirects.hpp"

namespace playbacktest {

void FakeRedirects::redirect(const std::string& from, const std::string& to)
{
    table_[from] = Hop{to, std::nullopt};
}

void FakeRedirects::fail(const std::string& url, const std::string& message)
{
    table_[url] = Hop{std::nullopt, playback::RedirectFetchError{message}};
}

QCoro::Task<std::expected<std::optional<std::string>, playback::RedirectFetchError>>
FakeRedirects::redirectTarget(std::string url)
{
    fetched.push_back(url);
    auto found = table_.find(url);
    if (found == table_.end())
        co_return std::optional<std::string>();
    if (found->second.error)
        co_return std::unexpected(*found->second.error);
    // return_value moves from an lvalue operand; hand back a copy, not the table entry.
    std::optional<std::string> target = found->second.target;
    co_return target;
}

} // namespace playbacktest
