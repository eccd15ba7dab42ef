// The snapshot harness (--snapshot <dir> --states <state.json> …): draws skinned windows in the
// made-up player states of fixture files off screen, writes each picture as PNG, its raw RGBA
// bytes and their SHA-256, and compares the digests with "goldens.json" beside the first state.
//
//   return AppSnapshot::run("out", {"f/main.json", "f/eq.json"}); // 0, 1 or 73
//
// Main thread, before any event loop runs: nothing but the one advance at 100 s moves a view.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "Shell/Harness/AppStateFixture.hpp"
#include "Shell/Styles/SkinLibrary.hpp"
#include "Shell/Styles/SkinPicture.hpp"
#include "SkinKit/Archive/Skin.hpp"
#include "SkinKit/Image/Bitmap.hpp"

namespace shell::AppSnapshot {

// The golden file's name, beside the first state file; a state path with this name is skipped.
inline constexpr const char* goldensName = "goldens.json";
// Fixture and golden files are read up to this size.
inline constexpr std::uint64_t maxFileBytes = 16 * 1024 * 1024;

struct Rendered {
    std::string name;
    skinkit::Bitmap bitmap; // already magnified by the scale
    std::string window;     // as the fixture wrote it
    std::int64_t scale = 1; // 1 to 3
};

// Prints the report on stdout (or "vardle: cannot create …" on stderr); the exit status.
int run(const std::string& directory, const std::vector<std::string>& states);

// Draws one fixture with the given library, or one with only the shipped skins when none.
std::expected<Rendered, SkinPicture::Failure> render(const AppStateFixture& fixture, const std::string& name,
                                                     SkinLibrary* library = nullptr);

// None or "vardle-dark": the painted skin; a library id: that skin; else a file path made absolute
// against the current folder.
std::expected<skinkit::Skin, SkinPicture::Failure> resolveSkin(const std::optional<std::string>& skin,
                                                               SkinLibrary& library);

} // namespace shell::AppSnapshot
