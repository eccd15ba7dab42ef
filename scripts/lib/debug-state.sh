# What a player's debug state says: sourced by the measuring scripts.
# shellcheck shell=bash

# The render counters in a player's debug state (callbacks, short reads, silent callbacks), or
# nothing before the state is written: sound_counters <profile>.
sound_counters() {
    python3 - "$1" <<'PY' 2>/dev/null || true
import json, pathlib, sys
def find(node):
    if isinstance(node, dict):
        if {"callbacks", "shortReads", "silentCallbacks"} <= node.keys():
            return node
        node = list(node.values())
    if isinstance(node, list):
        for item in node:
            found = find(item)
            if found:
                return found
    return None
for path in pathlib.Path(sys.argv[1]).rglob("state.json"):
    if path.parent.name == "debug":
        found = find(json.loads(path.read_text()))
        if found:
            print(found["callbacks"], found["shortReads"], found["silentCallbacks"])
            break
PY
}
