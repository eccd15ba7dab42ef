#!/usr/bin/env bash
# Builds the libFuzzer harness for automation scripts with clang++ and runs it for a while.
# Not part of the CMake build or CTest.
#
#   Tests/Fuzz/build-and-run-automation.sh [seconds, default 180] [jobs, default 1]
#
# Work files go to $FUZZ_DIR (default build-fuzz-automation/ in the repository); a crash leaves its
# input there as crash-<hash>.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
seconds="${1:-180}"
jobs="${2:-1}"
work="${FUZZ_DIR:-$root/build-fuzz-automation}"
mkdir -p "$work"

source "$root/Tests/Fuzz/common.sh"
sources=("$root"/Sources/Shell/Harness/ShellAutomationScript.cpp "$root"/Sources/Shell/Menus/GenreMenuAnchor.cpp
         "$root"/Sources/Core/{AutomationScript,FileBytes,Graphemes,Json,Numbers,RemoteCommand,URLSplitter,Utf8}.cpp)
libs=($(pkg-config --libs icu-uc icu-i18n) -lfmt)

dict="$work/automation.dict"
cat > "$dict" <<'DICT'
"\"steps\""
"\"name\""
"\"timeout\""
"\"style\""
"\"description\""
"\"modern\""
"\"classic\""
"\"openGenreMenu\""
"\"waitForMenu\""
"\"selectMenuItem\""
"\"selectMenuBarItem\""
"\"cancelMenu\""
"\"pressControl\""
"\"dragSlider\""
"\"loadSkin\""
"\"dumpMenus\""
"\"showWindows\""
"\"saveEQF\""
"\"loadEQF\""
"\"openStreamURL\""
"\"playRow\""
"\"comment\""
"\"window\""
"\"value\""
"\"expect\""
"\"rejected\""
"\"loaded\""
"\"main\""
"\"equalizer\""
"\"playlist\""
"\"contextMenu\""
"\"marquee\""
"\"genre\""
"\"auto\""
"\"pressPlay\""
"\"pressNext\""
"\"selectGenre\""
"\"waitFor\""
"\"waitForEngine\""
"\"sleep\""
"\"dumpState\""
"\"openURL\""
"\"setVolume\""
"\"snapshot\""
"\"surpriseMe\""
"\"playing\""
"\"quillbox://genre/jazz\""
"9223372036854775807"
"9223372036854775808"
"1e19"
"2.0"
"-0"
"null"
"true"
"false"
DICT

name=ShellAutomationScriptFuzz
echo "== building $name"
"$cxx" "${flags[@]}" -o "$work/$name" "$root/Tests/Fuzz/$name.cpp" "${sources[@]}" "${libs[@]}"
corpus="$work/corpus-$name"
mkdir -p "$corpus"
printf '{"name":"smoke","style":"classic","timeout":5,"steps":[{"waitForEngine":"disabled","timeout":5},{"dumpState":"before"},{"setVolume":40},{"waitFor":"idle","timeout":2},"dumpState"]}' > "$corpus/seed-smoke"
printf '[{"openGenreMenu":"contextMenu"},{"waitForMenu":"genre","timeout":3},{"selectMenuItem":"Jazz"},"cancelMenu",{"pressControl":"play","window":"equalizer"},{"dragSlider":"volume","value":0.5,"window":"main"}]' > "$corpus/seed-menus"
printf '[{"loadSkin":"a.wsz","expect":"rejected"},{"dumpMenus":"m"},"showWindows",{"saveEQF":"x.eqf"},{"loadEQF":"x.eqf"},{"openStreamURL":"https://example.com/a"},{"playRow":2.0},{"cancelMenu":null,"comment":"c"}]' > "$corpus/seed-skin"
printf '["pressPlay",{"selectGenre":"jazz"},{"waitFor":["playing","paused"]},{"sleep":1},{"openURL":"quillbox://next"},{"snapshot":"~/a.png"},"surpriseMe",{"cancelMenu":1,"showWindows":1}]' > "$corpus/seed-core"
run_harness "$name" "$seconds" "$jobs" 4096 "$dict"
