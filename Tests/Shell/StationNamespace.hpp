// A private network namespace for whole-player runs: loopback only, a default route over it (so the
// network path reads satisfied), and a hosts file that gives the test station a public address, so
// the radio host check passes and nothing leaves the machine. The outer test runs this test binary
// again inside it with one filter. Needs root.
#pragma once

#include <QString>
#include <QStringList>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace testsupport::StationNamespace {

inline const std::string stationHost = "radio.quillbox-e2e.net";
inline const std::string stationURL = "http://" + stationHost + "/live";
// Any public address: the radio host check refuses private ones, and nothing can reach it from here.
inline const std::string stationAddress = "93.184.215.14";

// Why this run cannot make one (not root, a missing tool, no built vardle, a refused unshare), or none.
std::optional<std::string> refusal(const std::vector<std::string>& tools);

// A 16-bit stereo WAV of a 440 Hz sine at 44.1 kHz, for the station to serve; long enough that it
// does not end during a test.
std::string sineWav(int seconds);

// A feed of one genre holding the one radio station.
std::string feed(const std::string& genre);

// Runs a program with its output merged; its exit code, or -1 when it did not end within the limit.
int run(const QString& program, const QStringList& arguments, std::string& output, int limitMs = 10000);

// Inside: loopback up with the default route, this namespace's own sysfs (which must show "lo"
// alone), and hosts and resolv.conf files in `scratch` bound over /etc; the name server is
// `nameServer` (nothing listens on the default, so lookups past the hosts file fail at once).
// "" or what failed.
std::string enter(const std::filesystem::path& scratch, const std::string& nameServer = "127.0.0.1");

// Inside, after enter() with its address: a name server that takes every query and never answers,
// so that each lookup of a name outside the hosts file waits out the resolver's whole timeout, as
// on a network whose DNS server is gone.
class SilentNameServer {
public:
    static inline const std::string address = "127.0.0.53";

    SilentNameServer();
    ~SilentNameServer();
    SilentNameServer(const SilentNameServer&) = delete;
    SilentNameServer& operator=(const SilentNameServer&) = delete;

    // "" once it listens, else why not.
    const std::string& error() const { return error_; }
    // The queries received so far.
    int queries();

private:
    int socket_ = -1;
    int queries_ = 0;
    std::string error_;
};

// Outside: this binary again under `unshare --net --mount` with `variable`=1 and only `filter`.
// Passed when the one inner test ran there and passed (a skip inside fails); the inner output, and
// why not when it did not pass.
struct InsideRun {
    bool passed = false;
    std::string details;
};
InsideRun runInside(const char* variable, const QString& filter);

} // namespace testsupport::StationNamespace
