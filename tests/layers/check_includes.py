#!/usr/bin/env python3
"""Checks that every project include points down the folder order.

The folders stand in one order, top to bottom, and on one line the left before the right; a folder
includes only from folders before it and from its own:

    base/  files/  grid/ mesh/ import/ export/  platform/  view/  app/  tools/

app/commands/ and app/resources/ are part of app/. tools/ stands on the core (base/ to export/) and
its own tools/formats/, which comes first; never on platform/, view/ or app/. The window-system
backends platform/qt/ and platform/scripted/ include platform/ and themselves; only app/main.cpp
names platform/qt/. version/Version.h, made by the build, is for app/ and tools/. Tests and
benchmarks may include anything. A source in any other folder is a fault, not skipped.
"""
import re
import sys
from pathlib import Path

ORDER = [
    ["base"],
    ["files"],
    ["grid", "mesh", "import", "export"],
    ["platform"],
    ["view"],
    ["app", "app/commands", "app/resources"],
    ["tools/formats", "tools"],
]
# Folders that are one layer: each includes the others.
SAME_LAYER = [{"app", "app/commands", "app/resources"}]
CORE = {"base", "files", "grid", "mesh", "import", "export"}
CORE_ONLY = {"tools", "tools/formats"}
BACKENDS = {"platform/qt", "platform/scripted"}
ENTRY_POINTS = {("app/main.cpp", "platform/qt")}
GENERATED = {"version/Version.h": {"app", "app/commands", "app/resources", "tools"}}
# Folders whose sources may include anything, with everything beneath them.
FREE = {"tests", "bench"}

SOURCE_SUFFIXES = {".h", ".hpp", ".c", ".cc", ".cpp", ".inl"}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.MULTILINE)

RANK = {folder: rank for rank, folder in enumerate(folder for line in ORDER for folder in line)}
KNOWN = set(RANK) | BACKENDS


def may_include(folder: str, target: str, target_folder: str) -> bool:
    if target in GENERATED:
        return folder in GENERATED[target]
    if folder in BACKENDS:
        return target_folder in {"platform", folder}
    if target_folder in BACKENDS:
        return False
    if target_folder == folder or any({folder, target_folder} <= layer for layer in SAME_LAYER):
        return True
    if folder in CORE_ONLY and target_folder not in CORE | CORE_ONLY:
        return False
    return target_folder in RANK and RANK[target_folder] < RANK[folder]


def sources(root: Path):
    """The product's sources, outside the free folders, hidden folders and build trees."""
    for path in sorted(root.iterdir()):
        if path.name.startswith(".") or path.name in FREE:
            continue
        if path.is_dir():
            if (path / "CMakeCache.txt").exists():
                continue
            yield from (p for p in sorted(path.rglob("*")) if p.suffix in SOURCE_SUFFIXES and p.is_file())
        elif path.suffix in SOURCE_SUFFIXES:
            yield path


def faults(root: Path) -> list[str]:
    found = []
    checked = 0
    for path in sources(root):
        relative = path.relative_to(root).as_posix()
        folder = Path(relative).parent.as_posix()
        if folder not in KNOWN:
            found.append(f"{relative}: {folder}/ is not in the folder order")
            continue
        checked += 1
        for bracket, target in INCLUDE.findall(path.read_text(encoding="utf-8")):
            target_folder = Path(target).parent.as_posix()
            # A system header in angle brackets names no project folder.
            if bracket == "<" and target_folder.split("/")[0] not in {f.split("/")[0] for f in KNOWN}:
                continue
            if may_include(folder, target, target_folder) or (relative, target_folder) in ENTRY_POINTS:
                continue
            found.append(f"{relative}: includes {target} ({folder}/ may not include {target_folder}/)")
    if checked == 0:
        found.append(f"no sources found under {root}")
    return found


def main(root: Path) -> int:
    found = faults(root)
    for fault in found:
        print(fault, file=sys.stderr)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parents[2]))
