/*
 * Starts a child with posix_spawn and gathers its end, output and run time into one awaited
 * result. run() has spawn() create the child, then hands it to two workers: one drains the pipes,
 * the other waits for the exit and reaps. Each leaves its share in a Partial under a lock, and the
 * later one fires the Completion that run() awaits. Timeout and cancel kills share a lock with the
 * reap, so they cannot hit a reused process id. The reap also starts the grace time that ends the
 * reading.
 */
#include "Core/Subprocess.hpp"

#include "Core/Completion.hpp"
#include "Core/Numbers.hpp"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace core {

std::string Termination::description() const
{
    return (kind == Kind::exited ? "exit " : "signal ") + Numbers::format(code);
}

namespace {

std::string lossyUtf8(const std::string& bytes)
{
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())).toStdString();
}

} // namespace

std::string SubprocessResult::stdoutString() const
{
    return lossyUtf8(stdout);
}
std::string SubprocessResult::stderrString() const
{
    return lossyUtf8(stderr);
}

std::string SubprocessError::description() const
{
    switch (kind) {
    case Kind::cancelled:
        return "cancelled";
    case Kind::pipeFailed:
    case Kind::spawnFailed:
        break;
    }
    // Takes the system text for the number, so errno 24 reads "pipe failed: Too many open files
    // (errno 24)".
    return std::string(kind == Kind::pipeFailed ? "pipe failed: " : "spawn failed: ")
           + std::generic_category().message(errorNumber) + " (errno " + Numbers::format(errorNumber) + ")";
}

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t readBufferSize = 65'536;
// Longest time readPipes() stays in one poll before it looks at the read deadline again.
constexpr int pollTimeoutMs = 100;

enum class KillReason { timeout, cancelled };

// Stands for "no limit"; compare with it before subtracting, as the waiting loops do.
constexpr Clock::time_point noDeadline = Clock::time_point::max();

struct PipeOutput {
    std::string stdout;
    std::string stderr;
    bool stdoutTruncated = false;
    bool stderrTruncated = false;
};

void closeQuietly(int fd)
{
    if (fd >= 0)
        ::close(fd);
}

// One spawned child, shared by the waiting task and its two workers.
class ChildProcess {
public:
    ChildProcess(pid_t pid, Clock::time_point start, int stdoutFD, int stderrFD, std::int64_t outputLimit)
        : pid(pid)
        , start(start)
        , stdoutFD(stdoutFD)
        , stderrFD(stderrFD)
        , outputLimit(outputLimit)
    {
    }

    const pid_t pid;
    const Clock::time_point start;
    // Both read ends are owned by this object's readPipes(), which closes them when it ends, so it
    // must run exactly once.
    const int stdoutFD;
    const int stderrFD;
    const std::int64_t outputLimit;

    // Kills the group unless the child was reaped (its id may be reused by then). The first
    // reason recorded stays.
    void killUnlessReaped(KillReason reason)
    {
        // Held across the check and the kill, so reap() cannot free the process id between the
        // two.
        std::lock_guard lock(stateMutex_);
        if (reaped_)
            return;
        if (!killReason_)
            killReason_ = reason;
        ::kill(-pid, SIGKILL);
    }

    std::optional<KillReason> killReason() const
    {
        std::lock_guard lock(stateMutex_);
        return killReason_;
    }

    // Drains both pipes in one loop, so a child that fills one while the other is idle never
    // stalls. It ends when both pipes are at end of file, when poll fails, or when the read
    // deadline set by reap() has passed; what was read until then is returned.
    PipeOutput readPipes()
    {
        PipeOutput out;
        std::string* buffers[2] = {&out.stdout, &out.stderr};
        bool* truncated[2] = {&out.stdoutTruncated, &out.stderrTruncated};
        const int fds[2] = {stdoutFD, stderrFD};
        bool open[2] = {true, true};
        std::vector<char> chunk(readBufferSize, 0);

        while (open[0] || open[1]) {
            {
                std::lock_guard lock(stateMutex_);
                // Empty until the child is reaped, so a running child is read for as long as it
                // lives. Afterwards this stops a process outside the group from holding the loop
                // open through an inherited pipe end.
                if (readDeadline_ && Clock::now() >= *readDeadline_)
                    break;
            }
            pollfd entries[2];
            // poll skips negative descriptors and reports no events for them, so a finished pipe
            // keeps its slot without waking the loop.
            for (int i = 0; i < 2; ++i)
                entries[i] = pollfd{open[i] ? fds[i] : -1, POLLIN, 0};
            const int ready = ::poll(entries, 2, pollTimeoutMs);
            if (ready < 0) {
                if (errno == EINTR)
                    continue;
                break;
            }
            if (ready == 0)
                continue;
            for (int i = 0; i < 2; ++i) {
                // Any event leads to a read, including a hang-up without POLLIN: the read then
                // returns the remaining bytes or the 0 that closes this side.
                if (!open[i] || entries[i].revents == 0)
                    continue;
                const ssize_t n = ::read(fds[i], chunk.data(), chunk.size());
                if (n == 0) {
                    open[i] = false;
                } else if (n < 0) {
                    if (errno != EINTR && errno != EAGAIN)
                        open[i] = false;
                } else {
                    // Reading goes on past the output limit and the surplus is dropped; stopping
                    // here would block the child on a full pipe.
                    append(*buffers[i], *truncated[i], chunk.data(), static_cast<std::size_t>(n));
                }
            }
        }
        closeQuietly(stdoutFD);
        closeQuietly(stderrFD);
        return out;
    }

    // Returns once the child has exited (or the kernel watch failed); kills the group at the
    // deadline and then waits on without one. noDeadline means no limit.
    void waitForExit(Clock::time_point deadline)
    {
        // glibc 2.36's <sys/pidfd.h> lacks C linkage for C++, so go through syscall().
        const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
        // Happens, for example, on kernels without pidfd_open; the slower loop keeps the same
        // deadline.
        if (pidfd < 0) {
            pollForExit(deadline);
            return;
        }
        for (;;) {
            int timeoutMs = -1;
            if (deadline != noDeadline) {
                const auto remaining = deadline - Clock::now();
                if (remaining <= Clock::duration::zero()) {
                    // The next round polls without a time limit, because the killed child still
                    // has to be seen exiting before reap() runs.
                    killUnlessReaped(KillReason::timeout);
                    deadline = noDeadline;
                    continue;
                }
                // Rounded up, so the wait never ends just short of the deadline.
                const auto ms = std::chrono::ceil<std::chrono::milliseconds>(remaining).count();
                // poll takes an int, so a wait beyond about 24 days is split: it times out, and
                // the loop works out the remaining time again.
                timeoutMs = static_cast<int>(std::min<std::int64_t>(ms, INT_MAX));
            }
            // A pidfd becomes readable when the process exits, and polling it leaves the child
            // unreaped.
            pollfd entry{pidfd, POLLIN, 0};
            const int r = ::poll(&entry, 1, timeoutMs);
            if (r > 0)
                break;
            // A timeout and an interrupted call both go round again, where the remaining time is
            // recomputed and an expired deadline leads to the kill.
            if (r == 0 || errno == EINTR)
                continue;
            break;
        }
        ::close(pidfd);
    }

    // Collects the exit status in two steps: first it waits without reaping, then it kills the
    // rest of the group and reaps under the lock. Call it after waitForExit(), since it has no
    // deadline of its own.
    Termination reap()
    {
        siginfo_t info{};
        int seen;
        // WNOWAIT leaves the exited child as a zombie, so its process and group ids stay taken
        // until the locked part below. Waiting here, outside the lock, also keeps
        // killUnlessReaped() usable in the meantime.
        while ((seen = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT)) != 0 && errno == EINTR) {
        }
        int status = 0;
        pid_t reapedPid;
        {
            std::lock_guard lock(stateMutex_);
            // The exited leader still holds the group id, so this reaches only what it left behind.
            ::kill(-pid, SIGKILL);
            while ((reapedPid = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
            }
            // From here on killUnlessReaped() does nothing, because the system may give the id to
            // another process.
            reaped_ = true;
            // Gives the reader a last two seconds for output still in the pipes or held open by a
            // process that left the group.
            readDeadline_ = Clock::now() + Subprocess::readGrace;
        }
        if (reapedPid == pid) {
            // In a wait status the low seven bits hold the signal and the next byte the exit
            // status: 0x0009 is signal 9, 0x0300 is exit 3.
            if ((status & 0x7f) != 0)
                return Termination::signaled(status & 0x7f);
            return Termination::exited((status >> 8) & 0xff);
        }
        // Reaped by someone else: the status seen by waitid is all there is.
        if (seen == 0 && info.si_pid == pid) {
            if (info.si_code == CLD_EXITED)
                return Termination::exited(info.si_status);
            return Termination::signaled(info.si_status);
        }
        // Neither call could tell how the child ended, so it is reported as a failure and not as
        // exit 0.
        return Termination::exited(255);
    }

private:
    // Keeps what fits and notes when something was cut. With a limit of 10, 8 bytes held and 5
    // arriving, remaining is 2, so 2 are kept and the output counts as truncated. Output of
    // exactly 10 bytes does not, and a limit of 0 keeps nothing.
    void append(std::string& buffer, bool& truncated, const char* bytes, std::size_t n) const
    {
        const std::int64_t remaining = outputLimit - static_cast<std::int64_t>(buffer.size());
        if (remaining > 0) {
            const std::size_t keep = std::min<std::size_t>(static_cast<std::size_t>(remaining), n);
            const std::size_t needed = buffer.size() + keep;
            // Grow geometrically but never past the limit; a fresh string gets exactly the
            // capacity asked for, where reserve() on the old one may double it.
            if (needed > buffer.capacity()) {
                std::string grown;
                // With 60 bytes in a full buffer of 60, 20 more and a limit of 100, needed is 80,
                // doubling gives 120, and the limit brings it down to 100.
                grown.reserve(std::min<std::size_t>(std::max(needed, buffer.capacity() * 2),
                                                    static_cast<std::size_t>(outputLimit)));
                grown.append(buffer);
                buffer.swap(grown);
            }
            buffer.append(bytes, keep);
        }
        if (remaining < static_cast<std::int64_t>(n))
            truncated = true;
    }

    // Without a pidfd: poll the exit every 10 ms, which also keeps the deadline.
    void pollForExit(Clock::time_point deadline)
    {
        for (;;) {
            // Cleared every round: with WNOHANG, waitid also returns 0 while the child still runs,
            // and only a filled-in si_pid tells an exit apart.
            siginfo_t info{};
            const int r = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT | WNOHANG);
            // An error other than an interruption, such as no such child, would only repeat, so
            // the wait ends and reap() deals with it.
            if (r != 0 && errno != EINTR)
                return;
            if (r == 0 && info.si_pid == pid)
                return;
            if (deadline != noDeadline && Clock::now() >= deadline) {
                killUnlessReaped(KillReason::timeout);
                deadline = noDeadline;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    // Guards the three fields below, which the two workers and the cancel callback share.
    mutable std::mutex stateMutex_;
    std::optional<KillReason> killReason_;
    bool reaped_ = false;
    std::optional<Clock::time_point> readDeadline_;
};

// What the two workers hand in; the second one to finish completes the wait.
struct Partial {
    // Guards the three optionals. Each worker fills its own part and checks for completeness in
    // one locked step, so exactly one of them, the second, gets a result.
    std::mutex mutex;
    std::optional<PipeOutput> output;
    std::optional<Termination> termination;
    std::optional<Clock::time_point> end;
    Completion<SubprocessResult> completion;

    // Called under `mutex`; the caller completes outside it.
    std::optional<SubprocessResult> resultIfComplete(const ChildProcess& child)
    {
        // The reader sets output, the waiter sets termination and end; the first to arrive leaves
        // empty-handed.
        if (!output || !termination || !end)
            return std::nullopt;
        return SubprocessResult{
            .pid = child.pid,
            .termination = *termination,
            .stdout = std::move(output->stdout),
            .stderr = std::move(output->stderr),
            .stdoutTruncated = output->stdoutTruncated,
            .stderrTruncated = output->stderrTruncated,
            .timedOut = child.killReason() == KillReason::timeout,
            .elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(*end - child.start),
        };
    }
};

// A file descriptor at 3 or above, so the dup2 actions onto 0-2 cannot clobber each other.
int aboveStdio(int fd)
{
    // When the parent runs with stdin closed, pipe2 may hand out 0, and the /dev/null open in the
    // child would replace that pipe end.
    if (fd >= 3)
        return fd;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    // Saved because the close may overwrite the errno that makePipe() reads when the duplication
    // failed.
    const int error = errno;
    ::close(fd);
    errno = error;
    return moved;
}

// Fills fds with the read end and the write end, both close-on-exec. On failure no descriptor
// stays open and the errno is returned.
std::expected<void, int> makePipe(int fds[2])
{
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return std::unexpected(errno);
    for (int i = 0; i < 2; ++i) {
        fds[i] = aboveStdio(fds[i]);
        if (fds[i] < 0) {
            const int error = errno;
            // The failed end was already closed by aboveStdio(), so only its partner is left.
            closeQuietly(fds[1 - i]);
            return std::unexpected(error);
        }
    }
    return {};
}

bool hasNul(std::string_view text)
{
    return text.find('\0') != std::string_view::npos;
}

// Text that exec would cut short or that would name a different variable.
bool specIsRepresentable(const SubprocessSpec& spec)
{
    if (hasNul(spec.executable.native()))
        return false;
    if (spec.workingDirectory && hasNul(spec.workingDirectory->native()))
        return false;
    for (const auto& argument : spec.arguments)
        if (hasNul(argument))
            return false;
    for (const auto& [name, value] : spec.environment)
        if (name.empty() || name.find('=') != std::string::npos || hasNul(name) || hasNul(value))
            return false;
    return true;
}

// Turns the spec into a running child in a process group of its own. The parent's write ends are
// closed after the spawn in any case; a copy kept here would hold off end of file in readPipes().
// On success the read ends pass to the ChildProcess, on failure they are closed too.
std::expected<std::shared_ptr<ChildProcess>, SubprocessError> spawn(const SubprocessSpec& spec)
{
    if (!specIsRepresentable(spec))
        return std::unexpected(SubprocessError::spawnFailed(EINVAL));
    int out[2];
    if (auto made = makePipe(out); !made)
        return std::unexpected(SubprocessError::pipeFailed(made.error()));
    int err[2];
    if (auto made = makePipe(err); !made) {
        closeQuietly(out[0]);
        closeQuietly(out[1]);
        return std::unexpected(SubprocessError::pipeFailed(made.error()));
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);

    // The first error skips every later step, including the spawn, but control still reaches the
    // shared clean-up below. These calls return the error number and do not set errno.
    int failure = posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // The copies on 1 and 2 lose the close-on-exec flag, so they survive the exec. The actions run
    // in the order added, so both copies must come before the closefrom that shuts the originals.
    if (!failure)
        failure = posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    if (!failure)
        failure = posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    if (!failure && spec.workingDirectory)
        failure = posix_spawn_file_actions_addchdir_np(&actions, spec.workingDirectory->c_str());
    // Linux has no close-on-exec-by-default flag: close everything else explicitly.
    if (!failure)
        failure = posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    sigset_t emptyMask;
    sigemptyset(&emptyMask);
    sigset_t allSignals;
    sigfillset(&allSignals);
#if defined(__GLIBC__)
    // glibc's sigfillset leaves out its two internal real-time signals, and posix_spawn then sets
    // them to SIG_IGN in the child; name them too so that every signal starts at its default.
    for (const int internal : {__SIGRTMIN, __SIGRTMIN + 1}) {
        // Signal n sits at bit n - 1 of the set. With 64-bit words, signal 32 is word 0, bit 31.
        constexpr int bitsPerWord = 8 * sizeof(allSignals.__val[0]);
        allSignals.__val[(internal - 1) / bitsPerWord] |= 1UL << ((internal - 1) % bitsPerWord);
    }
#endif
    if (!failure)
        failure = posix_spawnattr_setsigmask(&attributes, &emptyMask);
    if (!failure)
        failure = posix_spawnattr_setsigdefault(&attributes, &allSignals);
    // Group 0 makes the child the leader of a new group whose id equals its pid; every kill(-pid)
    // here relies on that.
    if (!failure)
        failure = posix_spawnattr_setpgroup(&attributes, 0);
    // Without these flags posix_spawn ignores the mask, the default signals and the group set
    // above.
    if (!failure)
        failure = posix_spawnattr_setflags(&attributes,
                                           POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    std::vector<std::string> argumentText;
    // All texts must be in place before their pointers are taken: a later reallocation would move
    // the strings and leave argv dangling.
    argumentText.reserve(spec.arguments.size() + 1);
    argumentText.push_back(spec.executable.native());
    argumentText.insert(argumentText.end(), spec.arguments.begin(), spec.arguments.end());
    std::vector<char*> argv;
    for (auto& text : argumentText)
        argv.push_back(text.data());
    argv.push_back(nullptr);

    // std::map keeps the entries sorted by name.
    std::vector<std::string> environmentText;
    for (const auto& [name, value] : spec.environment)
        environmentText.push_back(name + "=" + value);
    // Filled only after environmentText is complete, for the same reason as argv.
    std::vector<char*> envp;
    for (auto& text : environmentText)
        envp.push_back(text.data());
    envp.push_back(nullptr);

    pid_t pid = -1;
    // Taken before the spawn, so both the timeout and the elapsed time include the cost of
    // starting the child.
    const Clock::time_point start = Clock::now();
    if (!failure)
        failure = ::posix_spawn(&pid, spec.executable.c_str(), &actions, &attributes, argv.data(), envp.data());

    ::close(out[1]);
    ::close(err[1]);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);

    if (failure) {
        ::close(out[0]);
        ::close(err[0]);
        return std::unexpected(SubprocessError::spawnFailed(failure));
    }
    return std::make_shared<ChildProcess>(pid, start, out[0], err[0], spec.outputLimit);
}

// Runs `work` on a thread of its own; when no thread can be made, stops the child and runs it here.
template <typename Work>
void startWorker(const std::shared_ptr<ChildProcess>& child, Work work)
{
    // If the thread cannot start, the work blocks the calling thread, so the child is killed first
    // to keep that short. The pid is still valid then, because the worker that reaps is the last
    // to be started.
    try {
        std::thread(work).detach();
    } catch (const std::system_error&) {
        ::kill(-child->pid, SIGKILL);
        work();
    }
}

void startWorkers(const std::shared_ptr<ChildProcess>& child, std::optional<std::chrono::nanoseconds> timeout,
                  const std::shared_ptr<Partial>& partial)
{
    Clock::time_point deadline = noDeadline;
    if (timeout) {
        // A negative timeout counts as zero, which makes the waiter kill the child on its first
        // check.
        const auto span = std::max(*timeout, std::chrono::nanoseconds::zero());
        // A limit beyond the clock's range is no limit.
        if (span < noDeadline - child->start)
            deadline = child->start + std::chrono::duration_cast<Clock::duration>(span);
    }
    // The reader. The lambdas hold shared pointers, so child and partial outlive run() if its task
    // is destroyed early.
    startWorker(child, [child, partial] {
        PipeOutput output = child->readPipes();
        std::optional<SubprocessResult> result;
        {
            std::lock_guard lock(partial->mutex);
            partial->output = std::move(output);
            result = partial->resultIfComplete(*child);
        }
        // Completed after the lock is released, so code resumed by it never runs under the
        // Partial's mutex.
        if (result)
            partial->completion.complete(std::move(*result));
    });
    // The waiter. The exit must be seen before reap(), and reap() must run even after a kill,
    // since it also sets the deadline that frees the reader.
    startWorker(child, [child, partial, deadline] {
        child->waitForExit(deadline);
        const Termination termination = child->reap();
        const auto end = Clock::now();
        std::optional<SubprocessResult> result;
        {
            std::lock_guard lock(partial->mutex);
            partial->termination = termination;
            partial->end = end;
            result = partial->resultIfComplete(*child);
        }
        if (result)
            partial->completion.complete(std::move(*result));
    });
}

} // namespace

namespace Subprocess {

QCoro::Task<SubprocessOutcome> run(SubprocessSpec spec, CancellationToken token)
{
    // A token cancelled beforehand means that nothing is spawned at all.
    if (token.isCancelled())
        co_return std::unexpected(SubprocessError::cancelled());
    auto spawned = spawn(spec);
    if (!spawned)
        co_return std::unexpected(spawned.error());
    const std::shared_ptr<ChildProcess> child = *spawned;
    auto partial = std::make_shared<Partial>();
    const Completion<SubprocessResult> completion = partial->completion;
    startWorkers(child, spec.timeout, partial);

    // The callback shares ownership of the child, so a cancel that comes after the reap still
    // finds a live object and does nothing.
    auto registration = token.onCancel([child] { child->killUnlessReaped(KillReason::cancelled); });
    // Not cancellable itself: a cancelled run still waits for the reap and the drained pipes.
    auto result = co_await completion.wait();
    registration.reset();
    // The first kill reason decides. A cancel after a timeout kill still returns the result with
    // timedOut set, while a cancel that came first discards the output.
    if (child->killReason() == KillReason::cancelled || !result)
        co_return std::unexpected(SubprocessError::cancelled());
    co_return std::move(*result);
}

QCoro::Task<SubprocessOutcome> run(std::string executable, std::vector<std::string> arguments, Environment environment,
                                   std::optional<std::chrono::nanoseconds> timeout, CancellationToken token)
{
    SubprocessSpec spec{
        .executable = std::filesystem::path(std::move(executable)),
        .arguments = std::move(arguments),
        .environment = std::move(environment),
        .workingDirectory = std::nullopt,
        .timeout = timeout,
        .outputLimit = defaultOutputLimit,
    };
    // The task is a local first: GCC 12 destroys a temporary inside co_await twice.
    auto running = run(std::move(spec), std::move(token));
    auto result = co_await std::move(running);
    co_return result;
}

SubprocessRunner defaultRunner()
{
    return [](SubprocessSpec spec, CancellationToken token) -> QCoro::Task<SubprocessOutcome> {
        return run(std::move(spec), std::move(token));
    };
}

} // namespace Subprocess
} // namespace core
