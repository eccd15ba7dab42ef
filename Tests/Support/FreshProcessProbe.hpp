// Runs tests of this same binary in a fresh process, for what a process-wide first use (a
// library opened once, a static made once) would hide when other tests ran before:
//   expectFreshProcessPasses("AppContextLibMPVProbe.*", {{"VARDLE_TEST_X", "1"}});
// The probe tests skip themselves unless their variable is set. Exactly one test must pass.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

namespace testsupport {

inline void expectFreshProcessPasses(const std::string& filter,
                                     const std::vector<std::pair<std::string, std::string>>& variables)
{
    QProcess probe;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const auto& [name, value] : variables)
        environment.insert(QString::fromStdString(name), QString::fromStdString(value));
    probe.setProcessEnvironment(environment);
    probe.setProcessChannelMode(QProcess::MergedChannels);
    probe.start(QString::fromStdString(std::filesystem::read_symlink("/proc/self/exe").string()),
                {QString::fromStdString("--gtest_filter=" + filter)});
    ASSERT_TRUE(probe.waitForFinished(60'000));
    const std::string output = probe.readAll().toStdString();
    EXPECT_EQ(probe.exitCode(), 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test."), std::string::npos) << output;
}

} // namespace testsupport
