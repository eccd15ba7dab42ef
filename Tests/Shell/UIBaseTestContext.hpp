// The shared composition root over the playback fakes, made at once, for the player UI base tests:
// no network, no engine, manual sleepers for the settings save and song identification.
#pragma once

#include "AppContextTestSupport.hpp"

namespace uibasetest {

struct TestContext : appcontexttest::Fixture {
    // The sample feed: genres "jazz" (Jazz) and "lofi" (Lo-Fi Beats), mixes and one station.
    TestContext() { make(); }
};

} // namespace uibasetest
