// A fake code host for engine releases on LoopbackHTTPServer. For any repository it serves the
// latest-release redirect (302 to …/releases/tag/V), "releases.atom", the newest release's
// "_update_spec", and per release "download/V/<file>" (the asset with Range, 206 and 416; the
// checksum list and its ".sig"). Everything else is 404. The server's request log is the host's.
//
//   testsupport::FakeReleaseHost host;
//   host.addFile("yt-dlp/yt-dlp", "2025.01.02", "yt-dlp_linux.zip", zip);
//   host.addFile("yt-dlp/yt-dlp", "2025.01.02", "SHA2-256SUMS", FakeReleaseHost::checksumList({{"yt-dlp_linux.zip",
//   zip}})); host.setLatest("yt-dlp/yt-dlp", "2025.01.02"); resolver::GitHubReleases releases("yt-dlp/yt-dlp",
//   downloader, host.baseURL());
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Support/LoopbackHTTPServer.hpp"

namespace testsupport {

class FakeReleaseHost {
public:
    using Response = LoopbackHTTPServer::Response;
    using Request = LoopbackHTTPServer::Request;

    FakeReleaseHost();

    LoopbackHTTPServer& server() { return server_; }
    // "http://127.0.0.1:<port>/", the code host's base URL.
    std::string baseURL() const { return server_.url("/"); }

    // A release file ("<repo>/releases/download/<version>/<name>"); replaces an earlier one.
    void addFile(const std::string& repo, const std::string& version, const std::string& name, std::string bytes);
    // The file answers 404 again.
    void removeFile(const std::string& repo, const std::string& version, const std::string& name);
    // The latest redirect's tag; none: the latest request answers 404.
    void setLatest(const std::string& repo, std::optional<std::string> version);
    // Replaces the latest answer (a 200, a redirect to the releases list...).
    void setLatestResponse(const std::string& repo, Response response);
    // The feed text; by default links to every release added, in the order added.
    void setFeed(const std::string& repo, std::string atom);
    // The newest release's "_update_spec"; none: 404. `status` other than 200 answers with it.
    void setUpdateSpec(const std::string& repo, std::optional<std::string> text, int status = 200);
    // Release files go out in pieces of `pieceSize` with `delay` between them.
    void setPacing(std::size_t pieceSize, std::chrono::milliseconds delay);

    const std::vector<Request>& requests() const { return server_.requests(); }
    // Requests whose path ends with `suffix`.
    std::vector<Request> requestsEndingWith(std::string_view suffix) const;

    // "<sha256>  <name>\n" for each file, as sha256sum writes them.
    static std::string checksumList(const std::map<std::string, std::string>& files);
    // A feed with one release link per tag, as the code host writes them.
    static std::string atom(const std::string& repo, const std::vector<std::string>& tags);

private:
    struct Repository {
        std::optional<std::string> latest;
        std::optional<Response> latestResponse;
        std::optional<std::string> feed;
        std::optional<std::string> updateSpec;
        int updateSpecStatus = 200;
        std::vector<std::string> order;
        std::map<std::string, std::map<std::string, std::string>> files;
    };

    Repository& repository(const std::string& repo);

    LoopbackHTTPServer server_;
    std::map<std::string, Repository> repositories_;
    std::size_t pieceSize_ = 64 * 1024;
    std::chrono::milliseconds pieceDelay_{0};
};

} // namespace testsupport
