// Redirect hops from a table, for the radio redirect walk: a listed URL redirects to its target
// or fails with its error; any other URL answers without a redirect. Fetches are recorded.
//
//   redirects->redirect("https://radio.quillbox-e2e.net/live", "https://edge.quillbox-e2e.net/live");
//   redirects->fail("https://edge.quillbox-e2e.net/live", "timed out");
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Playback/RedirectFetching.hpp"

namespace playbacktest {

class FakeRedirects final : public playback::RedirectFetching {
public:
    void redirect(const std::string& from, const std::string& to);
    void fail(const std::string& url, const std::string& message);

    QCoro::Task<std::expected<std::optional<std::string>, playback::RedirectFetchError>>
    redirectTarget(std::string url) override;

    std::vector<std::string> fetched;

private:
    struct Hop {
        std::optional<std::string> target;
        std::optional<playback::RedirectFetchError> error;
    };
    std::map<std::string, Hop> table_;
};

} // namespace playbacktest
