// The instance channel: a second launch sends its arguments as one JSON line over a local socket
// in the profile ("instance.sock") and the running player answers "ok" or "error <why>".
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <sys/types.h>
#include <sys/un.h>

#include "Core/Json.hpp"

namespace core {

struct InstanceChannelError {
    enum class Kind {
        // The path does not fit a local-socket address.
        pathTooLong,
        // A system call failed: "socket", "bind <path>", "listen", "connect <path>", "read", "write".
        system,
        // A line that is too long or not a valid message.
        malformed,
        // The server answered with something other than "ok".
        refused,
        // A time-out, or no answer at all.
        timedOut,
    };

    Kind kind = Kind::timedOut;
    // pathTooLong: the path; system: the operation; malformed and refused: the reason.
    std::string text;
    // system: the error number.
    std::int32_t errorNumber = 0;

    static InstanceChannelError pathTooLong(std::string path) { return {Kind::pathTooLong, std::move(path), 0}; }
    static InstanceChannelError system(std::string operation, std::int32_t error)
    {
        return {Kind::system, std::move(operation), error};
    }
    static InstanceChannelError malformed(std::string reason) { return {Kind::malformed, std::move(reason), 0}; }
    static InstanceChannelError refused(std::string reason) { return {Kind::refused, std::move(reason), 0}; }
    static InstanceChannelError timedOut() { return {Kind::timedOut, {}, 0}; }

    std::string description() const;

    bool operator==(const InstanceChannelError&) const = default;
};

struct InstanceMessage {
    static constexpr std::int64_t currentVersion = 1;
    // The longest line the server accepts.
    static constexpr std::size_t maxBytes = 65'536;

    std::int64_t version = currentVersion;
    std::int32_t pid = 0;
    std::vector<std::string> arguments;
    // The command URLs among the arguments.
    std::vector<std::string> urls;
    std::optional<std::string> workingDirectory;

    InstanceMessage() = default;
    // Without `urls`, the command URLs are picked out of the arguments.
    InstanceMessage(std::vector<std::string> arguments, std::optional<std::vector<std::string>> urls, std::int32_t pid,
                    std::optional<std::string> workingDirectory = std::nullopt);

    // The request line: compact JSON with sorted keys, "/" unescaped, and a line feed.
    std::expected<std::string, JsonError> encoded() const;
    // Parses and checks one received line.
    static std::expected<InstanceMessage, InstanceChannelError> decode(std::string_view line);

    bool operator==(const InstanceMessage&) const = default;
};

namespace UnixSocket {

// sun_path holds 108 bytes with its NUL, so 107 bytes of path fit.
inline constexpr std::size_t maxPathBytes = sizeof(sockaddr_un::sun_path) - 1;

// A zeroed, NUL-terminated AF_UNIX address, or pathTooLong for an empty or too long path.
std::expected<sockaddr_un, InstanceChannelError> address(const std::string& path);
// Sets both the send and the receive time-out (negative counts as 0).
void setTimeouts(int fd, double seconds);
// Writes every byte (never raising SIGPIPE); an expired send time-out is timedOut.
std::expected<void, InstanceChannelError> writeAll(int fd, std::string_view bytes);
// Reads one line (without its line feed); a last line without one counts. More than `limit`
// bytes without a line feed is malformed. With a deadline, the whole line must arrive before it.
std::expected<std::string, InstanceChannelError>
readLine(int fd, std::size_t limit, std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);

// The connected peer's user id (SO_PEERCRED), or none when the system cannot tell.
std::optional<uid_t> peerUID(int fd);
// Only a peer of our own user may talk to us.
bool peerAllowed(std::optional<uid_t> peer, uid_t own);

} // namespace UnixSocket

// Serves its connections side by side on its own thread, so a silent peer delays nobody else.
// The handler is called on that thread for each valid message, before "ok" is sent, and should
// only hand the message on.
class InstanceServer final {
public:
    using Handler = std::function<void(const InstanceMessage&)>;

    // Each connection's request line must arrive within this long, and its reply must be taken
    // within as long again.
    static constexpr double ioTimeout = 2.0;
    // Connections open at once. At the cap a new one takes the place of the one that has been
    // open longest without sending anything; when every one has sent something, it waits in the
    // listening backlog.
    static constexpr std::size_t maxConnections = 64;

    // Replaces whatever lies at `path` and listens there (mode 0600).
    static std::expected<std::unique_ptr<InstanceServer>, InstanceChannelError> start(std::filesystem::path path,
                                                                                      Handler handler);

    ~InstanceServer();
    InstanceServer(const InstanceServer&) = delete;
    InstanceServer& operator=(const InstanceServer&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // Stops accepting and removes the socket file; connections still open are closed unanswered.
    // Idempotent, from any thread; no handler call starts after it returns (except when called
    // from the handler itself).
    void close();

private:
    struct Shared;
    InstanceServer(std::filesystem::path path, std::shared_ptr<Shared> shared);

    const std::filesystem::path path_;
    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};

namespace InstanceClient {

inline constexpr double defaultTimeout = 3.0;

// Sends one message and waits for the answer; returns normally on "ok". Retries every 100 ms
// while no server listens, until the budget (seconds) is spent.
std::expected<void, InstanceChannelError> send(const InstanceMessage& message, const std::filesystem::path& to,
                                               double timeout = defaultTimeout);

} // namespace InstanceClient
} // namespace core
