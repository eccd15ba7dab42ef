// The system's host-name lookup (getaddrinfo) behind HostResolving.
//
// Each lookup runs on a worker thread of a pool kept for lookups, so the caller's thread never
// blocks; the task resumes on the caller's thread. A lookup that takes longer than the time limit
// (5 seconds) fails with unresolvable; the worker finishes in the background and its answer is
// dropped. Failures and empty answers are unresolvable; repeated addresses are removed.
#pragma once

#include <chrono>
#include <functional>

#include "Catalog/HostResolving.hpp"

namespace catalog {

class SystemHostResolver final : public HostResolving {
public:
    using Result = std::expected<std::vector<IPAddress>, CanonicalError>;
    using Lookup = std::function<Result(const std::string& host)>;

    static constexpr std::chrono::milliseconds defaultTimeLimit{5000};

    SystemHostResolver();
    // For tests: another blocking lookup in place of getaddrinfo, and another time limit.
    SystemHostResolver(Lookup lookup, std::chrono::milliseconds timeLimit);

    QCoro::Task<Result> addresses(std::string host) override;
    // Looks up "localhost" on a worker: the system resolver reads its configuration and loads its
    // modules at the first lookup of a process, and the pool starts a worker.
    void prepare() override;

    // The blocking getaddrinfo lookup itself (any family, stream sockets, no flags).
    static Result lookUp(const std::string& host);

private:
    Lookup lookup_;
    std::chrono::milliseconds timeLimit_;
};

} // namespace catalog
