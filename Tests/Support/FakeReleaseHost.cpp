/*
 * Answers release requests from a record kept per repository, which tests may change at any time.
 * The first call that names a repository creates its record and registers its routes. Each handler
 * looks the record up again when a request arrives, so a change made after routing shows in the
 * next answer. The handlers capture `this`, which stays valid because the server member can be
 * neither copied nor moved, and so neither can the host.
 */
#include "Support/FakeReleaseHost.hpp"

#include <algorithm>

#include "Core/FileDigest.hpp"

namespace testsupport {

FakeReleaseHost::FakeReleaseHost() = default;

FakeReleaseHost::Repository& FakeReleaseHost::repository(const std::string& repo)
{
    // An existing record is left untouched, so the routes below are registered once per
    // repository. References into a std::map stay valid when other repositories are added.
    const auto [it, added] = repositories_.try_emplace(repo);
    if (added) {
        const std::string releases = "/" + repo + "/releases";
        server_.route(releases + "/latest", [this, repo](const Request&) {
            const auto& r = repositories_.at(repo);
            // A response set by hand wins over the tag until setLatest() clears it.
            if (r.latestResponse)
                return *r.latestResponse;
            if (!r.latest)
                return Response::withStatus(404, "Not Found");
            return Response::redirect(302, server_.url("/" + repo + "/releases/tag/" + *r.latest));
        });
        server_.route("/" + repo + "/releases.atom", [this, repo](const Request&) {
            const auto& r = repositories_.at(repo);
            Response response{.headers = {{"Content-Type", "application/atom+xml; charset=utf-8"}}};
            // The default feed is built at request time, so it includes releases added since the
            // route was made.
            response.body = r.feed ? *r.feed : atom(repo, r.order);
            return response;
        });
        server_.route(releases + "/latest/download/_update_spec", [this, repo](const Request&) {
            const auto& r = repositories_.at(repo);
            // The status is tested before the text, so an error status answers even when no text
            // is set.
            if (r.updateSpecStatus != 200)
                return Response::withStatus(r.updateSpecStatus, "error");
            if (!r.updateSpec)
                return Response::withStatus(404, "Not Found");
            return Response{.body = *r.updateSpec};
        });
    }
    return it->second;
}

void FakeReleaseHost::addFile(const std::string& repo, const std::string& version, const std::string& name,
                              std::string bytes)
{
    auto& r = repository(repo);
    if (std::find(r.order.begin(), r.order.end(), version) == r.order.end())
        r.order.push_back(version);
    // Must be asked before the next line, which creates the entry. A file added again after
    // removeFile() is routed again, which just replaces the handler with an equal one.
    const bool routed = r.files[version].contains(name);
    r.files[version][name] = std::move(bytes);
    if (routed)
        return;
    server_.route("/" + repo + "/releases/download/" + version + "/" + name,
                  [this, repo, version, name](const Request&) {
                      // at() finds the version because removeFile() erases names but leaves the
                      // version's map in place.
                      const auto& files = repositories_.at(repo).files.at(version);
                      const auto it = files.find(name);
                      if (it == files.end())
                          return Response::withStatus(404, "Not Found");
                      return Response{.headers = {{"Content-Type", "application/octet-stream"}},
                                      .body = it->second,
                                      .supportsRanges = true,
                                      .pieceSize = pieceSize_,
                                      .pieceDelay = pieceDelay_};
                  });
}

void FakeReleaseHost::removeFile(const std::string& repo, const std::string& version, const std::string& name)
{
    // The route stays and its handler then finds no such name, hence the 404. The version also
    // stays in `order`, so the default feed still lists it.
    repository(repo).files[version].erase(name);
}

void FakeReleaseHost::setLatest(const std::string& repo, std::optional<std::string> version)
{
    auto& r = repository(repo);
    r.latest = std::move(version);
    // Drops a response set by hand, so the later of the two setters decides.
    r.latestResponse.reset();
}

void FakeReleaseHost::setLatestResponse(const std::string& repo, Response response)
{
    repository(repo).latestResponse = std::move(response);
}

void FakeReleaseHost::setFeed(const std::string& repo, std::string text)
{
    repository(repo).feed = std::move(text);
}

void FakeReleaseHost::setUpdateSpec(const std::string& repo, std::optional<std::string> text, int status)
{
    auto& r = repository(repo);
    r.updateSpec = std::move(text);
    r.updateSpecStatus = status;
}

void FakeReleaseHost::setPacing(std::size_t pieceSize, std::chrono::milliseconds delay)
{
    // Read when a file is requested, so this also affects files added earlier, but not an answer
    // already under way.
    pieceSize_ = pieceSize;
    pieceDelay_ = delay;
}

std::vector<FakeReleaseHost::Request> FakeReleaseHost::requestsEndingWith(std::string_view suffix) const
{
    std::vector<Request> found;
    for (const auto& request : server_.requests())
        if (request.path.ends_with(suffix))
            found.push_back(request);
    return found;
}

std::string FakeReleaseHost::checksumList(const std::map<std::string, std::string>& files)
{
    std::string text;
    // Lines come out sorted by name, since the map is ordered.
    for (const auto& [name, bytes] : files)
        text += core::FileDigest::sha256(bytes) + "  " + name + "\n";
    return text;
}

std::string FakeReleaseHost::atom(const std::string& repo, const std::vector<std::string>& tags)
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<feed xmlns=\"http://www.w3.org/2005/Atom\">\n";
    for (const auto& tag : tags)
        text += "  <entry>\n    <id>tag:github.com,2008:Repository/1/" + tag
                + "</id>\n    <link rel=\"alternate\" "
                  "type=\"text/html\" href=\"https://github.com/"
                + repo + "/releases/tag/" + tag
                + "\"/>\n"
                  "    <title>"
                + tag + "</title>\n  </entry>\n";
    return text + "</feed>\n";
}

} // namespace testsupport
