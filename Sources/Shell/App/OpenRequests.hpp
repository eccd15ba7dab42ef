// Command URLs and skin files that reach the running player (forwarded launches, the command line).
// Until launch has finished they wait in two pending lists, which the end of launch empties.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Core/Log.hpp"
#include "Core/RemoteCommand.hpp"

namespace shell {

class OpenRequests {
public:
    using Perform = std::function<void(const core::RemoteCommand& command, const std::string& origin)>;
    using LoadSkins = std::function<void(const std::vector<std::string>& paths, const std::string& origin)>;

    // The command line's URLs wait from the start.
    explicit OpenRequests(std::vector<std::string> pendingURLs = {});

    // The composition root's commands, once it exists.
    void setPerform(Perform perform) { perform_ = std::move(perform); }
    // The front end's skin loading, once it exists.
    void setLoadSkins(LoadSkins loadSkins) { loadSkins_ = std::move(loadSkins); }

    // Performed at once when ready, else kept for the end of launch.
    void receive(const std::vector<std::string>& texts, const std::string& origin);
    void receiveSkins(const std::vector<std::string>& paths, const std::string& origin);

    // From now on requests go straight to their targets.
    void markReady() { ready_ = true; }
    bool ready() const { return ready_; }

    std::vector<std::string> takePendingURLs() { return std::exchange(pendingURLs_, {}); }
    std::vector<std::string> takePendingSkinFiles() { return std::exchange(pendingSkinFiles_, {}); }
    const std::vector<std::string>& pendingURLs() const { return pendingURLs_; }
    const std::vector<std::string>& pendingSkinFiles() const { return pendingSkinFiles_; }

    // Whether one of the texts is a command that starts playback (a genre, play, next, …).
    static bool startsPlayback(const std::vector<std::string>& texts);

    // Each text in order: a command is performed, anything else logged as "ignored URL" and skipped.
    void perform(const std::vector<std::string>& texts, const std::string& origin) const;

private:
    std::vector<std::string> pendingURLs_;
    std::vector<std::string> pendingSkinFiles_;
    bool ready_ = false;
    Perform perform_;
    LoadSkins loadSkins_;
    core::Logger log_;
};

} // namespace shell
