/*
 * Checks how the heap is set up to use huge pages, first through the functions that decide and
 * then in a real process. The decision tests pass strings straight to tunablesWith and
 * kernelOffers. The last test starts the probe program with a chosen environment, parses its "name
 * value" lines into a Probe, and compares them with what the running kernel allows.
 */
#include "Core/HugePageHeap.hpp"

#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>

using namespace core;

namespace {

struct Probe {
    int starts = 0;
    // Holds the last value printed under each name; repeated "start" lines are counted in starts
    // instead.
    std::map<std::string, std::string> lines;
};

// Runs the probe, which sets its heap up as the player does, with `tunables` (none: unset) and
// `preload` (none: unset) in its environment.
Probe runProbe(std::optional<QString> tunables, std::optional<QString> preload = std::nullopt)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Clears what the test run itself may have inherited, so that an unset argument really means
    // unset in the probe.
    environment.remove("GLIBC_TUNABLES");
    environment.remove("VARDLE_HEAP_RERUN");
    environment.remove("LD_PRELOAD");
    if (tunables)
        environment.insert("GLIBC_TUNABLES", *tunables);
    if (preload)
        environment.insert("LD_PRELOAD", *preload);
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(VARDLE_HEAP_PROBE, {});
    Probe probe;
    // A probe that fails to start, takes over 30 seconds or exits with an error yields no starts
    // and no lines, which fails the caller's comparison of starts.
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        return probe;
    for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
        const auto space = line.indexOf(' ');
        // Skips the empty piece that split leaves after the final newline. "start" still passes,
        // since it is printed with a space and an empty value.
        if (space < 0)
            continue;
        const std::string name = line.left(space).toStdString();
        probe.starts += name == "start";
        probe.lines[name] = line.mid(space + 1).toStdString();
    }
    return probe;
}

bool kernelOffersHugePages()
{
    // If the file cannot be opened the text is empty, which kernelOffers takes as no, so the probe
    // is then expected to run once.
    std::ifstream file("/sys/kernel/mm/transparent_hugepage/enabled");
    return HugePageHeap::kernelOffers(std::string(std::istreambuf_iterator<char>(file), {}));
}

} // namespace

TEST(HugePageHeap, TunablesGainTheHeapsUnlessTheyAlreadySayHowItTakesHugePages)
{
    // An expected nullopt means there is nothing to change. The name must match whole: hugetlbfoo
    // does not count as the setting, while a bare hugetlb without a value does.
    const struct {
        std::optional<std::string_view> current;
        std::optional<std::string> expected;
    } cases[] = {
        {std::nullopt, "glibc.malloc.hugetlb=1"},
        {"", "glibc.malloc.hugetlb=1"},
        {"glibc.malloc.check=3", "glibc.malloc.check=3:glibc.malloc.hugetlb=1"},
        {"glibc.malloc.hugetlbfoo=1", "glibc.malloc.hugetlbfoo=1:glibc.malloc.hugetlb=1"},
        {"glibc.malloc.hugetlb=0", std::nullopt},
        {"glibc.malloc.check=3:glibc.malloc.hugetlb=2", std::nullopt},
        {"glibc.malloc.hugetlb", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.current ? std::string(*c.current) : "<unset>");
        EXPECT_EQ(HugePageHeap::tunablesWith(c.current), c.expected);
    }
}

TEST(HugePageHeap, TheKernelOffersHugePagesAlwaysOrOnRequest)
{
    // The kernel lists all its modes and puts the active one in brackets, so finding the word
    // "always" is not enough.
    EXPECT_TRUE(HugePageHeap::kernelOffers("[always] madvise never\n"));
    EXPECT_TRUE(HugePageHeap::kernelOffers("always [madvise] never\n"));
    EXPECT_FALSE(HugePageHeap::kernelOffers("always madvise [never]\n"));
    EXPECT_FALSE(HugePageHeap::kernelOffers(""));
}

TEST(HugePageHeap, TheProgramRunsAgainOnceAndGivesBackTheEnvironmentItWasGiven)
{
    // Whether a rerun is expected depends on the machine, so the first two cases take it from the
    // kernel's current mode.
    const bool offers = kernelOffersHugePages();
    const struct {
        const char* name;
        std::optional<QString> tunables;
        std::optional<QString> preload;
        bool runsAgain;
    } cases[] = {
        {"no tunables", std::nullopt, std::nullopt, offers},
        {"other tunables", QString("glibc.malloc.check=0"), std::nullopt, offers},
        {"the user's own choice", QString("glibc.malloc.hugetlb=0"), std::nullopt, false},
        // An exec would shed the tool that follows the process; the preload itself is missing here.
        {"under valgrind", std::nullopt, QString("/nonexistent/vgpreload_core-amd64-linux.so"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Probe probe = runProbe(c.tunables, c.preload);
        // The probe prints "start" before adopt, so a rerun adds a second one.
        EXPECT_EQ(probe.starts, c.runsAgain ? 2 : 1);
        // Even after a rerun the added setting must be gone from the environment:
        // "glibc.malloc.check=0" has to come back exactly so, and an unset variable as "<unset>".
        EXPECT_EQ(probe.lines.at("tunables"), c.tunables ? c.tunables->toStdString() : "<unset>");
        EXPECT_EQ(probe.lines.at("rerun"), "<unset>");
        // Run again by its own path, it keeps its name (ps and pgrep find it by it).
        EXPECT_EQ(probe.lines.at("name"), "CoreHeapProbe");
        // The tunable holds in the image run again: its blocks may take huge pages.
        if (c.runsAgain) {
            EXPECT_EQ(probe.lines.at("eligible"), "1");
        }
    }
}
