/*
 * Takes in command URLs and skin file paths, and either acts on them at once or holds them. Both
 * kinds need ready_ and their own handler; until then they are appended in order of arrival to
 * separate lists. The constructor can fill the URL list beforehand.
 */
#include "Shell/App/OpenRequests.hpp"

#include <algorithm>
#include <utility>

namespace shell {

OpenRequests::OpenRequests(std::vector<std::string> pendingURLs)
    : pendingURLs_(std::move(pendingURLs))
    , log_(core::Log::logger("app"))
{
}

void OpenRequests::receive(const std::vector<std::string>& texts, const std::string& origin)
{
    if (ready_ && perform_) {
        perform(texts, origin);
        return;
    }
    // Only the texts are kept; the origin is not stored with them.
    pendingURLs_.insert(pendingURLs_.end(), texts.begin(), texts.end());
}

void OpenRequests::receiveSkins(const std::vector<std::string>& paths, const std::string& origin)
{
    if (ready_ && loadSkins_) {
        loadSkins_(paths, origin);
        return;
    }
    pendingSkinFiles_.insert(pendingSkinFiles_.end(), paths.begin(), paths.end());
}

void OpenRequests::perform(const std::vector<std::string>& texts, const std::string& origin) const
{
    for (const auto& text : texts) {
        const auto command = core::RemoteCommand::fromString(text);
        if (!command) {
            log_.notice("ignored URL " + core::Log::pub(text));
            // One unreadable text does not stop those after it.
            continue;
        }
        if (perform_)
            perform_(*command, origin);
    }
}

bool OpenRequests::startsPlayback(const std::vector<std::string>& texts)
{
    using Kind = core::RemoteCommand::Kind;
    // Parses without performing anything. One matching command is enough; an empty list,
    // unreadable texts and kinds such as pause give false.
    return std::any_of(texts.begin(), texts.end(), [](const std::string& text) {
        const auto command = core::RemoteCommand::fromString(text);
        if (!command)
            return false;
        switch (command->kind()) {
        case Kind::genre:
        case Kind::surpriseMe:
        case Kind::toggle:
        case Kind::play:
        case Kind::next:
        case Kind::previous:
            return true;
        default:
            return false;
        }
    });
}

} // namespace shell
