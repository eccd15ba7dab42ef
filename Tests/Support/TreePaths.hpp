// The clone's source, build and fixture folders for the tests that name them. They come from one
// small file the build writes (TreePaths.cpp in the build folder), not from definitions on each
// file's command line, so every test compiles alike in any clone and the compiler cache shares it.
// The build puts this header in front of each file that names the folders.
#pragma once

namespace testsupport::treepaths {

const char* source();
const char* binary();
const char* fixtures();

} // namespace testsupport::treepaths

#define VARDLE_SOURCE_DIR (::testsupport::treepaths::source())
#define VARDLE_BINARY_DIR (::testsupport::treepaths::binary())
#define VARDLE_FIXTURES_DIR (::testsupport::treepaths::fixtures())
