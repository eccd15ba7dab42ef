/*
 * Checks the step that decides whether a radio URL's host may be contacted, and the resolver that
 * finds its addresses. RadioHostCheck::check applies the URL policy first, then asks a
 * HostResolving for the host's addresses, and refuses the URL if one of them is not public. The
 * check is tested with FakeResolver, which gives a fixed answer. SystemHostResolver is tested with
 * numeric hosts or with a lookup function passed in, and testsupport::run drives each coroutine to
 * its result.
 */
#include "Catalog/RadioHostCheck.hpp"
#include "Catalog/SystemHostResolver.hpp"

#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <QThread>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

using namespace catalog;

namespace {

// Answers from a fixed list (or fails) and records the hosts it was asked for.
class FakeResolver : public HostResolving {
public:
    explicit FakeResolver(std::expected<std::vector<IPAddress>, CanonicalError> answer, bool throws = false)
        : answer_(std::move(answer))
        , throws_(throws)
    {
    }

    QCoro::Task<std::expected<std::vector<IPAddress>, CanonicalError>> addresses(std::string host) override
    {
        // Recorded before the throw, so that the row with a throwing resolver can also show that
        // the host was asked for.
        asked.push_back(host);
        if (throws_)
            throw std::runtime_error("resolver broke");
        auto answer = answer_; // co_return would move from the member
        co_return answer;
    }

    std::vector<std::string> asked;

private:
    std::expected<std::vector<IPAddress>, CanonicalError> answer_;
    bool throws_;
};

// The result is used without a check, so the text must be a valid address literal.
IPAddress ip(const char* text)
{
    return *IPAddress::fromString(text);
}

// The "! " in front marks a refusal, which lets one column of expected text hold both URLs and
// errors.
std::string show(const std::expected<core::URLParts, CanonicalError>& result)
{
    return result ? result->text() : "! " + result.error().description();
}

} // namespace

TEST(RadioHostCheck, ValidatesAddressLists)
{
    EXPECT_EQ(RadioHostCheck::validate({}).error(), CanonicalError::unresolvable());
    EXPECT_TRUE(RadioHostCheck::validate({ip("8.8.8.8"), ip("2001:4860:4860::8888")}));
    // One bad address refuses the whole list, even with a public one before it. The error names
    // the first bad one in list order, here fe80::1 and not 10.0.0.1.
    EXPECT_EQ(RadioHostCheck::validate({ip("8.8.8.8"), ip("fe80::1"), ip("10.0.0.1")}).error(),
              CanonicalError::nonPublicAddress("fe80::1"));
}

TEST(RadioHostCheck, ChecksPolicyThenAddresses)
{
    using Answer = std::expected<std::vector<IPAddress>, CanonicalError>;
    struct Row {
        const char* url;
        Answer answer;
        bool throws;
        std::string expected;
    };
    const Row rows[] = {
        {"HTTPS://Stream.Example.net:443/live", Answer({ip("8.8.8.8"), ip("2606:4700::1111")}), false,
         "https://stream.example.net/live"},
        {"https://stream.example.net/live", Answer({ip("8.8.8.8"), ip("192.168.1.2")}), false,
         "! host resolves to non-public address 192.168.1.2"},
        {"https://stream.example.net/live", Answer({ip("::ffff:127.0.0.1")}), false,
         "! host resolves to non-public address ::ffff:127.0.0.1"},
        {"https://stream.example.net/live", Answer(std::vector<IPAddress>{}), false, "! host did not resolve"},
        {"https://stream.example.net/live", std::unexpected(CanonicalError::malformedURL()), false,
         "! host did not resolve"},
        {"https://stream.example.net/live", Answer({ip("8.8.8.8")}), true, "! host did not resolve"},
        {"https://localhost/live", Answer({ip("8.8.8.8")}), false, "! forbidden host 'localhost'"},
    };
    for (const Row& row : rows) {
        FakeResolver resolver(row.answer, row.throws);
        EXPECT_EQ(show(testsupport::run(RadioHostCheck::check(row.url, resolver))), row.expected) << row.url;
        // The policy refuses localhost before a lookup, so the resolver must not have been asked.
        // For the other rows it is asked exactly once, with the normalised host:
        // "Stream.Example.net:443" arrives as "stream.example.net".
        if (std::string(row.url).find("localhost") != std::string::npos)
            EXPECT_TRUE(resolver.asked.empty());
        else
            EXPECT_EQ(resolver.asked, std::vector<std::string>{"stream.example.net"});
    }
}

TEST(SystemHostResolver, ResolvesNumericHostsOffTheCallingThread)
{
    SystemHostResolver resolver;
    auto v4 = testsupport::run(resolver.addresses("127.0.0.1"));
    ASSERT_TRUE(v4);
    EXPECT_EQ(*v4, std::vector<IPAddress>{IPAddress::v4(0x7F000001)});
    auto v6 = testsupport::run(resolver.addresses("::1"));
    ASSERT_TRUE(v6);
    EXPECT_EQ(*v6, std::vector<IPAddress>{IPAddress::v6(0, 1)});
    EXPECT_EQ(testsupport::run(resolver.addresses("")).error(), CanonicalError::unresolvable());
    EXPECT_EQ(testsupport::run(resolver.addresses(std::string("127.0.0.1\0x", 11))).error(),
              CanonicalError::unresolvable());

    QThread* caller = QThread::currentThread();
    // Atomic because the worker thread writes it and this thread reads it.
    std::atomic<QThread*> worker{nullptr};
    // Wraps the real lookup just to note which thread runs it.
    SystemHostResolver probe(
        [&](const std::string& host) {
            worker = QThread::currentThread();
            return SystemHostResolver::lookUp(host);
        },
        SystemHostResolver::defaultTimeLimit);
    ASSERT_TRUE(testsupport::run(probe.addresses("127.0.0.1")));
    // A null pointer would also differ from caller, so this first shows that the lookup ran at
    // all.
    EXPECT_NE(worker.load(), nullptr);
    EXPECT_NE(worker.load(), caller);
}

TEST(SystemHostResolver, GivesUpAfterItsTimeLimit)
{
    // These are declared outside the block below because the worker still uses them after the
    // resolver has been destroyed.
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    std::atomic<bool> finished{false};
    {
        SystemHostResolver resolver(
            [&](const std::string&) -> SystemHostResolver::Result {
                {
                    std::unique_lock lock(mutex);
                    // The condition is checked under the lock before each sleep, so neither a
                    // spurious wake-up nor a notify sent early can upset the wait.
                    released.wait(lock, [&] { return release; });
                }
                finished = true; // the last touch of this test's locals
                return std::vector<IPAddress>{IPAddress::v4(0x08080808)};
            },
            std::chrono::milliseconds(50));
        // The lookup is released only after this block: an answer at all is the time limit's.
        auto result = testsupport::run(resolver.addresses("stuck.example.net"));
        EXPECT_EQ(result.error(), CanonicalError::unresolvable());
    }
    // The stuck worker finishes later on its own; its answer is dropped.
    {
        std::lock_guard lock(mutex);
        // Set under the mutex, so that the worker cannot miss the change between checking the flag
        // and going to sleep.
        release = true;
    }
    released.notify_all();
    // The test must not return before the worker is done with the mutex, the condition variable
    // and the flags, as they live on this stack frame.
    EXPECT_TRUE(testsupport::spinUntil([&] { return finished.load(); }));
}

TEST(SystemHostResolver, ChecksAURLEndToEndWithoutTheNetwork)
{
    // A numeric host never reaches the resolver (the policy refuses IP literals), so a check of a
    // real name is shown with a resolver that answers like the system for a public host.
    SystemHostResolver resolver(
        [](const std::string&) -> SystemHostResolver::Result {
            return std::vector<IPAddress>{IPAddress::v4(0x5DB8D822)};
        },
        SystemHostResolver::defaultTimeLimit);
    // The URL comes back unchanged: port 8000 is not the default for http and so stays in the
    // text.
    EXPECT_EQ(show(testsupport::run(RadioHostCheck::check("http://stream.example.net:8000/a", resolver))),
              "http://stream.example.net:8000/a");
}
