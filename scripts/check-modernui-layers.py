#!/usr/bin/env python3
"""Fails when a file of Sources/ModernUI/ includes a ModernUI header of a folder above its own.

The order is the README's: the folders its `Sources/ModernUI/` paragraph names in backticks, top
to bottom. The subfolders of Components/ are layered among themselves in the order named there; a
subfolder of any other folder counts as its folder, and the files at the top of Sources/ModernUI/
lie below every folder. Pure text: no compiler, quick enough for every test run.
"""

import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
MODULE = ROOT / "Sources" / "ModernUI"
LAYERED = "Components"  # the one folder whose subfolders are layers of their own
INCLUDE = re.compile(r'^\s*#\s*include\s+"ModernUI/([^"]+)"')


def readme_order():
    """The folders of the README's Sources/ModernUI/ paragraph, top to bottom."""
    text = (ROOT / "README.md").read_text(encoding="utf-8")
    paragraph = next((line for line in text.splitlines() if line.startswith("- `Sources/ModernUI/`")), None)
    if paragraph is None:
        sys.exit("check-modernui-layers: README.md has no `Sources/ModernUI/` paragraph")
    order = []
    for name in re.findall(r"`([A-Za-z]+)/`", paragraph):
        if (MODULE / LAYERED / name).is_dir():
            order.append(LAYERED + "/" + name)
        elif (MODULE / name).is_dir() and name != LAYERED:
            order.append(name)
    return [layer for layer in order if layer != LAYERED]


def layer_of(relative):
    """The layer of a path below Sources/ModernUI/: its folder ("" for the files at the top)."""
    parts = pathlib.PurePosixPath(relative).parts[:-1]
    if not parts:
        return ""
    if parts[0] == LAYERED and len(parts) > 1:
        return LAYERED + "/" + parts[1]
    return parts[0]


def main():
    order = readme_order()
    rank = {layer: index for index, layer in enumerate(order)}
    rank[""] = len(order)
    problems = []
    for path in sorted(MODULE.rglob("*")):
        if path.suffix not in (".cpp", ".hpp") or not path.is_file():
            continue
        relative = path.relative_to(MODULE).as_posix()
        own = layer_of(relative)
        if own not in rank:
            problems.append(f"{relative}: its folder {own}/ is not in the README's list")
            continue
        for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            target = layer_of(match.group(1))
            if target in rank and rank[target] < rank[own]:
                problems.append(f"Sources/ModernUI/{relative}:{number}: {own}/ includes "
                                f"{match.group(1)} from {target}/, which lies above it")
    if problems:
        print("ModernUI folders, top to bottom: " + ", ".join(order), file=sys.stderr)
        print("\n".join(problems), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
