/*
 * Assembles the value that the About window displays from fixed texts, a built-in credits table
 * and what the caller passes in about the skin, version and build. The result is plain data with
 * member-wise equality, and the window code compares two such values to decide whether an open
 * window can be reused. The version line is put together on request from the stored version and
 * build.
 */
#include "Shell/App/AboutContent.hpp"

#include "Core/BuildInfo.hpp"

namespace shell {

namespace {

// The same libraries as CREDITS.md and THIRD_PARTY_NOTICES.md.
const std::vector<AboutContent::Credit>& creditRows()
{
    // Built on the first call and kept for the process, so the reference handed out stays valid;
    // each content value takes its own copy of the rows.
    static const std::vector<AboutContent::Credit> rows = {
        {"mpv", "the mpv developers", "stream playback and decoding (libmpv)", "LGPL-2.1-or-later", "https://mpv.io"},
        {"FFmpeg", "the FFmpeg developers", "demuxing and decoding inside libmpv", "LGPL-2.1-or-later",
         "https://ffmpeg.org"},
        {"yt-dlp", "the yt-dlp contributors", "resolving site pages to streams", "Unlicense",
         "https://github.com/yt-dlp/yt-dlp"},
        {"Qt", "The Qt Company and contributors", "windows, networking and the event loop", "LGPL-3.0",
         "https://www.qt.io"},
        {"QCoro", "Daniel Vrátil and contributors", "coroutines over Qt", "MIT", "https://github.com/qcoro/qcoro"},
        {"SDL", "Sam Lantinga and contributors", "audio output", "zlib", "https://www.libsdl.org"},
        {"FFTW", "Matteo Frigo and Steven G. Johnson", "the visualiser's spectrum", "GPL-2.0-or-later",
         "https://www.fftw.org"},
        {"Chromaprint", "Lukáš Lalinský", "audio fingerprints for song identification", "LGPL-2.1-or-later",
         "https://acoustid.org/chromaprint"},
        {"ICU", "Unicode, Inc. and others", "Unicode text, case folding and patterns", "Unicode-3.0",
         "https://icu.unicode.org"},
        {"JSON for Modern C++", "Niels Lohmann", "reading JSON", "MIT", "https://github.com/nlohmann/json"},
    };
    return rows;
}

} // namespace

AboutContent AboutContent::current(const std::optional<Skin>& skin, std::optional<std::string> version,
                                   std::optional<std::string> build)
{
    AboutContent content;
    content.appName = "Quillbox";
    content.subtitle = "Random streams for every genre";
    // A version passed in wins, and without one the program's own is used.
    content.version = version.value_or(core::BuildInfo::version);
    // An absent build stays absent here, which versionLine() relies on to leave out the suffix.
    content.build = std::move(build);
    content.summary = "Pick a genre and hear a stream: DJ mixes, live sets and internet radio, chosen at random "
                      "from a curated catalog, in a player that plays classic Winamp skins.";
    content.stance = "Quillbox is an unofficial client. It is not affiliated with or endorsed by YouTube, "
                     "SoundCloud, Mixcloud, any radio station or Winamp. Streams belong to their creators and "
                     "broadcasters: Quillbox plays them without downloading them and credits them in every title.";
    content.licence = "Quillbox is free software: you may use, share and change it under the GNU General Public "
                      "License, version 3 or later. Its pull audio-output driver, built into libmpv, is under the "
                      "same licence. It comes with no warranty. The libraries it uses and their licences are "
                      "listed in the third-party notices.";
    content.credits = creditRows();
    // Needs both a skin and a credit: name "A" with credit "B" gives "A – B". Otherwise the field
    // stays empty and the window leaves out its skin paragraph.
    if (skin && skin->credit)
        content.currentSkin = skin->name + " \u2013 " + *skin->credit;
    return content;
}

std::string AboutContent::versionLine() const
{
    std::string line = "Version " + version;
    // An empty build, or one equal to the version, adds nothing. Version "0.1.0-dev" with build
    // "42" reads "Version 0.1.0-dev (build 42)", while build "0.1.0-dev" leaves just "Version
    // 0.1.0-dev".
    if (build && !build->empty() && *build != version)
        line += " (build " + *build + ")";
    return line;
}

} // namespace shell
