/*
 * Carries a second launch's request to the player already running, over a local socket, and brings
 * back one line of answer. On the client side InstanceClient::send encodes a message, connects
 * with retries, writes the line and reads the reply. On the server side one thread runs a poll
 * loop in Shared: a connection is admitted, its line is gathered and decoded, the handler is
 * called, and the reply goes out as the socket takes it. The mutex in Shared covers the listening
 * descriptor and the thread id; the list of peers belongs to the server thread. A descriptor of -1
 * together with a write to the wake descriptor tells that thread to stop.
 */
#include "Core/InstanceChannel.hpp"

#include "Core/Numbers.hpp"
#include "Core/RemoteCommand.hpp"

#include <QString>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace core {

using Clock = std::chrono::steady_clock;

// The text ends up in the server's "error ..." reply as well. A path of 120 bytes gives "socket
// path too long (120 bytes, max 107): " and then the path, while a system error puts the operation
// before the system's own message.
std::string InstanceChannelError::description() const
{
    switch (kind) {
    case Kind::pathTooLong:
        return "socket path too long (" + Numbers::format(static_cast<std::uint64_t>(text.size())) + " bytes, max "
               + Numbers::format(static_cast<std::uint64_t>(UnixSocket::maxPathBytes)) + "): " + text;
    case Kind::system:
        return text + ": " + std::generic_category().message(errorNumber);
    case Kind::malformed:
        return "malformed: " + text;
    case Kind::refused:
        return "refused: " + text;
    case Kind::timedOut:
        return "timed out";
    }
    // Reached only when `kind` holds a value outside the enumerators.
    return "timed out";
}

// Message

InstanceMessage::InstanceMessage(std::vector<std::string> arguments, std::optional<std::vector<std::string>> urls,
                                 std::int32_t pid, std::optional<std::string> workingDirectory)
    : version(currentVersion)
    , pid(pid)
    , arguments(std::move(arguments))
    , urls(urls ? std::move(*urls) : RemoteCommand::urls(this->arguments))
    , workingDirectory(std::move(workingDirectory))
{
}

std::expected<std::string, JsonError> InstanceMessage::encoded() const
{
    nlohmann::json object = {
        {"version", version},
        {"pid", pid},
        {"arguments", arguments},
        {"urls", urls},
    };
    // The key is left out when there is no directory; decodeObject takes an absent key and a null
    // alike.
    if (workingDirectory)
        object["workingDirectory"] = *workingDirectory;
    auto text = Json::write(object, {.escapeSlash = false});
    if (!text)
        return std::unexpected(text.error());
    // JSON escapes line feeds inside strings, so this one marks the end of the request for the
    // server's receive.
    return *text + "\n";
}

namespace {

std::string messageOver(std::size_t limit)
{
    return "message over " + Numbers::format(static_cast<std::uint64_t>(limit)) + " bytes";
}

// Takes a JSON number only when it fits a signed 64-bit integer exactly: 1 and 1.0 both give 1,
// while 1.5 gives none.
std::optional<std::int64_t> integer(const nlohmann::json& value)
{
    // The library's is_number_integer is also true for unsigned values, so those are kept out here
    // and get their own range check below.
    if (value.is_number_integer() && !value.is_number_unsigned())
        return value.get<std::int64_t>();
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return static_cast<std::int64_t>(u);
        return std::nullopt;
    }
    if (value.is_number_float()) {
        const double d = value.get<double>();
        // The bounds are -2^63 and 2^63. The upper one is exclusive because 2^63 is exact as a
        // double but one more than the largest int64, and casting it would be undefined.
        if (std::isfinite(d) && d == std::trunc(d) && d >= -9.2233720368547758e18 && d < 9.2233720368547758e18)
            return static_cast<std::int64_t>(d);
    }
    return std::nullopt;
}

// One item that is not a string fails the whole list; an empty array is a valid empty list.
std::optional<std::vector<std::string>> strings(const nlohmann::json& value)
{
    if (!value.is_array())
        return std::nullopt;
    std::vector<std::string> out;
    out.reserve(value.size());
    for (const auto& item : value) {
        if (!item.is_string())
            return std::nullopt;
        out.push_back(item.get<std::string>());
    }
    return out;
}

// Checks the keys in a fixed order and stops at the first problem, so the reason names one key.
// Keys it doesn't know are ignored.
std::expected<InstanceMessage, std::string> decodeObject(const nlohmann::json& json)
{
    if (!json.is_object())
        return std::unexpected("the JSON value is not an object");
    // The pointer leads into `json` and is valid only as long as that object lives; null means
    // that the key is absent.
    auto member = [&](const char* key) -> const nlohmann::json* {
        const auto found = json.find(key);
        return found == json.end() ? nullptr : &*found;
    };
    auto missing = [](const char* key) { return std::string("missing key \"") + key + "\""; };

    InstanceMessage message;
    const auto* version = member("version");
    if (!version)
        return std::unexpected(missing("version"));
    const auto versionValue = integer(*version);
    if (!versionValue)
        return std::unexpected("\"version\" is not an integer");
    message.version = *versionValue;

    const auto* pid = member("pid");
    if (!pid)
        return std::unexpected(missing("pid"));
    const auto pidValue = integer(*pid);
    // integer() allows 64 bits, so the narrower range has to be checked before the cast below:
    // 2147483648 is refused here instead of wrapping to a negative pid.
    if (!pidValue || *pidValue < std::numeric_limits<std::int32_t>::min()
        || *pidValue > std::numeric_limits<std::int32_t>::max())
        return std::unexpected("\"pid\" is not a 32-bit integer");
    message.pid = static_cast<std::int32_t>(*pidValue);

    // Both lists are required, even when empty. The urls are taken as sent and not worked out
    // again from the arguments.
    for (const auto& [key, field] : {std::pair{"arguments", &message.arguments}, std::pair{"urls", &message.urls}}) {
        const auto* value = member(key);
        if (!value)
            return std::unexpected(missing(key));
        auto list = strings(*value);
        if (!list)
            return std::unexpected(std::string("\"") + key + "\" is not an array of strings");
        *field = std::move(*list);
    }

    if (const auto* directory = member("workingDirectory"); directory && !directory->is_null()) {
        if (!directory->is_string())
            return std::unexpected("\"workingDirectory\" is not a string");
        message.workingDirectory = directory->get<std::string>();
    }
    return message;
}

} // namespace

std::expected<InstanceMessage, InstanceChannelError> InstanceMessage::decode(std::string_view line)
{
    // Measured before the line ends are stripped, so a trailing CR or LF counts towards the limit.
    if (line.size() > maxBytes)
        return std::unexpected(InstanceChannelError::malformed(messageOver(maxBytes)));
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    auto json = Json::parse(line);
    if (!json)
        return std::unexpected(
            InstanceChannelError::malformed("not an instance message: " + description(json.error())));
    auto message = decodeObject(*json);
    if (!message)
        return std::unexpected(InstanceChannelError::malformed("not an instance message: " + message.error()));
    // This comes after decodeObject, so a line with version 2 is told "unsupported version 2" only
    // if it also has the keys and types of version 1; otherwise the reason is the first key that
    // fails.
    if (message->version > currentVersion)
        return std::unexpected(
            InstanceChannelError::malformed("unsupported version " + Numbers::format(message->version)));
    return std::move(*message);
}

// Socket helpers

namespace UnixSocket {

std::expected<sockaddr_un, InstanceChannelError> address(const std::string& path)
{
    // A NUL inside would name another (or an abstract) socket.
    if (path.empty() || path.size() > maxPathBytes || path.find('\0') != std::string::npos)
        return std::unexpected(InstanceChannelError::pathTooLong(path));
    sockaddr_un address;
    // The zeroes supply the terminator: a path of 107 bytes fills indexes 0 to 106 and index 107
    // stays NUL.
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    return address;
}

void setTimeouts(int fd, double seconds)
{
    // Written as a negated test so that NaN becomes 0 too. To the kernel a zero time-out means no
    // time-out at all, so a caller that wants a short wait must pass a positive value.
    if (!(seconds > 0))
        seconds = 0;
    // Beyond this the kernel refuses the value; it means "wait for ever" in practice anyway.
    seconds = std::min(seconds, 1e9);
    timeval value{};
    value.tv_sec = static_cast<time_t>(seconds);
    // Whole seconds and the rest are stored apart: 2.5 becomes 2 s and 500000 µs.
    value.tv_usec = static_cast<suseconds_t>((seconds - static_cast<double>(value.tv_sec)) * 1'000'000);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &value, sizeof value);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &value, sizeof value);
}

std::expected<void, InstanceChannelError> writeAll(int fd, std::string_view bytes)
{
    // A send may take only part of the bytes, so the view shrinks from the front until nothing is
    // left. The time-out set on the socket applies to each send, not to the whole text.
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return std::unexpected(InstanceChannelError::timedOut());
            return std::unexpected(InstanceChannelError::system("write", errno));
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

// Without a deadline only the socket's own receive time-out bounds the wait. Bytes that arrive
// behind the line feed are dropped, so this suits one line per connection.
std::expected<std::string, InstanceChannelError> readLine(int fd, std::size_t limit,
                                                          std::optional<Clock::time_point> deadline)
{
    std::string accumulated;
    char chunk[4096];
    // The limit is tested between chunks, so the buffer can't grow past the limit plus one chunk:
    // with a limit of 4096 it holds at most 8192 bytes.
    while (accumulated.size() <= limit) {
        if (deadline) {
            // Worked out afresh on each pass, so a peer that sends byte by byte can't stretch the
            // deadline, and an interrupted poll doesn't restart the wait.
            const auto remaining = *deadline - Clock::now();
            if (remaining <= Clock::duration::zero())
                return std::unexpected(InstanceChannelError::timedOut());
            // Rounded up: with 0.4 ms left, rounding down would make poll return at once and
            // report a time-out too early.
            const auto ms = std::chrono::ceil<std::chrono::milliseconds>(remaining).count();
            pollfd entry{fd, POLLIN, 0};
            const int ready = ::poll(&entry, 1, static_cast<int>(std::min<std::int64_t>(ms, INT_MAX)));
            if (ready < 0) {
                if (errno == EINTR)
                    continue;
                return std::unexpected(InstanceChannelError::system("read", errno));
            }
            if (ready == 0)
                return std::unexpected(InstanceChannelError::timedOut());
        }
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return std::unexpected(InstanceChannelError::timedOut());
            return std::unexpected(InstanceChannelError::system("read", errno));
        }
        if (n == 0)
            break;
        const std::size_t before = accumulated.size();
        accumulated.append(chunk, static_cast<std::size_t>(n));
        // Only the new bytes are searched, since the earlier ones are known to hold no line feed.
        if (const auto newline = accumulated.find('\n', before); newline != std::string::npos) {
            accumulated.resize(newline);
            return accumulated;
        }
    }
    // A closed stream leaves the loop with the size within the limit, and what has come is
    // returned, even if it is empty. Leaving through the loop condition means too many bytes.
    if (accumulated.size() <= limit)
        return accumulated;
    return std::unexpected(InstanceChannelError::malformed(messageOver(limit)));
}

std::optional<uid_t> peerUID(int fd)
{
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || length != sizeof credentials)
        return std::nullopt;
    return credentials.uid;
}

// An unknown peer counts as a stranger: without a user id the answer is false.
bool peerAllowed(std::optional<uid_t> peer, uid_t own)
{
    return peer && *peer == own;
}

} // namespace UnixSocket

// Server

namespace {

// One open connection of the server. It reads the request line until its deadline, then writes
// the reply until a second deadline; nothing ever blocks the other connections.
struct Peer {
    int fd = -1;
    // Kept apart from the deadline, which answer() moves on; idlest() orders the silent peers by
    // it.
    Clock::time_point admitted;
    Clock::time_point deadline;
    std::string received;
    // Set once the request is answered: the bytes of the reply still to be written.
    std::optional<std::string> reply;
};

Clock::time_point ioDeadline(Clock::time_point from)
{
    return from + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(InstanceServer::ioTimeout));
}

} // namespace

// Held by the InstanceServer and by the thread's lambda together, so it outlives the server object
// when the handler closes the server and the thread is detached. The mutex guards listenFD and
// threadID; the handler and wakeFD are set before the thread starts and stay unchanged until the
// destructor.
struct InstanceServer::Shared {
    std::filesystem::path path;
    Handler handler;
    int wakeFD = -1;

    std::mutex mutex;
    int listenFD = -1;
    std::thread::id threadID;

    std::vector<Peer> peers;

    ~Shared()
    {
        // run() has already emptied the list when the thread ends normally. The listening
        // descriptor is not closed here, because that is the task of InstanceServer::close, or of
        // start when it fails.
        for (const auto& peer : peers)
            ::close(peer.fd);
        if (wakeFD >= 0)
            ::close(wakeFD);
    }

    int listening()
    {
        std::lock_guard lock(mutex);
        return listenFD;
    }

    // Waits for the wake descriptor at most `ms`; true when woken.
    bool wokenWithin(int ms) const
    {
        // Nothing reads the wake descriptor, so once written it stays readable and each later poll
        // sees the stop. Until then this call doubles as a pause of up to `ms`.
        pollfd entry{wakeFD, POLLIN, 0};
        return ::poll(&entry, 1, ms) > 0;
    }

    // Only queues the reply; send() writes it. The client reads a single line, so line feeds
    // within an error text become spaces. The deadline starts anew, giving the peer a full
    // ioTimeout to take the answer.
    void answer(Peer& peer, std::string text)
    {
        std::replace(text.begin(), text.end(), '\n', ' ');
        text.push_back('\n');
        peer.reply = std::move(text);
        peer.deadline = ioDeadline(Clock::now());
    }

    // Turns a line, or the failure to get one, into exactly one reply. A request without a pid is
    // answered "error malformed: not an instance message: missing key "pid"". The handler runs
    // before "ok" is queued and holds up all connections while it runs.
    void handle(Peer& peer, const std::expected<std::string, InstanceChannelError>& line)
    {
        const auto message = line ? InstanceMessage::decode(*line)
                                  : std::expected<InstanceMessage, InstanceChannelError>(std::unexpect, line.error());
        if (!message)
            return answer(peer, "error " + message.error().description());
        if (handler)
            handler(*message);
        answer(peer, "ok");
    }

    // Takes what has arrived; answers once the line is complete, too long, or cut off.
    void receive(Peer& peer)
    {
        char chunk[4096];
        // Reads until the socket is empty, so one poll event can bring in several chunks. Coming
        // back without a reply leaves the peer waiting for more, and its deadline is not moved by
        // what arrived.
        while (peer.received.size() <= InstanceMessage::maxBytes) {
            const ssize_t n = ::recv(peer.fd, chunk, sizeof chunk, MSG_DONTWAIT);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                if (errno == EAGAIN || errno == EWOULDBLOCK)
                    return;
                return handle(peer, std::unexpected(InstanceChannelError::system("read", errno)));
            }
            if (n == 0) {
                // A last line without its line feed counts.
                return handle(peer, std::move(peer.received));
            }
            const std::size_t before = peer.received.size();
            peer.received.append(chunk, static_cast<std::size_t>(n));
            if (const auto newline = peer.received.find('\n', before); newline != std::string::npos) {
                peer.received.resize(newline);
                return handle(peer, std::move(peer.received));
            }
        }
        handle(peer, std::unexpected(InstanceChannelError::malformed(messageOver(InstanceMessage::maxBytes))));
    }

    // Writes what the socket takes; true when the peer is done with (written, or failed).
    static bool send(Peer& peer)
    {
        // Needs a reply to be set. What the socket took is cut off the front, so the next call
        // goes on where this one stopped; a full socket gives false and the peer waits for
        // POLLOUT.
        while (!peer.reply->empty()) {
            const ssize_t n = ::send(peer.fd, peer.reply->data(), peer.reply->size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                // A failure to write the reply is ignored.
                return errno != EAGAIN && errno != EWOULDBLOCK;
            }
            peer.reply->erase(0, static_cast<std::size_t>(n));
        }
        return true;
    }

    // Takes over the descriptor. A peer of another user has its reply set at once, and since
    // serveReady reads only from peers without one, its bytes stay unread.
    void admit(int connection)
    {
        Peer peer;
        peer.fd = connection;
        peer.admitted = Clock::now();
        peer.deadline = ioDeadline(peer.admitted);
        // Another user's request is never read.
        if (!UnixSocket::peerAllowed(UnixSocket::peerUID(connection), ::geteuid()))
            answer(peer, "error forbidden");
        peers.push_back(std::move(peer));
    }

    // The connection open longest that has sent nothing yet; peers.end() when there is none.
    std::vector<Peer>::iterator idlest()
    {
        auto found = peers.end();
        for (auto it = peers.begin(); it != peers.end(); ++it) {
            // Peers that already have a reply are passed over, even if they sent nothing, because
            // they are about to be closed anyway.
            if (!it->reply && it->received.empty() && (found == peers.end() || it->admitted < found->admitted))
                found = it;
        }
        return found;
    }

    // Room for one more: below the cap, or a peer that has sent nothing can go.
    bool hasRoom() { return peers.size() < maxConnections || idlest() != peers.end(); }

    // At the cap, silent peers must not keep a real launch waiting in the backlog: the one silent
    // longest goes (told it timed out, as it would be anyway).
    void dropIdlest()
    {
        const auto victim = idlest();
        if (victim == peers.end())
            return;
        // Tried once and without waiting, since the connection is closed right after it.
        const std::string reply = "error " + InstanceChannelError::timedOut().description() + "\n";
        [[maybe_unused]] const ssize_t sent =
            ::send(victim->fd, reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        ::close(victim->fd);
        peers.erase(victim);
    }

    // Accepts until nothing is pending or there is no room; false when the server must stop.
    bool acceptPending(int listenFD)
    {
        // Empties the backlog in one go. hasRoom() is asked again for each connection, because
        // every admission may use up the last place.
        while (hasRoom()) {
            const int connection = ::accept4(listenFD, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (connection >= 0) {
                // Room is made only once a connection is in hand, so no silent peer is given up
                // for an accept that fails.
                if (peers.size() >= maxConnections)
                    dropIdlest();
                admit(connection);
                continue;
            }
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            // Out of descriptors and the like: back off instead of spinning on poll.
            if (errno != EAGAIN && errno != EWOULDBLOCK && wokenWithin(100))
                return false;
            break;
        }
        return true;
    }

    // Serves every open connection that can move; closes those that are done.
    void serveReady(const std::vector<pollfd>& entries, std::size_t first)
    {
        // One time serves the whole pass. A reply queued during the pass gets a deadline later
        // than this, so it can't be cut off before the next one.
        const auto now = Clock::now();
        for (std::size_t i = 0; i < peers.size(); ++i) {
            Peer& peer = peers[i];
            // Entries and peers run in parallel: with `first` at 2, peer 0 belongs to entry 2.
            // That holds because the list doesn't change between building the entries and the end
            // of this loop.
            const short events =
                i + first < entries.size() && entries[i + first].fd == peer.fd ? entries[i + first].revents : short(0);
            // Hang-ups and errors lead here too; recv then tells what happened.
            if (!peer.reply && events != 0)
                receive(peer);
            // Tested after reading, so a line that is already in the socket when time runs out
            // still gets handled.
            if (!peer.reply && now >= peer.deadline)
                answer(peer, "error " + InstanceChannelError::timedOut().description());
            bool done = false;
            // A fresh reply is sent in the same pass, without waiting for another poll. A peer
            // that doesn't take it by its deadline is dropped.
            if (peer.reply)
                done = send(peer) || now >= peer.deadline;
            if (done) {
                ::close(peer.fd);
                peer.fd = -1;
            }
        }
        // Closed peers are removed only after the loop, which keeps the indexes in step with the
        // poll entries.
        std::erase_if(peers, [](const Peer& peer) { return peer.fd < 0; });
    }

    int pollTimeout() const
    {
        // With no peers there is no deadline to meet, and only a new connection or the wake
        // descriptor ends the wait.
        if (peers.empty())
            return -1;
        auto next = peers.front().deadline;
        for (const auto& peer : peers)
            next = std::min(next, peer.deadline);
        // Rounded up so that a deadline 0.3 ms away waits 1 ms instead of spinning on zero waits;
        // a deadline already past gives 0.
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now()).count();
        return static_cast<int>(std::clamp<std::int64_t>(ms, 0, INT_MAX));
    }

    void run()
    {
        serve();
        // Stopped: connections still open get no answer.
        for (const auto& peer : peers)
            ::close(peer.fd);
        peers.clear();
    }

    void serve()
    {
        std::vector<pollfd> entries;
        for (;;) {
            const int fd = listening();
            if (fd < 0)
                return;
            entries.clear();
            entries.push_back({wakeFD, POLLIN, 0});
            // At the cap, new connections wait in the backlog unless a silent peer can make room.
            entries.push_back({hasRoom() ? fd : -1, POLLIN, 0});
            const std::size_t first = entries.size();
            // A peer without a reply is watched for input, one with a reply only for room to
            // write.
            for (const auto& peer : peers)
                entries.push_back({peer.fd, static_cast<short>(peer.reply ? POLLOUT : POLLIN), 0});
            if (::poll(entries.data(), entries.size(), pollTimeout()) < 0) {
                if (errno == EINTR)
                    continue;
                // Nothing sensible to do but not spin.
                if (wokenWithin(100))
                    return;
                continue;
            }
            // The stop is looked at before any peer is served, so no further request reaches the
            // handler.
            if (entries[0].revents != 0)
                return;
            // Peers are served before new ones are accepted: accepting can add or erase peers,
            // which would put them out of step with the entries, and serving may free places
            // first.
            serveReady(entries, first);
            if (entries[1].revents != 0 && !acceptPending(fd))
                return;
        }
    }
};

InstanceServer::InstanceServer(std::filesystem::path path, std::shared_ptr<Shared> shared)
    : path_(std::move(path))
    , shared_(std::move(shared))
{
}

std::expected<std::unique_ptr<InstanceServer>, InstanceChannelError> InstanceServer::start(std::filesystem::path path,
                                                                                           Handler handler)
{
    const std::string text = path.native();
    const auto address = UnixSocket::address(text);
    if (!address)
        return std::unexpected(address.error());

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return std::unexpected(InstanceChannelError::system("socket", errno));
    // A socket left by an earlier run.
    ::unlink(text.c_str());
    // Never reachable by others, not even between bind and chmod.
    const mode_t oldMask = ::umask(077);
    const int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof(sockaddr_un));
    // Kept at once, since the calls that follow may overwrite errno.
    const int bindError = errno;
    ::umask(oldMask);
    if (bound != 0) {
        ::close(fd);
        return std::unexpected(InstanceChannelError::system("bind " + text, bindError));
    }
    ::chmod(text.c_str(), 0600);
    // The error number is passed by value, so it is read before the clean-up calls can change
    // errno.
    auto failAfterBind = [&](const std::string& operation, int error) {
        ::close(fd);
        ::unlink(text.c_str());
        return std::unexpected(InstanceChannelError::system(operation, error));
    };
    if (::listen(fd, 8) != 0)
        return failAfterBind("listen", errno);
    // acceptPending calls accept until it reports EAGAIN. On a blocking socket that last call
    // would hang the server thread and every open connection with it.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0)
        return failAfterBind("listen", errno);

    auto shared = std::make_shared<Shared>();
    shared->path = path;
    shared->handler = std::move(handler);
    shared->listenFD = fd;
    shared->wakeFD = ::eventfd(0, EFD_CLOEXEC);
    if (shared->wakeFD < 0)
        return failAfterBind("eventfd", errno);

    std::unique_ptr<InstanceServer> server(new InstanceServer(std::move(path), shared));
    try {
        // Held while the thread starts: its first step, listening(), waits for this lock, so
        // threadID is in place before a handler could call close().
        std::lock_guard lock(shared->mutex);
        server->thread_ = std::thread([shared] { shared->run(); });
        shared->threadID = server->thread_.get_id();
    } catch (const std::system_error& error) {
        // Makes the close() in the server's destructor return early; the descriptor and the socket
        // file are cleaned up here instead.
        shared->listenFD = -1;
        return failAfterBind("thread", error.code().value());
    }
    return server;
}

// Destroying a std::thread that is still joinable ends the process, so close() has to join or
// detach it first.
InstanceServer::~InstanceServer()
{
    close();
}

void InstanceServer::close()
{
    int fd;
    bool onServerThread;
    {
        std::lock_guard lock(shared_->mutex);
        // The exchange lets one caller through; a later one finds -1 and returns without closing
        // or unlinking a second time.
        fd = std::exchange(shared_->listenFD, -1);
        onServerThread = shared_->threadID == std::this_thread::get_id();
    }
    if (fd < 0)
        return;
    // An eventfd takes writes of eight bytes. This one ends a poll that may otherwise have no time
    // limit.
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t woken = ::write(shared_->wakeFD, &one, sizeof one);
    // A thread can't join itself, so a close from the handler detaches. Otherwise the join comes
    // before the descriptor is closed, so the server thread is never left polling a closed number.
    if (thread_.joinable()) {
        // Called from the handler: the thread sees the closed state once the handler returns.
        if (onServerThread)
            thread_.detach();
        else
            thread_.join();
    }
    ::close(fd);
    ::unlink(path_.c_str());
}

// Client

namespace InstanceClient {

std::expected<void, InstanceChannelError> send(const InstanceMessage& message, const std::filesystem::path& to,
                                               double timeout)
{
    const std::string path = to.native();
    const auto address = UnixSocket::address(path);
    if (!address)
        return std::unexpected(address.error());
    // Encoded before any socket is opened, so a message that can't be written as JSON fails
    // without a connection.
    const auto line = message.encoded();
    if (!line)
        return std::unexpected(InstanceChannelError::malformed(description(line.error())));

    // NaN and negative budgets become 0, which still allows one try. The cap keeps the conversion
    // in range: 1e9 s are 1e18 ns, which fits 64 bits.
    const auto budget = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(std::clamp(std::isnan(timeout) ? 0.0 : timeout, 0.0, 1e9)));
    const auto deadline = Clock::now() + budget;
    auto secondsLeft = [&] { return std::chrono::duration<double>(deadline - Clock::now()).count(); };

    int fd = -1;
    for (;;) {
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return std::unexpected(InstanceChannelError::system("socket", errno));
        // A blocking connect to a full backlog waits for the send time-out.
        UnixSocket::setTimeouts(fd, std::max(secondsLeft(), 0.001));
        int connected;
        while ((connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof(sockaddr_un))) != 0
               && errno == EINTR) {
        }
        if (connected == 0)
            break;
        const int error = errno;
        ::close(fd);
        // No socket file yet, or a file nobody listens on: a server may still be starting, so both
        // are tried again with a new socket. The deadline is looked at only after a failed try.
        if (error == ENOENT || error == ECONNREFUSED) {
            if (Clock::now() >= deadline)
                return std::unexpected(InstanceChannelError::timedOut());
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            continue;
        }
        // For a local socket this means the backlog stayed full until the send time-out ran out.
        if (error == EAGAIN || error == EWOULDBLOCK)
            return std::unexpected(InstanceChannelError::timedOut());
        return std::unexpected(InstanceChannelError::system("connect " + path, error));
    }

    // Once connected, the exchange gets at least half a second even if the budget is nearly gone.
    // With a budget of 3 s and a connection made after 2.9 s, the reply may come until about 3.4
    // s, so the call can outlast `timeout`.
    const double left = std::max(secondsLeft(), 0.5);
    UnixSocket::setTimeouts(fd, left);
    const auto replyDeadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(left));
    const auto written = UnixSocket::writeAll(fd, *line);
    auto reply = written ? UnixSocket::readLine(fd, 4096, replyDeadline)
                         : std::expected<std::string, InstanceChannelError>(std::unexpect, written.error());
    // An answer found here replaces the write error; if nothing comes within 100 ms, the write
    // error is what the caller gets.
    if (!written) {
        // A server that refuses us answers without reading and closes; its answer tells more than
        // the broken pipe does.
        const auto early = UnixSocket::readLine(fd, 4096, Clock::now() + std::chrono::milliseconds(100));
        if (early && !early->empty())
            reply = *early;
    }
    ::close(fd);
    if (!reply)
        return std::unexpected(reply.error());

    const QString text = QString::fromUtf8(reply->data(), static_cast<qsizetype>(reply->size())).trimmed();
    if (text == QStringLiteral("ok"))
        return {};
    // The connection ended without an answer, as happens when the server stops with it still open.
    if (text.isEmpty())
        return std::unexpected(InstanceChannelError::timedOut());
    // The first word is dropped and the rest is the reason: "error forbidden" gives refused with
    // "forbidden". A time-out reported by the server therefore arrives as refused with "timed
    // out", not as timedOut.
    const qsizetype space = text.indexOf(QLatin1Char(' '));
    return std::unexpected(
        InstanceChannelError::refused(space < 0 ? std::string() : text.mid(space + 1).toStdString()));
}

} // namespace InstanceClient
} // namespace core
