/*
 * Turns a host name into its IP addresses with the blocking getaddrinfo, run on a separate thread
 * pool and awaited from a coroutine. The coroutine waits for the worker or the time limit,
 * whichever comes first, and reports a lookup that failed, threw or ran late as the same error.
 * The lookup function is replaceable, and both it and the host are copied into the worker.
 */
#include "Catalog/SystemHostResolver.hpp"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <mutex>
#include <span>

#include <QFutureWatcher>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorosignal.h>

namespace catalog {

namespace {

// Never destroyed: a lookup stuck in the system resolver must not hold up the exit of the process.
QThreadPool* lookupPool()
{
    // At most sixteen lookups run at once. Further ones queue, and their time limit already runs
    // while they wait.
    static QThreadPool* pool = [] {
        auto* created = new QThreadPool;
        created->setMaxThreadCount(16);
        return created;
    }();
    return pool;
}

} // namespace

SystemHostResolver::SystemHostResolver()
    : SystemHostResolver(&SystemHostResolver::lookUp, defaultTimeLimit)
{
}

SystemHostResolver::SystemHostResolver(Lookup lookup, std::chrono::milliseconds timeLimit)
    : lookup_(std::move(lookup))
    , timeLimit_(timeLimit)
{
}

SystemHostResolver::Result SystemHostResolver::lookUp(const std::string& host)
{
    // c_str() would end at an embedded zero byte, so "a", zero, "b" would be looked up as "a".
    if (host.empty() || host.find('\0') != std::string::npos)
        return std::unexpected(CanonicalError::unresolvable());
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Asking for one socket type keeps the system from listing an address once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0 || list == nullptr) {
        if (list)
            freeaddrinfo(list);
        return std::unexpected(CanonicalError::unresolvable());
    }
    std::vector<IPAddress> addresses;
    for (const addrinfo* entry = list; entry; entry = entry->ai_next) {
        std::optional<IPAddress> address;
        if (entry->ai_family == AF_INET && entry->ai_addr) {
            const auto* in = reinterpret_cast<const sockaddr_in*>(entry->ai_addr);
            address = IPAddress::fromBytes(std::span(reinterpret_cast<const std::uint8_t*>(&in->sin_addr), 4));
        } else if (entry->ai_family == AF_INET6 && entry->ai_addr) {
            const auto* in6 = reinterpret_cast<const sockaddr_in6*>(entry->ai_addr);
            address = IPAddress::fromBytes(std::span(reinterpret_cast<const std::uint8_t*>(&in6->sin6_addr), 16));
        }
        // Keeps the first of equal addresses and with it the system's order.
        if (address && std::find(addresses.begin(), addresses.end(), *address) == addresses.end())
            addresses.push_back(*address);
    }
    freeaddrinfo(list);
    return addresses;
}

void SystemHostResolver::prepare()
{
    // Once a process: later lookups find it all in place.
    static std::once_flag once;
    std::call_once(once, [] { lookupPool()->start([] { (void)lookUp("localhost"); }); });
}

QCoro::Task<SystemHostResolver::Result> SystemHostResolver::addresses(std::string host)
{
    // Copied so that the worker needs nothing of this object once it has started.
    Lookup lookup = lookup_;
    QFuture<Result> future = QtConcurrent::run(lookupPool(), [lookup, host]() -> Result {
        // A replaced lookup may throw; caught here, the exception becomes an ordinary failed
        // result instead of coming out of future.result().
        try {
            return lookup(host);
        } catch (...) {
            return std::unexpected(CanonicalError::unresolvable());
        }
    });
    QFutureWatcher<Result> watcher;
    // The wait is set up before the future is handed to the watcher, so a lookup that ends at once
    // is still noticed.
    auto finished = qCoro(&watcher, &QFutureWatcherBase::finished, timeLimit_);
    watcher.setFuture(future);
    if (!(co_await std::move(finished)))
        co_return std::unexpected(CanonicalError::unresolvable());
    co_return future.result();
}

} // namespace catalog
