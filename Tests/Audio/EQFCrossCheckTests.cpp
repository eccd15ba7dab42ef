// Cross-check of the .eqf reader and writer against a second implementation, the npm
// package winamp-eqf, when make setup could install it.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include <gtest/gtest.h>

#include "Audio/EQF.hpp"
#include "Audio/EQPresets.hpp"
#include "Support/TempDir.hpp"

using audio::EQPreset;
namespace EQF = audio::EQF;

namespace {

// The package's JSON keys in the order of EQPreset's bands, so one index addresses the same band
// on both sides.
const char* const bandKeys[] = {"hz60",   "hz170",  "hz310",   "hz600",   "hz1000",
                                "hz3000", "hz6000", "hz12000", "hz14000", "hz16000"};

struct ProcessRun {
    bool finished = false;
    int exitCode = -1;
    std::string output;
};

ProcessRun run(const QString& program, const QStringList& arguments, const std::filesystem::path& directory,
               int timeoutMs)
{
    QProcess process;
    process.setWorkingDirectory(QString::fromStdString(directory.string()));
    // Node writes its errors to stderr; merged into the output, they appear in the message of a
    // failed check.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    ProcessRun result;
    // False on a timeout and also when the program could not be started. The exit code means
    // something only when this is true, so callers test both.
    result.finished = process.waitForFinished(timeoutMs);
    if (!result.finished)
        process.kill();
    result.exitCode = process.exitCode();
    result.output = process.readAll().toStdString();
    return result;
}

void writeFile(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Run by node as eqf.js with a mode, an input file and an output file. The buffer is sliced to its
// own range because a Node Buffer can be a view into a larger ArrayBuffer, and the parser would
// otherwise see bytes that do not belong to the file.
constexpr const char* script = R"JS(
const {parser, creator} = require('winamp-eqf');
const fs = require('fs');
const [mode, input, output] = process.argv.slice(2);
if (mode === 'parse') {
    const b = fs.readFileSync(input);
    const parsed = parser(b.buffer.slice(b.byteOffset, b.byteOffset + b.byteLength));
    // Names as char codes: the package reads name bytes as signed 8-bit values.
    for (const p of parsed.presets) p.codes = Array.from(p.name, c => c.charCodeAt(0) & 0xFF);
    fs.writeFileSync(output, JSON.stringify(parsed));
} else {
    fs.writeFileSync(output, Buffer.from(creator(JSON.parse(fs.readFileSync(input, 'utf8')))));
}
)JS";

// Exchanges presets with the package in both directions. The tests share one directory, and the
// file names in it are fixed, so each exchange overwrites the one before.
class WinampEqfCrossCheck : public ::testing::Test {
protected:
    // One install for the whole suite.
    static void SetUpTestSuite()
    {
        dir_ = new testsupport::TempDir();
        node_ = QStandardPaths::findExecutable("node");
        // make setup installs the package; tests never reach the registry themselves.
        const std::filesystem::path modules = std::filesystem::path(VARDLE_SOURCE_DIR) / ".deps/npm/node_modules";
        if (node_.isEmpty() || !std::filesystem::exists(modules / "winamp-eqf")) {
            // Kept as text instead of skipping here, so that SetUp can skip each test with the
            // reason. The early return leaves the directory without a script, which no skipped
            // test asks for.
            skipReason_ = "node or winamp-eqf (installed by make setup) is missing";
            return;
        }
        // Node looks for required packages in a node_modules directory beside the script, so a
        // link there is enough and nothing is copied.
        std::filesystem::create_directory_symlink(modules, dir_->path() / "node_modules");
        writeFile(dir_->path() / "eqf.js", script);
    }

    static void TearDownTestSuite()
    {
        // Held by pointer so that the directory goes when the suite ends, not at program exit.
        delete dir_;
        dir_ = nullptr;
    }

    void SetUp() override
    {
        if (!skipReason_.empty())
            GTEST_SKIP() << skipReason_;
    }

    nlohmann::json parseThere(const std::vector<std::uint8_t>& bytes)
    {
        writeFile(dir_->path() / "ours.eqf", std::string(bytes.begin(), bytes.end()));
        // The relative names work because the process runs in the shared directory. The limit is
        // 30 seconds.
        const ProcessRun parsed = run(node_, {"eqf.js", "parse", "ours.eqf", "parsed.json"}, dir_->path(), 30000);
        EXPECT_TRUE(parsed.finished && parsed.exitCode == 0) << parsed.output;
        return nlohmann::json::parse(readFile(dir_->path() / "parsed.json"));
    }

    std::string createThere(const nlohmann::json& library)
    {
        writeFile(dir_->path() / "library.json", library.dump());
        const ProcessRun created = run(node_, {"eqf.js", "create", "library.json", "theirs.eqf"}, dir_->path(), 30000);
        EXPECT_TRUE(created.finished && created.exitCode == 0) << created.output;
        return readFile(dir_->path() / "theirs.eqf");
    }

    // googletest makes a new fixture object for each test, so what the suite prepares once has to
    // be static.
    static inline testsupport::TempDir* dir_ = nullptr;
    static inline QString node_;
    static inline std::string skipReason_;
};

} // namespace

TEST_F(WinampEqfCrossCheck, FileWeWriteReadsThereWithTheSameNamesAndValues)
{
    std::vector<EQPreset> presets = audio::EQPresets::builtIn();
    // Adds both limits and gains that fall between two steps of the scale, where the rounding of
    // the writer shows.
    presets.emplace_back("Extremes", -12, std::vector<float>{12, -12, 0, 6, -6, 0.2f, -0.1875f, 11.9f, -11.9f, 3});
    presets.emplace_back("Caf\xC3\xA9 \xE2\x80\x93 Bar", 3, std::vector<float>{1, 2, 3});

    const nlohmann::json parsed = parseThere(EQF::encode(presets));
    EXPECT_EQ(parsed["type"], "Winamp EQ library file v1.1");
    ASSERT_EQ(parsed["presets"].size(), presets.size());
    for (std::size_t i = 0; i < presets.size(); ++i) {
        const nlohmann::json& theirs = parsed["presets"][i];
        const EQPreset& ours = presets[i];
        // The package reports whole numbers on the 1 to 64 scale, so our decibels are converted to
        // that scale before comparing.
        EXPECT_EQ(theirs["preamp"].get<int>(), EQF::value(ours.preamp)) << ours.name;
        for (std::size_t band = 0; band < 10; ++band)
            EXPECT_EQ(theirs[bandKeys[band]].get<int>(), EQF::value(ours.bands[band]))
                << ours.name << " " << bandKeys[band];
        // The last preset's name is not plain ASCII and would not compare equal as text; its
        // character codes are checked after the loop instead.
        if (i + 1 < presets.size()) {
            EXPECT_EQ(theirs["name"].get<std::string>(), ours.name);
        }
    }
    // The package keeps each name byte as it is (it knows no code page): é is 0xE9 and – is 0x96.
    EXPECT_EQ(parsed["presets"].back()["codes"], nlohmann::json::parse("[67,97,102,233,32,150,32,66,97,114]"));
}

TEST_F(WinampEqfCrossCheck, FileWrittenThereDecodesHereToTheSamePresets)
{
    nlohmann::json library{{"type", "Winamp EQ library file v1.1"}, {"presets", nlohmann::json::array()}};
    // Each row is the preamp followed by the ten bands, in the package's order: 1 is -12 dB, 33 is
    // 0 dB and 64 is +12 dB. The rows cover both ends, the middle and uneven steps.
    const std::vector<std::pair<std::string, std::vector<int>>> rows{
        {"Caf\xC3\xA9", {33, 64, 1, 33, 40, 20, 33, 33, 33, 33, 2}},
        {"All up", {64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64}},
        {"All down", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {"Steps", {17, 32, 34, 49, 60, 10, 26, 45, 52, 5, 63}},
    };
    for (const auto& [name, values] : rows) {
        nlohmann::json preset{{"name", name}, {"preamp", values[0]}};
        // Shifted by one because the first value of a row is the preamp.
        for (std::size_t band = 0; band < 10; ++band)
            preset[bandKeys[band]] = values[band + 1];
        library["presets"].push_back(preset);
    }
    const std::string bytes = createThere(library);
    auto decoded = EQF::decode(bytes);
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& [name, values] = rows[i];
        // The expected preset is built from the same scale numbers, so no decibel value has to be
        // written out here.
        EXPECT_EQ((*decoded)[i], EQPreset::fromWinampValues(name, values)) << name;
    }
    // Both write the same bytes for the same presets.
    EXPECT_EQ(EQF::encode(*decoded), std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}
