// Replays a recorded title-bar drag through the interaction and the docking arithmetic, the
// way the window manager joins them, and checks every frame planned along the way.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Core/FileBytes.hpp"
#include "SkinUI/DockingGeometry.hpp"
#include "SkinUI/SkinInteraction.hpp"
#include "Support/TestSupport.hpp"

using namespace skinui;
using skinkit::IntPoint;
using skinkit::IntRect;
namespace D = DockingGeometry;

namespace {

// Takes x, y, width and height in that order, still with y pointing up; callers flip the result
// with D::topLeft. A missing element throws, which fails the test.
Rect rectFrom(const nlohmann::json& j)
{
    return {j.at(0).get<double>(), j.at(1).get<double>(), j.at(2).get<double>(), j.at(3).get<double>()};
}

Point pointFrom(const nlohmann::json& j)
{
    return {j.at(0).get<double>(), j.at(1).get<double>()};
}

// What the window manager keeps while windows are dragged.
struct Desk {
    // Kept in whole numbers with y pointing down, as the docking arithmetic expects.
    D::Frames frames;
    std::vector<DockScreen> screens;
    // Set only between the begin and end outputs of a drag.
    std::optional<DockDrag> drag;

    // The ASSERT below needs a void function, and on failure it leaves only this function, so the
    // replay goes on with the next output.
    void deliver(const SkinInteractionOutput& output)
    {
        using Kind = SkinInteractionOutput::Kind;
        switch (output.kind) {
        case Kind::beginWindowDrag:
            drag = D::beginDrag(SkinWindowRole::main, frames, D::topLeft(output.screen));
            break;
        case Kind::dragWindow: {
            ASSERT_TRUE(drag.has_value());
            const IntPoint offset =
                D::dragOffset(*drag, D::topLeft(output.screen), frames,
                              {SkinWindowRole::main, SkinWindowRole::equalizer, SkinWindowRole::playlist}, screens);
            // The offset is applied to the drag, which keeps the frames from its start, so steps
            // do not add up from one event to the next. Windows outside the drag keep their
            // frames.
            for (const auto& [role, frame] : D::apply(*drag, offset))
                // Through the windowing system's rectangle and back, as a real window would.
                frames[role] = D::topLeft(D::appKit(frame));
            break;
        }
        case Kind::endWindowDrag:
            drag.reset();
            break;
        // Other outputs do not touch the desk, but the test still compares their descriptions.
        default:
            break;
        }
    }
};

} // namespace

TEST(DockReplay, MainClusterAcrossTwoScreens)
{
    const auto bytes = core::FileBytes::read(testsupport::fixture("SkinUI/main-cluster-drag.json"));
    ASSERT_TRUE(bytes.has_value());
    const nlohmann::json recording = nlohmann::json::parse(*bytes);

    Desk desk;
    for (const nlohmann::json& screen : recording.at("screens"))
        desk.screens.push_back({D::topLeft(rectFrom(screen.at("frame"))), D::topLeft(rectFrom(screen.at("visible")))});
    ASSERT_EQ(desk.screens[0].menuBar(), (IntRect{0, -900, 1440, 25}));
    // Flipping negates the top edge: a screen 1080 high with its bottom at -180 gets y = -(-180 +
    // 1080) = -900.
    ASSERT_EQ(desk.screens[1].frame, (IntRect{1440, -900, 1920, 1080}));
    // Each key must be a name that skinWindowRoleFromString knows, as its result is dereferenced
    // at once.
    for (const auto& [name, frame] : recording.at("windows").items())
        desk.frames[*skinWindowRoleFromString(name)] = D::topLeft(rectFrom(frame));
    const D::Frames initial = desk.frames;
    // All three windows must start docked, or dragging main would not carry the others along.
    ASSERT_EQ(D::cluster(SkinWindowRole::main, initial).size(), 3u);

    // One interaction lives through the whole recording, because a drag or release is read against
    // the press before it.
    SkinInteraction interaction(SkinWindowRole::main);
    const skinkit::WindowState state;
    std::size_t planned = 0;
    for (const nlohmann::json& event : recording.at("events")) {
        const std::string phase = event.at("phase");
        const SkinPointer pointer{pointFrom(event.at("skin")), pointFrom(event.at("screen")),
                                  event.value("clicks", std::int64_t{1})};
        SCOPED_TRACE(phase + " " + event.value("why", std::string()));
        SkinInteraction::Outputs outputs;
        // Any phase other than "down" and "drag" counts as a release.
        if (phase == "down")
            outputs = interaction.mouseDown(pointer, skinkit::WindowKind::main, state);
        else if (phase == "drag")
            outputs = interaction.mouseDragged(pointer, skinkit::WindowKind::main, state);
        else
            outputs = interaction.mouseUp(pointer, skinkit::WindowKind::main, state);

        std::vector<std::string> described;
        // Outputs are delivered in the order they came, so a drag has begun on the desk before its
        // first move arrives.
        for (const SkinInteractionOutput& output : outputs) {
            described.push_back(output.description());
            desk.deliver(output);
        }
        EXPECT_EQ(described, event.at("outputs").get<std::vector<std::string>>());

        // Only some events record frames, and the check runs after all outputs of the event have
        // been delivered.
        if (event.contains("frames")) {
            ++planned;
            for (const auto& [name, origin] : event.at("frames").items()) {
                const SkinWindowRole role = *skinWindowRoleFromString(name);
                // The recording gives origins only; the sizes come from the starting frames, so a
                // drag that resized a window would fail here.
                const IntRect expected{origin.at(0).get<std::int64_t>(), origin.at(1).get<std::int64_t>(),
                                       initial.at(role).width, initial.at(role).height};
                EXPECT_EQ(desk.frames.at(role), expected) << name;
            }
        }
    }
    // Guards against a recording whose frames are missing, which would otherwise pass without
    // comparing any.
    EXPECT_EQ(planned, 7u);
    // The recording has to end with a release that clears both the desk's drag and the
    // interaction's gesture.
    EXPECT_FALSE(desk.drag.has_value());
    EXPECT_FALSE(interaction.gesture.has_value());
    // The cluster stays docked all the way.
    EXPECT_EQ(D::cluster(SkinWindowRole::main, desk.frames).size(), 3u);
}
