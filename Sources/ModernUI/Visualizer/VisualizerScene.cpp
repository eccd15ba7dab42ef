// The factory of the scenes: one row per scene choice.
#include "ModernUI/Visualizer/VisualizerScene.hpp"

#include "ModernUI/Visualizer/Scenes/AuroraScene.hpp"
#include "ModernUI/Visualizer/Scenes/BloomScene.hpp"
#include "ModernUI/Visualizer/Scenes/BreakfastBandScene.hpp"
#include "ModernUI/Visualizer/Scenes/CampfireScene.hpp"
#include "ModernUI/Visualizer/Scenes/CellsScene.hpp"
#include "ModernUI/Visualizer/Scenes/ChasersScene.hpp"
#include "ModernUI/Visualizer/Scenes/DemosceneScene.hpp"
#include "ModernUI/Visualizer/Scenes/DrummingCatScene.hpp"
#include "ModernUI/Visualizer/Scenes/FireworksScene.hpp"
#include "ModernUI/Visualizer/Scenes/HaloScene.hpp"
#include "ModernUI/Visualizer/Scenes/HeartbeatScene.hpp"
#include "ModernUI/Visualizer/Scenes/LEDScene.hpp"
#include "ModernUI/Visualizer/Scenes/LavaScene.hpp"
#include "ModernUI/Visualizer/Scenes/LoopsScene.hpp"
#include "ModernUI/Visualizer/Scenes/MarbleScene.hpp"
#include "ModernUI/Visualizer/Scenes/NuclideScene.hpp"
#include "ModernUI/Visualizer/Scenes/PendulumScene.hpp"
#include "ModernUI/Visualizer/Scenes/PixelDJScene.hpp"
#include "ModernUI/Visualizer/Scenes/QuillScene.hpp"
#include "ModernUI/Visualizer/Scenes/RainScene.hpp"
#include "ModernUI/Visualizer/Scenes/RallyScene.hpp"
#include "ModernUI/Visualizer/Scenes/RipplesScene.hpp"
#include "ModernUI/Visualizer/Scenes/ScopeScene.hpp"
#include "ModernUI/Visualizer/Scenes/ShadeBobsScene.hpp"
#include "ModernUI/Visualizer/Scenes/ShoalScene.hpp"
#include "ModernUI/Visualizer/Scenes/SkylineScene.hpp"
#include "ModernUI/Visualizer/Scenes/SolarScene.hpp"
#include "ModernUI/Visualizer/Scenes/SpeakerScene.hpp"
#include "ModernUI/Visualizer/Scenes/SpectrumScene.hpp"
#include "ModernUI/Visualizer/Scenes/SpiralScene.hpp"
#include "ModernUI/Visualizer/Scenes/StarfieldScene.hpp"
#include "ModernUI/Visualizer/Scenes/SynthwaveScene.hpp"
#include "ModernUI/Visualizer/Scenes/TunnelScene.hpp"
#include "ModernUI/Visualizer/Scenes/TurntableScene.hpp"
#include "ModernUI/Visualizer/Scenes/VUMeterScene.hpp"
#include "ModernUI/Visualizer/Scenes/WaterfallScene.hpp"
#include "ModernUI/Visualizer/Scenes/WhirlpoolScene.hpp"
#include "ModernUI/Visualizer/Scenes/WingsScene.hpp"

namespace modernui {

// Maps one concrete choice to a newly built scene and gives the caller the first reference to it.
// Nothing is cached, so two calls with the same choice give two separate objects, and showing a
// choice again starts it afresh. The result is null for `rotate` and `off`, so it has to be tested
// before use. The seed goes on to the constructor unchanged; to build a seeded scene the same way
// twice, pass the same seed twice.
std::shared_ptr<VisualizerScene> makeScene(ModernPlayerState::Visualizer visualizer, std::uint64_t seed)
{
    using Visualizer = ModernPlayerState::Visualizer;
    // The switch has no `default` branch, so a compiler with switch warnings turned on can point
    // out an enumerator that has no row here. A new choice needs its header included above and a
    // row of its own; without the row it would drop out of the switch and come back as null, just
    // as `off` does.
    switch (visualizer) {
    // The row names the concrete class, and the std::shared_ptr to it converts to one of
    // VisualizerScene on return, which works only for a class that derives publicly from that
    // interface. This scene and the next two take no seed, so changing the seed has no effect on
    // how they are built.
    case Visualizer::spectrum:
        return std::make_shared<SpectrumScene>();
    case Visualizer::oscilloscope:
        return std::make_shared<ScopeScene>();
    case Visualizer::leds:
        return std::make_shared<LEDScene>();
    // Seeded construction starts here: the rows below hand the seed on, with `waterfall` as the
    // exception.
    case Visualizer::vuMeters:
        return std::make_shared<VUMeterScene>(seed);
    case Visualizer::heartbeat:
        return std::make_shared<HeartbeatScene>(seed);
    case Visualizer::turntable:
        return std::make_shared<TurntableScene>(seed);
    case Visualizer::speaker:
        return std::make_shared<SpeakerScene>(seed);
    case Visualizer::halo:
        return std::make_shared<HaloScene>(seed);
    // Built without the seed, like `spectrum`, `oscilloscope` and `leds`.
    case Visualizer::waterfall:
        return std::make_shared<WaterfallScene>();
    case Visualizer::tunnel:
        return std::make_shared<TunnelScene>(seed);
    case Visualizer::spiral:
        return std::make_shared<SpiralScene>(seed);
    case Visualizer::loops:
        return std::make_shared<LoopsScene>(seed);
    case Visualizer::pendulums:
        return std::make_shared<PendulumScene>(seed);
    case Visualizer::cells:
        return std::make_shared<CellsScene>(seed);
    case Visualizer::whirlpool:
        return std::make_shared<WhirlpoolScene>(seed);
    case Visualizer::marble:
        return std::make_shared<MarbleScene>(seed);
    case Visualizer::ripples:
        return std::make_shared<RipplesScene>(seed);
    case Visualizer::bloom:
        return std::make_shared<BloomScene>(seed);
    case Visualizer::chasers:
        return std::make_shared<ChasersScene>(seed);
    case Visualizer::solar:
        return std::make_shared<SolarScene>(seed);
    case Visualizer::wings:
        return std::make_shared<WingsScene>(seed);
    case Visualizer::nuclide:
        return std::make_shared<NuclideScene>(seed);
    case Visualizer::shadeBobs:
        return std::make_shared<ShadeBobsScene>(seed);
    case Visualizer::starfield:
        return std::make_shared<StarfieldScene>(seed);
    case Visualizer::synthwave:
        return std::make_shared<SynthwaveScene>(seed);
    case Visualizer::skyline:
        return std::make_shared<SkylineScene>(seed);
    case Visualizer::fireworks:
        return std::make_shared<FireworksScene>(seed);
    case Visualizer::aurora:
        return std::make_shared<AuroraScene>(seed);
    case Visualizer::rain:
        return std::make_shared<RainScene>(seed);
    case Visualizer::shoal:
        return std::make_shared<ShoalScene>(seed);
    case Visualizer::campfire:
        return std::make_shared<CampfireScene>(seed);
    case Visualizer::lava:
        return std::make_shared<LavaScene>(seed);
    case Visualizer::pixelDJ:
        return std::make_shared<PixelDJScene>(seed);
    case Visualizer::quill:
        return std::make_shared<QuillScene>(seed);
    case Visualizer::breakfastBand:
        return std::make_shared<BreakfastBandScene>(seed);
    case Visualizer::drummingCat:
        return std::make_shared<DrummingCatScene>(seed);
    case Visualizer::rally:
        return std::make_shared<RallyScene>(seed);
    case Visualizer::demoscene:
        return std::make_shared<DemosceneScene>(seed);
    // Neither of these is a picture. In rotate mode VisualizerRotation::advance() names the
    // concrete choice to show, and that choice is the one to pass here; passing `rotate` itself
    // gives no scene.
    case Visualizer::rotate:
    case Visualizer::off:
        return nullptr;
    }
    // Reached only by a value that matches no row, such as a number cast to the enum. Without this
    // return, control would run off the end of a function that has to return a value, which is
    // undefined behaviour.
    return nullptr;
}

} // namespace modernui
