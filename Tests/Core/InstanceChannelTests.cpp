/*
 * Exercises a one-line JSON request and one-line text reply between an instance client and server
 * over a Unix socket, from encoding a message to a server running on its own thread. Server tests
 * connect through InstanceClient::send or through a raw peer that can send bad, partial or no
 * bytes; client tests put a hand-written listener on the other end. The server calls its handler
 * from its own thread, so messages go through a collector guarded by a mutex. The handler has run
 * by the time the client sees "ok", which lets tests check the collector straight after a send.
 */
#include "Core/InstanceChannel.hpp"

#include "Support/TempDir.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace core;
using namespace std::chrono_literals;

namespace {

// Returns a connected, blocking descriptor that the caller must close, or -1 when the path does
// not fit a socket address or the connect fails.
int connectTo(const std::filesystem::path& path)
{
    const auto address = UnixSocket::address(path.string());
    if (!address)
        return -1;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The whole structure is passed as the length; the path inside ends at its zero byte, so the
    // unused rest does not matter.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof(sockaddr_un)) != 0) {
        ::close(fd);
        return -1;
    }
    // Only ends a hung test.
    UnixSocket::setTimeouts(fd, 30);
    return fd;
}

// With readReply the writing side stays open, so the server sees no end of input and has to act on
// a line feed, the size limit or its time-out. With shutdownWrite it sees the end of input, which
// also finishes a line that has no line feed.
enum class Then { readReply, shutdownWrite };

// A hand-driven peer: sends the bytes, optionally closes its writing side, reads until the end.
std::string exchange(const std::filesystem::path& path, const std::string& bytes, Then then = Then::readReply)
{
    const int fd = connectTo(path);
    if (fd < 0)
        return "<no connection>";
    // A peer that sends too much may find the server gone before it is done; the answer is
    // still waiting to be read.
    if (!bytes.empty())
        (void)UnixSocket::writeAll(fd, bytes);
    // Closes only the sending half; the reply can still arrive on the same descriptor.
    if (then == Then::shutdownWrite)
        ::shutdown(fd, SHUT_WR);
    std::string reply;
    char buffer[256];
    ssize_t n;
    // Stops at 0 when the server closes and at -1 on an error or after the 30 second limit.
    // Everything received up to then is returned, so comparing the whole string also catches a
    // second reply.
    while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
        reply.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    return reply;
}

// Counts and keeps what the server hands over (from its own thread).
struct Received {
    // Guards messages, which the server's thread appends to while the test thread counts.
    std::mutex mutex;
    std::vector<InstanceMessage> messages;

    // The returned handler keeps a pointer to this object, so it must outlive the server. The
    // tests declare it before the server, and locals are destroyed in reverse order.
    InstanceServer::Handler handler()
    {
        return [this](const InstanceMessage& message) {
            std::lock_guard lock(mutex);
            messages.push_back(message);
        };
    }
    // Takes the lock, so it may be called while the server is still serving. Reading messages
    // directly is left for moments when no client is active.
    std::size_t count()
    {
        std::lock_guard lock(mutex);
        return messages.size();
    }
};

// Adds the line feed that ends a request on the wire.
std::string line(const std::string& json)
{
    return json + "\n";
}

// A valid request line whose JSON is exactly `size` bytes.
std::string requestOfSize(std::size_t size)
{
    // Head and tail take 15 and 33 bytes, so a size of 65536 gets 65488 letters of padding. A size
    // under 48 would wrap the unsigned subtraction.
    const std::string head = R"({"arguments":[")";
    const std::string tail = R"("],"pid":1,"urls":[],"version":1})";
    return head + std::string(size - head.size() - tail.size(), 'a') + tail;
}

} // namespace

// With no URL list given, the constructor picks the URLs out of the arguments. Keys come out in
// sorted order, and workingDirectory is left out when it is not set.
TEST(InstanceMessage, EncodesOneCompactSortedLineAndPicksCommandURLs)
{
    EXPECT_EQ(*InstanceMessage({"--plain"}, std::nullopt, 812).encoded(),
              "{\"arguments\":[\"--plain\"],\"pid\":812,\"urls\":[],\"version\":1}\n");

    const InstanceMessage message({"--plain", "quillbox://play", "VARDLE:next"}, std::nullopt, 7, "/home/me/music");
    // "VARDLE:next" counts as a URL although its scheme is in capitals and no slashes follow;
    // "--plain" does not. The arguments still keep all three, in their order.
    EXPECT_EQ(message.urls, (std::vector<std::string>{"quillbox://play", "VARDLE:next"}));
    EXPECT_EQ(*message.encoded(), "{\"arguments\":[\"--plain\",\"quillbox://play\",\"VARDLE:next\"],\"pid\":7,"
                                  "\"urls\":[\"quillbox://play\",\"VARDLE:next\"],\"version\":1,"
                                  "\"workingDirectory\":\"/home/me/music\"}\n");
    // The encoded text ends in a line feed, so this also shows that decode accepts one.
    EXPECT_EQ(InstanceMessage::decode(*message.encoded()), message);
    // An empty list is not the same as none: it is kept as given, and the URL in the arguments is
    // not picked up.
    EXPECT_EQ(InstanceMessage({"quillbox://play"}, std::vector<std::string>{}, 1).urls, std::vector<std::string>{});
}

TEST(InstanceMessage, DecodeChecksSizeFieldsAndVersion)
{
    const std::string base = R"("arguments":["a"],"pid":5,"urls":[])";
    struct Case {
        std::string bytes;
        // Empty when the bytes must decode.
        std::optional<std::string> error;
    };
    // The size limit is inclusive: 65536 bytes pass and 65537 do not, though both are valid JSON.
    // Versions 1, 0 and -3 pass and 2 is refused, so only the upper end is checked here. A null
    // workingDirectory and an unknown key are accepted, but a missing "urls" is an error, and a
    // pid of 5000000000 is refused because it is beyond 2147483647.
    for (const Case& c : std::vector<Case>{
             {"{" + base + R"(,"version":1})" + "\r\n\n", std::nullopt},
             {"{" + base + R"(,"version":0,"workingDirectory":null,"extra":true})", std::nullopt},
             {"{" + base + R"(,"version":-3})", std::nullopt},
             {requestOfSize(65536), std::nullopt},
             {requestOfSize(65537), "malformed: message over 65536 bytes"},
             {"{" + base + R"(,"version":2})", "malformed: unsupported version 2"},
             {R"({"arguments":["a"],"pid":5,"version":1})", "malformed: not an instance message: missing key \"urls\""},
             {R"({"arguments":["a"],"pid":5000000000,"urls":[],"version":1})",
              "malformed: not an instance message: \"pid\" is not a 32-bit integer"},
             {R"({"arguments":[1],"pid":5,"urls":[],"version":1})",
              "malformed: not an instance message: \"arguments\" is not an array of strings"},
             {"{" + base + R"(,"version":1,"workingDirectory":3})",
              "malformed: not an instance message: \"workingDirectory\" is not a string"},
             {"[1]", "malformed: not an instance message: the JSON value is not an object"},
             {"not json", "malformed: not an instance message: not valid JSON"},
             {"", "malformed: not an instance message: not valid JSON"},
         }) {
        const auto decoded = InstanceMessage::decode(c.bytes);
        if (c.error) {
            // Cut to 80 bytes so that a failing 65536-byte row does not flood the output.
            ASSERT_FALSE(decoded) << c.bytes.substr(0, 80);
            EXPECT_EQ(decoded.error().description(), *c.error);
        } else {
            // The streamed text is evaluated only when the check fails, so error() is not called
            // on a message that decoded.
            EXPECT_TRUE(decoded) << c.bytes.substr(0, 80) << ": " << decoded.error().description();
        }
    }
}

TEST(UnixSocket, AddressHoldsAtMost107BytesOfPath)
{
    // One slash and 106 letters make 107 bytes, which leaves room for the terminating zero in the
    // 108 bytes of sun_path on Linux.
    const std::string fits = "/" + std::string(106, 'p');
    const auto address = UnixSocket::address(fits);
    ASSERT_TRUE(address);
    EXPECT_EQ(address->sun_family, AF_UNIX);
    EXPECT_EQ(std::string(address->sun_path), fits);

    // One byte more would fill sun_path and leave no room for the zero.
    const std::string tooLong = fits + "q";
    const auto refused = UnixSocket::address(tooLong);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().description(), "socket path too long (108 bytes, max 107): " + tooLong);
    // An empty path is refused as well, under the same error kind although it is not long.
    EXPECT_EQ(UnixSocket::address("").error(), InstanceChannelError::pathTooLong(""));
}

TEST(UnixSocket, OnlyOurOwnUserIsAllowed)
{
    const uid_t own = ::geteuid();
    EXPECT_TRUE(UnixSocket::peerAllowed(own, own));
    EXPECT_FALSE(UnixSocket::peerAllowed(own + 1, own));
    // A server running as root makes no exception for another user.
    EXPECT_FALSE(UnixSocket::peerAllowed(65534, 0));
    // A peer whose user id is not known is refused, not let through.
    EXPECT_FALSE(UnixSocket::peerAllowed(std::nullopt, own));
}

TEST(InstanceServer, ForwardsMessagesFromSuccessiveClientsAndCleansUp)
{
    testsupport::TempDir dir;
    const auto path = dir / "instance.sock";
    // A stale file from a crashed run does not stop the start.
    {
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before the server starts.
        std::ofstream(path) << "stale";
    }
    Received received;
    auto server = InstanceServer::start(path, received.handler());
    ASSERT_TRUE(server) << server.error().description();
    EXPECT_EQ((*server)->path(), path);
    struct stat info { };
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The plain file at this path has to be gone, with a socket in its place.
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    // Read and write for the owner only, so the file mode already keeps other users out before the
    // user id check.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    const InstanceMessage first({"--plain", "quillbox://genre/ambient"}, std::nullopt, 100, "/tmp");
    const InstanceMessage second({}, std::nullopt, 101);
    EXPECT_TRUE(InstanceClient::send(first, path));
    EXPECT_TRUE(InstanceClient::send(second, path));
    // No waiting is needed: each send returned only after its reply, and the handler runs before
    // the reply goes out.
    ASSERT_EQ(received.count(), 2u);
    EXPECT_EQ(received.messages[0], first);
    EXPECT_EQ(received.messages[1], second);

    (*server)->close();
    // Closing removes the socket file. The second close and the destruction that follow must both
    // be harmless on a server that is already closed.
    EXPECT_FALSE(std::filesystem::exists(path));
    (*server)->close();
    server->reset();
    EXPECT_FALSE(std::filesystem::exists(path));
}

// One server takes all the peers in turn, so a bad one that stopped it or left it stuck would fail
// the rows after it.
TEST(InstanceServer, AnswersEveryBadPeerAndKeepsServing)
{
    testsupport::TempDir dir;
    const auto path = dir / "instance.sock";
    Received received;
    auto server = InstanceServer::start(path, received.handler());
    ASSERT_TRUE(server);

    const std::string valid = R"({"arguments":[],"pid":9,"urls":[],"version":1})";
    struct Case {
        std::string bytes;
        Then then;
        std::string reply;
        // How many messages this row adds to the collector, 0 or 1.
        std::size_t handled;
    };
    // The line feed itself is outside the limit: 65536 bytes plus a line feed pass, while a
    // carriage return in between makes 65537 and is refused. The cut request of 20 bytes shows
    // that an end of input finishes the line but does not make it valid.
    for (const Case& c : std::vector<Case>{
             {line(requestOfSize(65536)), Then::readReply, "ok\n", 1},
             {line(requestOfSize(65537)), Then::readReply, "error malformed: message over 65536 bytes\n", 0},
             // The carriage return counts toward the limit.
             {requestOfSize(65536) + "\r\n", Then::readReply, "error malformed: message over 65536 bytes\n", 0},
             {std::string(300'000, 'x'), Then::shutdownWrite, "error malformed: message over 65536 bytes\n", 0},
             {line("not json"), Then::readReply, "error malformed: not an instance message: not valid JSON\n", 0},
             {line(R"({"arguments":[],"pid":9,"urls":[],"version":2})"), Then::readReply,
              "error malformed: unsupported version 2\n", 0},
             // A last line without its line feed still counts.
             {valid, Then::shutdownWrite, "ok\n", 1},
             {valid.substr(0, 20), Then::shutdownWrite, "error malformed: not an instance message: not valid JSON\n",
              0},
         }) {
        // The collector is not emptied between rows, so each row is judged by the difference.
        const std::size_t before = received.count();
        EXPECT_EQ(exchange(path, c.bytes, c.then), c.reply) << c.bytes.substr(0, 60);
        EXPECT_EQ(received.count() - before, c.handled) << c.bytes.substr(0, 60);
    }

    // A half line and a hard disconnect, then a peer that never sends: the next client still gets in.
    {
        // Closes with 10 bytes of an unfinished line sent and no reply read.
        const int fd = connectTo(path);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(UnixSocket::writeAll(fd, valid.substr(0, 10)));
        ::close(fd);
    }
    const auto start = std::chrono::steady_clock::now();
    std::atomic<bool> forwarded = false;
    // Runs beside the silent peer below. The 200 ms give that peer time to connect first, so this
    // client arrives while the server is still holding it.
    std::thread late([&] {
        std::this_thread::sleep_for(200ms);
        forwarded = InstanceClient::send(InstanceMessage({"late"}, std::nullopt, 3), path).has_value();
    });
    // No bytes and an open writing side: only the server's time-out can end this exchange.
    EXPECT_EQ(exchange(path, ""), "error timed out\n");
    // The peer must be held for its time, so a server that drops silent peers early fails here.
    EXPECT_GE(testsupport::secondsSince(start), 1.9);
    // Joined before its result and the collector are read; after this no client is left that could
    // change the messages.
    late.join();
    EXPECT_TRUE(forwarded);
    EXPECT_EQ(received.messages.back().arguments, std::vector<std::string>{"late"});
}

// The child process drops to another user, sends a valid request and passes the reply back through
// a pipe. Only the user id can be the reason for a refusal, since the request itself is well
// formed.
TEST(InstanceServer, PeerOfAnotherUserIsForbiddenAndNeverRead)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to connect as another user";
    testsupport::TempDir dir;
    const auto path = dir / "instance.sock";
    Received received;
    auto server = InstanceServer::start(path, received.handler());
    ASSERT_TRUE(server);
    // Let the other user reach the socket at all; the uid check must still refuse it.
    ::chmod(dir.path().c_str(), 0711);
    ::chmod(path.c_str(), 0666);

    // The address and the request are built before the fork. The server's thread makes this a
    // threaded process, so the child must not allocate memory.
    const auto address = *UnixSocket::address(path.string());
    const std::string request = *InstanceMessage({"quillbox://quit"}, std::nullopt, 1).encoded();
    int result[2];
    ASSERT_EQ(::pipe(result), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Only async-signal-safe calls from here on.
        ::close(result[0]);
        // The group goes first: once the user id is dropped, the process may no longer change its
        // group. Each failing step has its own exit code, which the parent's status check then
        // shows.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            ::_exit(3);
        // The server may already have answered and closed: the send can fail, the answer stays.
        (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        char buffer[128];
        ssize_t n;
        // Copies the reply to the parent as it comes, until the server closes.
        while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
            if (::write(result[1], buffer, static_cast<std::size_t>(n)) != n)
                ::_exit(5);
        ::_exit(0);
    }
    ::close(result[1]);
    // The read below ends only when no writing end of the pipe is open, which is why the parent
    // has closed its own. The child is waited for after the pipe is drained, so it cannot block on
    // a full one.
    std::string reply;
    char buffer[128];
    ssize_t n;
    while ((n = ::read(result[0], buffer, sizeof buffer)) > 0)
        reply.append(buffer, static_cast<std::size_t>(n));
    ::close(result[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(reply, "error forbidden\n");
    // The request was valid, so a count of 0 shows that it never reached the handler.
    EXPECT_EQ(received.count(), 0u);

    // Our own user still gets through afterwards.
    EXPECT_TRUE(InstanceClient::send(InstanceMessage({}, std::nullopt, 2), path));
    EXPECT_EQ(received.count(), 1u);
}

TEST(InstanceServer, StartFailuresAreReported)
{
    testsupport::TempDir dir;
    // 120 letters alone are over the 107-byte limit, wherever the temporary folder lies. An empty
    // handler is enough, since neither server here gets as far as a client.
    const auto tooLong = dir / std::string(120, 's');
    auto server = InstanceServer::start(tooLong, {});
    ASSERT_FALSE(server);
    EXPECT_EQ(server.error().kind, InstanceChannelError::Kind::pathTooLong);

    // The parent folder is not created by start, so bind itself fails; the error keeps the call,
    // the path and the system code.
    const auto missingFolder = dir / "missing" / "instance.sock";
    auto unbound = InstanceServer::start(missingFolder, {});
    ASSERT_FALSE(unbound);
    EXPECT_EQ(unbound.error(), InstanceChannelError::system("bind " + missingFolder.string(), ENOENT));
    EXPECT_EQ(unbound.error().description(), "bind " + missingFolder.string() + ": No such file or directory");
}

TEST(InstanceClient, RetriesUntilTheBudgetWhenNobodyListens)
{
    testsupport::TempDir dir;
    const auto start = std::chrono::steady_clock::now();
    // No socket file exists, so each connect fails at once and the 0.3 seconds can only be spent
    // on retries.
    const auto sent = InstanceClient::send(InstanceMessage({}, std::nullopt, 1), dir / "instance.sock", 0.3);
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error(), InstanceChannelError::timedOut());
    EXPECT_EQ(sent.error().description(), "timed out");
    // The budget given is the one kept: it waited that long, and gave up well before the default.
    EXPECT_GE(testsupport::secondsSince(start), 0.3);
    EXPECT_LT(testsupport::secondsSince(start), InstanceClient::defaultTimeout);
}

TEST(InstanceClient, ReadsTheServersAnswer)
{
    struct Case {
        std::string reply;
        std::optional<InstanceChannelError> error;
        std::string description;
    };
    // Space around "ok" is ignored. After "error " the rest of the line becomes the reason of the
    // refusal. A reply that is neither counts as a refusal with an empty reason, and a connection
    // closed without a reply is reported as a time-out.
    for (const Case& c : std::vector<Case>{
             {" ok \r\n", std::nullopt, ""},
             {"error forbidden\n", InstanceChannelError::refused("forbidden"), "refused: forbidden"},
             {"error malformed: message over 65536 bytes\n",
              InstanceChannelError::refused("malformed: message over 65536 bytes"), ""},
             {"nope\n", InstanceChannelError::refused(""), "refused: "},
             {"", InstanceChannelError::timedOut(), "timed out"},
         }) {
        testsupport::TempDir dir;
        const auto path = dir / "instance.sock";
        // A stand-in server that reads the request line and answers with the case's bytes.
        const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const auto address = *UnixSocket::address(path.string());
        ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        // Listening starts before the thread and the client do, so the client's first connect
        // already finds a queue to wait in.
        ASSERT_EQ(::listen(listener, 1), 0);
        std::string request;
        std::thread stand([&] {
            const int connection = ::accept(listener, nullptr, nullptr);
            // Written on this thread and read by the test only after the join. The line comes back
            // without its line feed, as the comparison below shows.
            request = UnixSocket::readLine(connection, 4096).value_or("<failed>");
            (void)UnixSocket::writeAll(connection, c.reply);
            ::close(connection);
        });
        const auto sent = InstanceClient::send(InstanceMessage({"x"}, std::nullopt, 4), path);
        stand.join();
        ::close(listener);
        // "x" is not a URL, so the list is sent empty, not left out.
        EXPECT_EQ(request, R"({"arguments":["x"],"pid":4,"urls":[],"version":1})");
        if (!c.error) {
            EXPECT_TRUE(sent) << c.reply;
            continue;
        }
        ASSERT_FALSE(sent) << c.reply;
        EXPECT_EQ(sent.error(), *c.error);
        // An empty description in a row means that the text is not compared.
        if (!c.description.empty()) {
            EXPECT_EQ(sent.error().description(), c.description);
        }
    }
}

TEST(InstanceServer, SilentPeersDelayNoOtherLaunch)
{
    testsupport::TempDir dir;
    const auto path = dir / "instance.sock";
    Received received;
    auto server = InstanceServer::start(path, received.handler());
    ASSERT_TRUE(server);

    std::vector<int> silent;
    for (int i = 0; i < 4; ++i) {
        silent.push_back(connectTo(path));
        ASSERT_GE(silent.back(), 0);
    }
    // One of them has sent half a line.
    ASSERT_TRUE(UnixSocket::writeAll(silent[0], R"({"arguments":)"));
    // Gives the server time to accept the four peers, so the client really arrives behind them.
    std::this_thread::sleep_for(50ms);

    const auto start = std::chrono::steady_clock::now();
    const auto sent = InstanceClient::send(InstanceMessage({"--plain"}, std::nullopt, 7), path);
    const double answeredAfter = testsupport::secondsSince(start);
    ASSERT_TRUE(sent) << sent.error().description();
    RecordProperty("answerMilliseconds", static_cast<int>(answeredAfter * 1000));
    // Answered while every silent peer still waits out its time-out: none has its answer yet.
    for (const int fd : silent) {
        char byte = 0;
        // With nothing waiting this gives -1; a reply would give 1 and a closed connection 0.
        // Peeking leaves the byte in place, so the full reply can still be read below.
        EXPECT_LT(::recv(fd, &byte, 1, MSG_DONTWAIT | MSG_PEEK), 0) << "a silent peer was answered first";
    }
    EXPECT_EQ(received.count(), 1u);

    // Each silent peer still gets its own answer when its time is up.
    for (const int fd : silent) {
        std::string reply;
        char buffer[64];
        ssize_t n;
        // Blocks until the server closes; the 30 second limit set by connectTo ends it if that
        // never happens.
        while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
            reply.append(buffer, static_cast<std::size_t>(n));
        ::close(fd);
        EXPECT_EQ(reply, "error timed out\n");
    }
}

TEST(InstanceClient, ARefusalThatCameBeforeTheBrokenPipeIsReported)
{
    testsupport::TempDir dir;
    const auto path = dir / "instance.sock";
    // A stand-in for a server that refuses the peer without reading and closes at once.
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const auto address = *UnixSocket::address(path.string());
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    // Answers without reading a byte of the request, then closes while the client is still
    // writing.
    std::thread stand([&] {
        const int connection = ::accept(listener, nullptr, nullptr);
        (void)UnixSocket::writeAll(connection, "error forbidden\n");
        ::close(connection);
    });
    // Far more than the socket buffers hold, so the write is still going when the server leaves.
    const InstanceMessage message({std::string(4 * 1024 * 1024, 'a')}, std::nullopt, 5);
    // The write breaks off part-way. The client must then still read the answer that is waiting,
    // or it would report the broken pipe in place of the refusal.
    const auto sent = InstanceClient::send(message, path);
    stand.join();
    ::close(listener);
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error(), InstanceChannelError::refused("forbidden")) << sent.error().description();
}

TEST(InstanceServer, AThousandIdlePeersDoNotKeepALaunchWaiting)
{
    // The peers' own ends stay open on this side as well.
    rlimit files{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
    // Raises the soft limit as far as the hard one allows, but to 4096 at most. A hard limit of
    // 1200 would give 1200 and skip the test. The new limit stays in force for the rest of the
    // process.
    if (files.rlim_cur < 1500) {
        files.rlim_cur = std::min<rlim_t>(files.rlim_max, 4096);
        if (::setrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur < 1500)
            GTEST_SKIP() << "needs 1500 open files, the limit is " << files.rlim_cur;
    }
    testsupport::TempDir dir;
    const auto path = dir / "instance.sock";
    Received received;
    auto server = InstanceServer::start(path, received.handler());
    ASSERT_TRUE(server);
    const auto address = *UnixSocket::address(path.string());

    // Each idle peer connects and sends nothing. A full backlog only means the server has not
    // taken the last ones yet; a peer that still cannot get in after 200 ms ends the flood.
    std::vector<int> idle;
    auto connectIdle = [&] {
        // Up to 200 tries with 1 ms between them make the 200 ms.
        for (int attempt = 0; attempt < 200; ++attempt) {
            // Not blocking, so a full backlog makes connect fail with EAGAIN at once instead of
            // waiting.
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            if (fd < 0)
                return false;
            if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
                idle.push_back(fd);
                return true;
            }
            ::close(fd);
            if (errno != EAGAIN)
                return false;
            std::this_thread::sleep_for(1ms);
        }
        return false;
    };
    // The condition does all the work: it adds one peer per round and stops at 1000 or at the
    // first that cannot get in.
    while (idle.size() < 1000 && connectIdle()) {
    }
    RecordProperty("idlePeersConnected", static_cast<int>(idle.size()));
    EXPECT_EQ(idle.size(), 1000u) << "the server stopped taking connections";
    // With fewer peers than the server may hold, it would never have to make room and the rest
    // would prove nothing.
    ASSERT_GE(idle.size(), InstanceServer::maxConnections);
    // Let the server take what waits in the backlog.
    std::this_thread::sleep_for(50ms);

    const auto start = std::chrono::steady_clock::now();
    const auto sent = InstanceClient::send(InstanceMessage({"--plain"}, std::nullopt, 7), path);
    const double answeredAfter = testsupport::secondsSince(start);
    RecordProperty("answerMilliseconds", static_cast<int>(answeredAfter * 1000));
    ASSERT_TRUE(sent) << sent.error().description();
    // Answered while the newest idle peer still waits out its time-out.
    char byte = 0;
    // The peer that connected last is the one checked, since older ones may already have been
    // answered to make room.
    EXPECT_LT(::recv(idle.back(), &byte, 1, MSG_DONTWAIT | MSG_PEEK), 0) << "the launch waited for the idle peers";
    EXPECT_EQ(received.count(), 1u);

    // The peers that made room were told so; the newest are still held.
    UnixSocket::setTimeouts(idle.front(), 30);
    // A receive time-out has no effect on a non-blocking socket, so the flag is cleared before the
    // oldest peer waits for its reply.
    const int flags = ::fcntl(idle.front(), F_GETFL);
    ::fcntl(idle.front(), F_SETFL, flags & ~O_NONBLOCK);
    std::string first;
    char buffer[64];
    ssize_t n;
    while ((n = ::recv(idle.front(), buffer, sizeof buffer, 0)) > 0)
        first.append(buffer, static_cast<std::size_t>(n));
    // A peer that had to make room gets the same text as one whose time ran out.
    EXPECT_EQ(first, "error timed out\n");
    for (const int fd : idle)
        ::close(fd);
}
