/*
 * Runs a test on an isolated network by starting the same test binary again in new network and
 * mount namespaces. Outside, refusal() tells whether that can work, and runInside() starts the
 * inner run and judges it by its exit and its JSON report. Inside, enter() comes first, because
 * the name server and all lookups depend on its interface, route and bind mounts. feed() and
 * sineWav() supply the data for the station.
 */
#include "StationNamespace.hpp"

#include "Support/Bus/PrivateBus.hpp"
#include "Support/TempDir.hpp"
#include "Support/TestFiles.hpp"
#include "VardleProcess.hpp"

#include <QProcess>
#include <QProcessEnvironment>

#include <nlohmann/json.hpp>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>

namespace fs = std::filesystem;

namespace testsupport::StationNamespace {

std::optional<std::string> refusal(const std::vector<std::string>& tools)
{
    if (::geteuid() != 0)
        return "a private network namespace needs root (unshare --net --mount)";
    for (const std::string& tool : tools)
        if (!PrivateBus::has(QString::fromStdString(tool)))
            return tool + " is not installed (make setup installs it)";
    if (!VardleProcess::built())
        return std::string("vardle is not built in ") + VARDLE_BINARY_DIR;
    // Root in a container may still lack the right to make namespaces.
    std::string refused;
    // Tries it for real: unshare makes both namespaces, runs `true` in them and ends. If it cannot
    // start or does not end in time, run() stores no output and the text after the colon stays
    // empty.
    if (run("unshare", {"--net", "--mount", "true"}, refused) != 0)
        return "this root may not make namespaces: " + refused;
    return std::nullopt;
}

std::string feed(const std::string& genre)
{
    // nlohmann turns a braced list of pairs led by strings into an object and other lists into
    // arrays. The extra braces around the genre and the stream therefore make arrays of one
    // object, and changing their depth changes the shape of the document.
    const nlohmann::json document = {
        {"schema", 1},
        {"revision", 1},
        {"generatedAt", "2025-11-20T09:00:00Z"},
        {"expiresAt", nullptr},
        {"catalog",
         {{"genres", {{{"id", genre}, {"name", "End to End"}, {"order", 10}}}},
          {"streams",
           {{{"id", "radio:e2e-station"},
             {"source", "radio"},
             {"ref", stationURL},
             {"title", "End to End Station"},
             {"creator", "Quillbox Tests"},
             {"homepage", "https://" + stationHost + "/"},
             {"genres", {genre}}}}}}},
        {"engine",
         {{"minAppVersion", "0.1.0"},
          {"block", nlohmann::json::array()},
          {"sources", {{"youtube", true}, {"soundcloud", true}, {"mixcloud", true}, {"radio", true}}},
          {"nightlyEscalation", true},
          {"fastStartRank", {"radio", "soundcloud", "mixcloud", "youtube"}},
          {"canary", nlohmann::json::array()}}}};
    return document.dump(2);
}

std::string sineWav(int seconds)
{
    constexpr std::uint32_t rate = 44100;
    constexpr std::uint16_t channels = 2;
    const std::uint32_t frames = rate * static_cast<std::uint32_t>(seconds);
    // Two bytes a sample, so a second takes 44100 * 2 * 2 = 176400 bytes. The count has 32 bits,
    // which limits the length to about 24,300 seconds; `seconds` must not be negative either.
    const std::uint32_t dataBytes = frames * channels * 2;
    std::string wav;
    // Writes the lowest byte first, as WAV wants, whatever the machine's own byte order.
    const auto put = [&wav](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            wav.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
    };
    wav += "RIFF";
    // The RIFF size leaves out its own first 8 bytes: a 44-byte header gives 36, plus the samples.
    put(36 + dataBytes, 4);
    wav += "WAVEfmt ";
    put(16, 4);
    put(1, 2); // PCM
    put(channels, 2);
    put(rate, 4);
    put(rate * channels * 2, 4);
    put(channels * 2, 2);
    put(16, 2);
    wav += "data";
    put(dataBytes, 4);
    for (std::uint32_t frame = 0; frame < frames; ++frame) {
        // The phase is worked out from the frame number instead of being summed up, so rounding
        // errors do not build up over a long file.
        const double phase = 2.0 * std::numbers::pi * 440.0 * frame / rate;
        const auto sample = static_cast<std::int16_t>(std::lround(0.3 * 32767.0 * std::sin(phase)));
        // Both channels get the same sample. The cast keeps the two's complement bits, so -1 is
        // written as ff ff.
        for (int c = 0; c < channels; ++c)
            put(static_cast<std::uint16_t>(sample), 2);
    }
    return wav;
}

int run(const QString& program, const QStringList& arguments, std::string& output, int limitMs)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // Returning here destroys the QProcess, which kills a child that is still running. `output` is
    // left as the caller passed it.
    if (!process.waitForStarted(30000) || !process.waitForFinished(limitMs))
        return -1;
    output = process.readAll().toStdString();
    // The exit code means nothing after a crash, so a crash also gives -1.
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

std::string enter(const fs::path& scratch, const std::string& nameServer)
{
    std::string said;
    // In a new network namespace lo exists but is down, and the route below cannot be added until
    // it is up.
    if (run("ip", {"link", "set", "lo", "up"}, said) != 0)
        return "ip link set lo up: " + said;
    if (run("ip", {"route", "add", "default", "dev", "lo"}, said) != 0)
        return "ip route add default dev lo: " + said;
    // A sysfs of this namespace shows its own interfaces (the inherited one shows the host's).
    if (::mount("sysfs", "/sys", "sysfs", 0, nullptr) != 0)
        return std::string("mount sysfs: ") + std::strerror(errno);
    std::vector<std::string> interfaces;
    for (const auto& entry : fs::directory_iterator("/sys/class/net"))
        interfaces.push_back(entry.path().filename().string());
    // The comparison is exact: a further interface would mean a way out of the namespace, so setup
    // stops before /etc is covered.
    if (interfaces != std::vector<std::string>{"lo"})
        return "interfaces besides lo in the namespace";
    writeFile(scratch / "hosts", "127.0.0.1 localhost\n::1 localhost\n" + stationAddress + " " + stationHost + "\n");
    writeFile(scratch / "resolv.conf", "nameserver " + nameServer + "\n");
    for (const char* name : {"hosts", "resolv.conf"}) {
        const fs::path target = fs::path("/etc") / name;
        // The bind mounts cover the files without writing to them. runInside() asks for private
        // propagation, which keeps these mounts from reaching the host.
        if (::mount((scratch / name).c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0)
            return "bind " + target.string() + ": " + std::strerror(errno);
    }
    return {};
}

SilentNameServer::SilentNameServer()
{
    // Non-blocking, so that queries() can empty the socket without waiting for more.
    socket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (socket_ < 0) {
        error_ = std::string("socket: ") + std::strerror(errno);
        return;
    }
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(53);
    ::inet_pton(AF_INET, address.c_str(), &where.sin_addr);
    if (::bind(socket_, reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0)
        error_ = "bind " + address + ":53: " + std::strerror(errno);
}

SilentNameServer::~SilentNameServer()
{
    if (socket_ >= 0)
        ::close(socket_);
}

int SilentNameServer::queries()
{
    char datagram[4096];
    // Queries wait in the socket's buffer until this is called. An empty datagram counts too, as
    // recv() then returns 0; -1 means that nothing is left.
    while (socket_ >= 0 && ::recv(socket_, datagram, sizeof datagram, 0) >= 0)
        ++queries_;
    return queries_;
}

InsideRun runInside(const char* variable, const QString& filter)
{
    TempDir temp;
    const fs::path report = temp / "inside.json";
    auto env = QProcessEnvironment::systemEnvironment();
    // Tells the test that it is now the inner run.
    env.insert(variable, "1");
    QProcess inside;
    inside.setProcessEnvironment(env);
    inside.setProcessChannelMode(QProcess::MergedChannels);
    // The link is resolved here, in the test binary's own process; left as a path for unshare to
    // open, it would name unshare itself.
    inside.start("unshare",
                 {"--net", "--mount", "--propagation", "private",
                  QString::fromStdString(fs::read_symlink("/proc/self/exe").string()), "--gtest_filter=" + filter,
                  QString::fromStdString("--gtest_output=json:" + report.string())});
    if (!inside.waitForStarted(30000))
        return {false, "unshare did not start: " + inside.errorString().toStdString()};
    const bool finished = inside.waitForFinished(240000);
    // Stopped before the output is read, so that the report of a hang includes what was printed
    // until then.
    if (!finished)
        stopProcess(inside);
    const std::string output = inside.readAll().toStdString();
    if (!finished)
        return {false, "the test inside the namespace did not finish:\n" + output};

    // It ran there and passed, rather than skipped.
    const auto parsed = nlohmann::json::parse(readFile(report), nullptr, false);
    // A filter that matches no test, or more than one, gives another count and is not accepted. An
    // unreadable report is not an object, which ends the check before its members are asked for.
    const bool reported = parsed.is_object() && parsed.value("tests", 0) == 1 && parsed.contains("testsuites");
    const nlohmann::json ran = reported ? parsed["testsuites"][0]["testsuite"][0] : nlohmann::json::object();
    // A skipped test also exits with 0 and has no failures, so only the result text tells it from
    // one that ran: gtest writes COMPLETED for the latter.
    const bool passed = inside.exitStatus() == QProcess::NormalExit && inside.exitCode() == 0
                        && parsed.value("failures", -1) == 0 && !ran.contains("failures")
                        && ran.value("result", "") == "COMPLETED";
    if (passed)
        return {true, output};
    return {false, "exit code " + std::to_string(inside.exitCode()) + ", report "
                       + (reported ? ran.dump() : std::string("missing")) + "\n" + output};
}

} // namespace testsupport::StationNamespace
