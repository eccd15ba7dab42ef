/*
 * Tests how output devices get their ids and how lookups, default changes, errors and JSON behave.
 * The device table is fed listings directly, while the static OutputDevices calls go to a system
 * object that a test installs for its own scope. With the fake installed, a test sets the listings
 * and the default name, calls OutputDevices, and then reads back what reached the fake. One test
 * installs no system and points PULSE_SERVER at a missing socket to see real failures.
 */
#include <gtest/gtest.h>

#include "Audio/OutputDevices.hpp"
#include "Core/Json.hpp"

using namespace audio;

namespace {

// Stands in for the sound system. Both the default lookup and the setter work with names, so
// turning ids into names and back is left to OutputDevices.
class FakeDevices final : public OutputDeviceSystem {
public:
    std::vector<DeviceListing> listings;
    // Starts as an error, so a test that needs a default output has to set a name first.
    std::expected<std::string, int> defaultName = std::unexpected(6);
    // The last name accepted; a refused call leaves it as it was.
    std::optional<std::string> setTo;
    int setStatus = 0;

    std::vector<DeviceListing> listDevices() override { return listings; }
    std::expected<std::string, int> defaultOutputName() override { return defaultName; }
    std::expected<void, int> setDefaultOutputName(const std::optional<std::string>& name) override
    {
        // A nonzero status is returned before anything else is looked at, even for a valid name.
        if (setStatus != 0)
            return std::unexpected(setStatus);
        // No name is an error of its own, with status 5, rather than a way to clear the default.
        if (!name)
            return std::unexpected(5);
        setTo = name;
        return {};
    }
};

// The system is shared by the whole process, so it is reset on every way out of a test, including
// a failed ASSERT. The reset is to null, not to the system set before, so these do not nest.
struct ScopedSystem {
    explicit ScopedSystem(std::shared_ptr<OutputDeviceSystem> system) { OutputDevices::setSystem(std::move(system)); }
    ~ScopedSystem() { OutputDevices::setSystem(nullptr); }
};

DeviceListing out(std::string name, int channels = 2, double rate = 48000)
{
    return {std::move(name), false, channels, rate};
}
// Has two channels of its own, which must not be counted as output channels.
DeviceListing in(std::string name)
{
    return {std::move(name), true, 2, 48000};
}

} // namespace

TEST(DeviceTable, IdsStayWhileTheDeviceExists)
{
    DeviceTable table;
    auto first = table.update({out("Speakers"), out("USB DAC"), in("Mic")});
    ASSERT_EQ(first.size(), 3u);
    // Ids are handed out from 1 in listing order, so the microphone takes 3 and the next new
    // device gets 4.
    EXPECT_EQ(first[0].device.id, 1u);
    EXPECT_EQ(first[1].device.id, 2u);
    EXPECT_EQ(first[2].device.outputChannels, 0);
    EXPECT_FALSE(first[2].device.hasOutput());
    EXPECT_EQ(first[2].device.uid, "input:Mic");

    // A new device in front of the others: the others keep their ids.
    auto second = table.update({out("HDMI"), out("Speakers"), out("USB DAC"), in("Mic")});
    EXPECT_EQ(second[0].device.id, 4u);
    EXPECT_EQ(second[1].device.id, 1u);
    EXPECT_EQ(second[2].device.id, 2u);
    // The index is the place in the latest listing and moves from 0 to 1 here, while the id stays
    // 1.
    EXPECT_EQ(second[1].index, 1);

    // Gone and back: a new id.
    table.update({out("Speakers")});
    auto third = table.update({out("Speakers"), out("USB DAC")});
    EXPECT_EQ(third[0].device.id, 1u);
    EXPECT_EQ(third[1].device.id, 5u);
}

TEST(DeviceTable, SameNameTwiceGetsTwoIdsAndUids)
{
    DeviceTable table;
    // The second device of the same name gets "#2" on its uid but keeps its own channel count. An
    // empty name is shown as "?".
    auto entries = table.update({out("Headset"), out("Headset", 4), out("")});
    EXPECT_NE(entries[0].device.id, entries[1].device.id);
    EXPECT_EQ(entries[0].device.uid, "output:Headset");
    EXPECT_EQ(entries[1].device.uid, "output:Headset#2");
    EXPECT_EQ(entries[1].device.outputChannels, 4);
    EXPECT_EQ(entries[2].device.name, "?");
}

TEST(OutputDevices, LooksUpThroughTheSystemLayer)
{
    auto fake = std::make_shared<FakeDevices>();
    fake->listings = {out("Speakers"), in("Mic"), out("USB DAC", 2, 44100)};
    fake->defaultName = std::string("USB DAC");
    ScopedSystem scoped(fake);
    auto all = OutputDevices::all();
    ASSERT_EQ(all.size(), 3u);
    const uint32_t dac = all[2].id;
    // The fake knows its default only by name, so this match needs the name resolved to the id
    // that all() gave.
    EXPECT_EQ(OutputDevices::defaultOutput(), dac);
    EXPECT_EQ(OutputDevices::device("output:USB DAC")->id, dac);
    EXPECT_FALSE(OutputDevices::device("output:Nothing"));
    EXPECT_EQ(OutputDevices::nominalSampleRate(dac), 44100);
    EXPECT_EQ(OutputDevices::outputChannelCount(all[1].id), 0);
    EXPECT_FALSE(OutputDevices::device(9999u));
    EXPECT_FALSE(OutputDevices::builtInOutput()); // SDL reports no transport

    ASSERT_TRUE(OutputDevices::setDefaultOutput(all[0].id));
    // The id has been turned back into the device's name by the time it reaches the fake.
    EXPECT_EQ(fake->setTo, "Speakers");
    auto refused = OutputDevices::setDefaultOutput(all[1].id); // an input is no output
    ASSERT_FALSE(refused);
    // The same status the fake gives when it is handed no name.
    EXPECT_EQ(refused.error().status, 5);
}

TEST(OutputDevices, ErrorDescriptions)
{
    struct Case {
        CoreAudioError error;
        const char* text;
    } cases[] = {
        {CoreAudioError("set default output device 12345", -50),
         "set default output device 12345 failed (PulseAudio status -50)"},
        {CoreAudioError("output node audio unit", -1, "SDL"), "output node audio unit failed (SDL status -1)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.error.description(), c.text);
}

TEST(OutputDevices, WithoutASoundServerDefaultCallsFail)
{
    ScopedSystem scoped(nullptr);
    // Nothing spawns a server; CTest's environment has none.
    ::setenv("PULSE_SERVER", "unix:/nonexistent/quillbox-test-pulse", 1);
    EXPECT_FALSE(OutputDevices::defaultOutput());
    auto result = OutputDevices::setDefaultOutput(1);
    ASSERT_FALSE(result);
    // The operation carries the id that was asked for, even though no device was found for it.
    EXPECT_EQ(result.error().operation, "set default output device 1");
    EXPECT_NE(result.error().status, 0);
    EXPECT_EQ(result.error().source, "PulseAudio");
    ::unsetenv("PULSE_SERVER");
}

TEST(OutputDevices, DeviceJsonRoundTrip)
{
    AudioDevice device{7, "output:Speakers", "Speakers", AudioDevice::transportBuiltIn, 2, 48000};
    EXPECT_TRUE(device.isBuiltIn());
    auto text = core::Json::write(device.toJson());
    ASSERT_TRUE(text);
    // Compares the whole text, so key order and number format count too: the keys are sorted and
    // 48000 has no decimal part.
    EXPECT_EQ(*text, "{\"id\":7,\"name\":\"Speakers\",\"nominalSampleRate\":48000,\"outputChannels\":2,"
                     "\"transportType\":1651274862,\"uid\":\"output:Speakers\"}");
    EXPECT_EQ(AudioDevice::fromJson(device.toJson()), device);
    auto json = device.toJson();
    json.erase("uid");
    EXPECT_FALSE(AudioDevice::fromJson(json));
    // Starts again from the full object, so that the negative id is the only thing wrong with it.
    json = device.toJson();
    json["id"] = -1;
    EXPECT_FALSE(AudioDevice::fromJson(json));
}
