// Our linear line matchers against ICU's backtracking engine on the hostile lines they exist for.
// The ICU runs stop at a time limit of the engine's own steps (about a millisecond each); a run
// that hits it reports timedOut = 1.
#include <memory>
#include <string>

#include <benchmark/benchmark.h>
#include <unicode/regex.h>

#include "SkinKit/Text/IniParser.hpp"
#include "SkinKit/Text/LineMatchers.hpp"
#include "SkinKit/Text/ViscolorParser.hpp"

using namespace skinkit;

namespace {

const std::string& noEqualsLine()
{
    // The count comes first: 32 x 1,048,576 = 33,554,432 letters with no '=', so a search for the
    // separator has to run to the end of the line.
    static const std::string line(32u << 20, 'k');
    return line;
}

const std::string& blanksLine()
{
    // One digit and then a million blanks: the line starts like a viscolor entry but never reaches
    // a first comma.
    static const std::string line = "1" + std::string(1'000'000, ' ');
    return line;
}

void runICU(benchmark::State& state, std::string_view pattern, const std::string& line, int32_t stepLimit)
{
    UErrorCode status = U_ZERO_ERROR;
    UParseError error;
    std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(
        icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), static_cast<int32_t>(pattern.size()))), 0, error,
        status));
    const icu::UnicodeString text = icu::UnicodeString::fromUTF8(line); // converted once, outside the timing
    // The matcher refers to the pattern and to `text` without copying them, so both are declared
    // first and destroyed after it.
    std::unique_ptr<icu::RegexMatcher> matcher(compiled->matcher(text, status));
    matcher->setTimeLimit(stepLimit, status);
    bool timedOut = false;
    for (auto _ : state) {
        // ICU calls return at once when the status they are given already holds a failure, so a
        // time-out left from the last round would make this find do nothing.
        status = U_ZERO_ERROR;
        matcher->reset();
        benchmark::DoNotOptimize(matcher->find(status));
        timedOut = timedOut || status == U_REGEX_TIME_OUT;
    }
    state.counters["timedOut"] = timedOut ? 1 : 0;
    // Counts the line's UTF-8 bytes, not the UTF-16 units ICU reads, so the rate uses the same
    // measure as the run of our own matcher.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(line.size()));
}

void BM_PropertyLine32MiB_Ours(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(LineMatchers::property(noEqualsLine()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(noEqualsLine().size()));
}

void BM_PropertyLine32MiB_ICU(benchmark::State& state)
{
    runICU(state, LineMatchers::propertyPattern, noEqualsLine(), 30'000);
}

void BM_IniParse32MiBLine(benchmark::State& state)
{
    // The section header puts the long line inside a section, and joining them here keeps the 32
    // MiB copy out of the timing.
    const std::string text = "[text]\n" + noEqualsLine();
    for (auto _ : state)
        benchmark::DoNotOptimize(IniParser::parse(text));
}

void BM_ViscolorBlanks_Ours(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(LineMatchers::viscolor(blanksLine()));
}

void BM_ViscolorBlanks_ICU(benchmark::State& state)
{
    runICU(state, LineMatchers::viscolorPattern, blanksLine(), 30'000);
}

void BM_PropertyBlanks_Ours(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(LineMatchers::property(blanksLine()));
}

void BM_PropertyBlanks_ICU(benchmark::State& state)
{
    runICU(state, LineMatchers::propertyPattern, blanksLine(), 10'000);
}

} // namespace

BENCHMARK(BM_PropertyLine32MiB_Ours)->Unit(benchmark::kMillisecond);
// A fixed count of one stops the library from repeating the run to reach its minimum time.
BENCHMARK(BM_PropertyLine32MiB_ICU)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_IniParse32MiBLine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViscolorBlanks_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViscolorBlanks_ICU)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PropertyBlanks_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PropertyBlanks_ICU)->Unit(benchmark::kMillisecond)->Iterations(1);
