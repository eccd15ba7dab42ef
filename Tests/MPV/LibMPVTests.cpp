// The loader of the private libmpv: one shared copy, and clear errors for a library that is
// missing or is not ours.
#include "MPV/LibMPV.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "AudioRender/qb_pull_driver.hpp"
#include "MPV/MPVClient.hpp"
#include "MPV/MPVOptions.hpp"
#include "MPV/PullAO.hpp"

using mpv::LibMPV;

TEST(LibMPV, OpensThePrivateBuildOnceAndHandsTheDriverToTheRenderCore)
{
    // The build's own file by its full path: the loader's search paths could find another libmpv.
    EXPECT_TRUE(std::filesystem::path(LibMPV::defaultPath()).is_absolute()) << LibMPV::defaultPath();
    const auto& shared = LibMPV::shared();
    ASSERT_TRUE(shared) << shared.error();
    EXPECT_EQ(&shared, &LibMPV::shared());
    EXPECT_EQ(LibMPV::loaded(), *shared);
    EXPECT_EQ(mpv::PullAO::driverDescription(), "vardle pull AO");
    const audio::QBPullDriver* driver = audio::qb_render_pull_driver();
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(driver->read, (*shared)->aoRead);
    EXPECT_EQ(driver->isStreaming, (*shared)->aoIsStreaming);
    EXPECT_EQ(std::string(driver->description()), "vardle pull AO");
    EXPECT_GT(mpv::MPVInfo::clientAPIVersion(), 0u);
}

TEST(LibMPV, RefusesALibraryThatIsMissingOrIsNotLibmpv)
{
    const struct {
        const char* path;
        const char* error;
    } cases[] = {
        {"/nonexistent/quillbox/libmpv.so.2", "libmpv: cannot open /nonexistent/quillbox/libmpv.so.2: "},
        {"libz.so.1", "libmpv: libz.so.1 has no mpv_client_api_version"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto library = LibMPV::open(c.path);
        ASSERT_FALSE(library);
        EXPECT_TRUE(library.error().starts_with(c.error)) << library.error();

        const auto client = mpv::MPVClient::create(mpv::MPVOptions::defaults(), "warn", {}, &library);
        ASSERT_FALSE(client);
        EXPECT_EQ(client.error().kind, mpv::MPVError::Kind::libraryUnavailable);
        EXPECT_EQ(client.error().description(), library.error());
    }
}
