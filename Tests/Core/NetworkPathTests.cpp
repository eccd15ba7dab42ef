#include "Core/NetworkPath.hpp"

#include "Support/TestSupport.hpp"
#include "PathStatusCollector.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

using namespace core;

namespace {

NetworkPathStatus satisfied(std::vector<std::string> interfaces = {"eth0/ethernet"},
                            std::vector<std::string> gateways = {"192.0.2.1"})
{
    return NetworkPathStatus{true, std::move(interfaces), std::move(gateways), false, false};
}

NetworkPathStatus unsatisfied(std::vector<std::string> interfaces = {})
{
    return NetworkPathStatus{false, std::move(interfaces), {}, false, false};
}

// Counts this process's threads by name. Linux keeps at most 15 characters of a thread name, and
// this one uses all 15, so a longer name would no longer match.
std::size_t monitorThreads()
{
    std::size_t count = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        // If a thread ends between the listing and this read, the name stays empty and the thread
        // isn't counted.
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name == "vardle.net.path")
            ++count;
    }
    return count;
}

} // namespace

TEST(NetworkPathChange, BetweenFollowsTheRules)
{
    NetworkPathStatus expensive = satisfied();
    // Both flags are set, so the row that uses this value shows that neither of them counts as a
    // change.
    expensive.isExpensive = true;
    expensive.isConstrained = true;
    // No previous status gives initial, whether the path is up or down. Two unsatisfied statuses
    // are unchanged even if their interfaces differ, while between two satisfied ones a different
    // order of interfaces is already a change.
    const struct {
        const char* name;
        std::optional<NetworkPathStatus> previous;
        NetworkPathStatus current;
        NetworkPathChange expected;
    } cases[] = {
        {"first satisfied", std::nullopt, satisfied(), NetworkPathChange::initial},
        {"first unsatisfied", std::nullopt, unsatisfied(), NetworkPathChange::initial},
        {"still down, other interfaces", unsatisfied({"a/wifi"}), unsatisfied({"b/other"}),
         NetworkPathChange::unchanged},
        {"back", unsatisfied(), satisfied(), NetworkPathChange::restored},
        {"gone", satisfied(), unsatisfied(), NetworkPathChange::lost},
        {"only expense differs", satisfied(), expensive, NetworkPathChange::unchanged},
        {"interface order", satisfied({"a/wifi", "b/ethernet"}), satisfied({"b/ethernet", "a/wifi"}),
         NetworkPathChange::changed},
        {"gateway moved", satisfied({"eth0/ethernet"}, {"192.0.2.1"}), satisfied({"eth0/ethernet"}, {"192.0.2.254"}),
         NetworkPathChange::changed},
    };
    for (const auto& c : cases)
        EXPECT_EQ(between(c.previous, c.current), c.expected) << c.name;
}

TEST(NetworkPathChange, RawValues)
{
    // Each value must survive the trip to text and back. The text is matched with its exact case,
    // so "Lost" gives nothing.
    for (auto change : {NetworkPathChange::initial, NetworkPathChange::lost, NetworkPathChange::restored,
                        NetworkPathChange::changed, NetworkPathChange::unchanged})
        EXPECT_EQ(networkPathChangeFromString(toString(change)), change);
    EXPECT_EQ(networkPathChangeFromString("Lost"), std::nullopt);
    EXPECT_EQ(nlohmann::json(NetworkPathChange::restored).dump(), "\"restored\"");
}

TEST(NetworkPathStatus, SignatureAndJSON)
{
    // The three parts are always separated by bars, so empty lists leave "false||". The expensive
    // and constrained flags have no place in the signature.
    EXPECT_EQ(unsatisfied().signature(), "false||");
    EXPECT_EQ(satisfied({"lo/loopback", "eth0/ethernet"}, {"192.0.2.1", "fe80::1%eth0"}).signature(),
              "true|lo/loopback,eth0/ethernet|192.0.2.1,fe80::1%eth0");

    NetworkPathStatus status = satisfied();
    status.isExpensive = true;
    const auto json = status.toJson();
    EXPECT_EQ(
        json.dump(),
        R"({"gateways":["192.0.2.1"],"interfaces":["eth0/ethernet"],"isConstrained":false,"isExpensive":true,"isSatisfied":true})");
    EXPECT_EQ(NetworkPathStatus::fromJson(json), status);

    // Unknown keys are ignored, so data with additional fields can still be read.
    auto extra = json;
    extra["other"] = 1;
    EXPECT_EQ(NetworkPathStatus::fromJson(extra), status);
    // All five keys are required, and the error for a missing one names it. The string "true" is
    // the wrong type for the flags as well as for the lists, so one bad value serves for each key.
    for (const char* key : {"isSatisfied", "interfaces", "gateways", "isExpensive", "isConstrained"}) {
        auto missing = json;
        missing.erase(key);
        EXPECT_EQ(NetworkPathStatus::fromJson(missing), std::unexpected(NetworkPathDecodingError{key})) << key;
        auto mistyped = json;
        mistyped[key] = "true";
        EXPECT_FALSE(NetworkPathStatus::fromJson(mistyped)) << key;
    }
    auto badItem = json;
    // One item that isn't a string rejects the whole list; it isn't skipped.
    badItem["interfaces"] = nlohmann::json::array({"eth0/ethernet", 3});
    EXPECT_FALSE(NetworkPathStatus::fromJson(badItem));
    EXPECT_FALSE(NetworkPathStatus::fromJson(nlohmann::json::array()));
}

TEST(SystemNetworkPathMonitor, StatusFromASnapshot)
{
    // The name eth0 occurs under two indexes but must be listed once. wlan0 and tun0 each have one
    // of the two flags false, which is enough to leave them out.
    NetworkSnapshot snapshot;
    snapshot.interfaces = {
        {1, "lo", "loopback", true, true}, {2, "eth0", "ethernet", true, true},  {3, "eth0", "ethernet", true, true},
        {4, "wlan0", "wifi", false, true}, {5, "wwan0", "cellular", true, true}, {6, "tun0", "other", true, false},
    };
    // Each route names an interface by index. The one through 5 has no gateway address and adds
    // nothing to the list, 4 isn't usable, and 9 doesn't exist.
    snapshot.defaultRoutes = {{2, "192.0.2.1"}, {5, ""}, {4, "10.0.0.1"}, {2, "192.0.2.1"}, {9, "198.51.100.1"}};

    const auto status = SystemNetworkPathMonitor::status(snapshot);

    EXPECT_TRUE(status.isSatisfied);
    EXPECT_EQ(status.interfaces, (std::vector<std::string>{"lo/loopback", "eth0/ethernet", "wwan0/cellular"}));
    // Routes through interfaces that are down or unknown carry nothing; duplicates stay.
    EXPECT_EQ(status.gateways, (std::vector<std::string>{"192.0.2.1", "192.0.2.1"}));
    EXPECT_TRUE(status.isExpensive);
    EXPECT_FALSE(status.isConstrained);

    NetworkSnapshot loopbackOnly;
    // A loopback interface is listed like others but doesn't satisfy the path without a default
    // route.
    loopbackOnly.interfaces = {{1, "lo", "loopback", true, true}};
    EXPECT_EQ(SystemNetworkPathMonitor::status(loopbackOnly), unsatisfied({"lo/loopback"}));
    EXPECT_EQ(SystemNetworkPathMonitor::status(NetworkSnapshot{}).signature(), "false||");
}

TEST(SystemNetworkPathMonitor, FirstStatusOfThisMachineHasTheRightShape)
{
    // Depends on the machine running the test, so the checks below are about form and consistency
    // and expect no particular interface.
    const auto snapshot = SystemNetworkPathMonitor::readSnapshot();
    ASSERT_TRUE(snapshot) << "rtnetlink dump failed";
    EXPECT_FALSE(snapshot->interfaces.empty());

    // Taken before the first stream is opened, since the later checks compare against this number.
    const std::size_t threadsBefore = monitorThreads();
    SystemNetworkPathMonitor monitor;
    auto collector = std::make_unique<PathStatusCollector>(monitor.updates());
    ASSERT_TRUE(collector->waitFor(1));
    const NetworkPathStatus first = collector->values().front();

    const std::set<std::string> words = {"wifi", "cellular", "ethernet", "loopback", "other", "unknown"};
    std::set<std::string> seen;
    for (const auto& entry : first.interfaces) {
        // Searches from the end, because the type word is what follows the last slash.
        const auto slash = entry.rfind('/');
        ASSERT_NE(slash, std::string::npos) << entry;
        EXPECT_GT(slash, 0u) << entry;
        EXPECT_TRUE(words.count(entry.substr(slash + 1))) << entry;
        EXPECT_TRUE(seen.insert(entry).second) << "duplicate " << entry;
    }
    for (const auto& interface : snapshot->interfaces) {
        if (interface.type == "loopback" && interface.isUp && interface.hasAddress) {
            EXPECT_TRUE(seen.count(interface.name + "/loopback")) << interface.name;
        }
    }
    for (const auto& gateway : first.gateways)
        EXPECT_FALSE(gateway.empty());
    if (!first.isSatisfied) {
        EXPECT_TRUE(first.gateways.empty());
    }
    EXPECT_FALSE(first.isConstrained);
    // Compares the streamed status with a fresh snapshot, which requires that the machine's
    // network doesn't change in between.
    EXPECT_EQ(first, SystemNetworkPathMonitor::status(*SystemNetworkPathMonitor::readSnapshot()));

    // Each stream has its own monitor thread, and stopping the consumer ends it.
    EXPECT_EQ(monitorThreads(), threadsBefore + 1);
    PathStatusCollector second(monitor.updates());
    ASSERT_TRUE(second.waitFor(1));
    EXPECT_EQ(monitorThreads(), threadsBefore + 2);
    // The two consumers are ended in different ways, one by destroying the collector and one by
    // stopping it, and both must release their thread.
    collector.reset();
    second.stop();
    // A cancelled stream's thread ends on its own, soon after.
    testsupport::spinUntil([&] { return monitorThreads() == threadsBefore; });
    EXPECT_EQ(monitorThreads(), threadsBefore);
}

namespace {

// Runs `command` with /bin/sh inside the network namespace `nsFd`.
int runInNamespace(int nsFd, const std::string& command)
{
    // Stays -1 if the namespace can't be entered, so callers that test for 0 treat that as a
    // failed command.
    int status = -1;
    // setns changes just the calling thread, so a short-lived one is used and the test's own
    // thread stays where it was. The shell started from it inherits the namespace.
    std::thread([&] {
        if (::setns(nsFd, CLONE_NEWNET) != 0)
            return;
        status = std::system(command.c_str());
    }).join();
    return status;
}

} // namespace

TEST(SystemNetworkPathMonitor, FollowsLinksAddressesAndRoutesInAPrivateNamespace)
{
    if (std::system("command -v ip >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "the ip tool is not installed";
    // The monitor thread inherits the namespace of the thread that asks for the stream.
    int nsFd = -1;
    std::string why;
    SystemNetworkPathMonitor monitor;
    std::optional<AsyncStream<NetworkPathStatus>> stream;
    // unshare also affects just the calling thread, so the new namespace is made on a thread that
    // ends right after the stream is opened.
    std::thread([&] {
        if (::unshare(CLONE_NEWNET) != 0) {
            why = std::strerror(errno);
            return;
        }
        // The open descriptor lets later helper threads enter the namespace after this one has
        // ended. The path has to name the thread, since /proc/self would lead to the main thread's
        // namespace. Close-on-exec keeps the descriptor out of the shell commands.
        nsFd = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        stream.emplace(monitor.updates());
    }).join();
    // An empty stream means the namespace was refused, which commonly happens without the needed
    // privileges, so the test is skipped with the reason.
    if (!stream)
        GTEST_SKIP() << "cannot make a network namespace here: " << why;
    // Closes the descriptor on each way out below, including the early returns made by a failed
    // assertion or a skip.
    struct Close {
        int fd;
        ~Close() { ::close(fd); }
    } closeNamespace{nsFd};

    PathStatusCollector collector(std::move(*stream));
    ASSERT_TRUE(collector.waitFor(1));
    // A new namespace has only a loopback link, and it is down.
    EXPECT_EQ(collector.values()[0], unsatisfied());

    // The steps are joined with &&, so the first one to fail gives a nonzero status. The address
    // has to come before the route, because the gateway is reachable only through the subnet it
    // brings. Both ends of the pair are brought up, since a veth link has carrier only then.
    const int made = runInNamespace(nsFd, "ip link set lo up && ip link add vq0 type veth peer name vq1 && "
                                          "ip link set vq1 up && ip link set vq0 up && "
                                          "ip addr add 10.213.0.2/24 dev vq0 && ip route add default via 10.213.0.1");
    if (made != 0)
        GTEST_SKIP() << "veth links cannot be made here";
    const NetworkPathStatus online{true, {"lo/loopback", "vq0/ethernet"}, {"10.213.0.1"}, false, false};
    // Each step may produce a status of its own, so the test waits for the last value to match
    // instead of counting values.
    ASSERT_TRUE(testsupport::spinUntil([&] {
        return !collector.values().empty() && collector.values().back() == online;
    })) << collector.values().back().signature();

    // Removes just the route. Links and address stay, so the loss must come from the missing
    // default route.
    ASSERT_EQ(runInNamespace(nsFd, "ip route del default"), 0);
    ASSERT_TRUE(testsupport::spinUntil([&] { return !collector.values().back().isSatisfied; }));
    EXPECT_EQ(between(online, collector.values().back()), NetworkPathChange::lost);
    EXPECT_EQ(collector.values().back().gateways, std::vector<std::string>());
}

TEST(ManualNetworkPath, NewStreamsStartWithTheCurrentStatus)
{
    auto path = ManualNetworkPath::make();
    PathStatusCollector early(path->updates());
    // The condition is never true, so this is a pause of 20 ms that gives a wrong early value time
    // to arrive.
    testsupport::spinUntil([] { return false; }, std::chrono::milliseconds(20));
    EXPECT_TRUE(early.values().empty());

    path->send(satisfied());
    ASSERT_TRUE(early.waitFor(1));
    // Opened after the send, so the value it receives must be the remembered one.
    PathStatusCollector late(path->updates());
    ASSERT_TRUE(late.waitFor(1));
    EXPECT_EQ(late.values()[0], satisfied());

    auto seeded = ManualNetworkPath::make(unsatisfied());
    PathStatusCollector first(seeded->updates());
    ASSERT_TRUE(first.waitFor(1));
    EXPECT_EQ(first.values()[0], unsatisfied());
}

TEST(ManualNetworkPath, StoppedConsumersAreNoLongerReached)
{
    auto path = ManualNetworkPath::make(unsatisfied());
    PathStatusCollector kept(path->updates());
    auto dropped = std::make_unique<PathStatusCollector>(path->updates());
    EXPECT_EQ(path->listenerCount(), 2u);
    ASSERT_TRUE(kept.waitFor(1));

    // The count is read straight afterwards, without polling, so the listener must be removed
    // before the destructor returns.
    dropped.reset();
    EXPECT_EQ(path->listenerCount(), 1u);
    path->send(satisfied());
    path->send(satisfied({"wlan0/wifi"}));
    // The starting status and the two sends make three values; none may be merged or lost.
    ASSERT_TRUE(kept.waitFor(3));
    EXPECT_EQ(kept.values()[2], satisfied({"wlan0/wifi"}));

    // Streams from another thread, and a path released while its streams are open.
    std::thread([&] { path->send(unsatisfied({"x/other"})); }).join();
    ASSERT_TRUE(kept.waitFor(4));
    auto stream = path->updates();
    // Gives up the test's pointer while streams are still open. The cancel that follows, and the
    // collector's own cleanup at the end of the test, must work without it.
    path.reset();
    stream.cancel();
}
