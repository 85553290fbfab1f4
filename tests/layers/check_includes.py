#!/usr/bin/env python3
"""Checks that every project include points down the layers.

The core (files, grid, mesh, export, import) includes only the core; the editor (app, its commands and
resources, view) includes the core, itself and the window-system interface; platform/ and each of
its backends include only platform/ (the backends their own folder too); tools/formats/ includes the
core and itself, tools/ the core, itself and tools/formats/. Only the program's entry point names the Qt backend. Tests and benchmarks may include anything.
version/Version.h, made by the build, may be included by the editor and the batch tool.
"""
import re
import sys
from pathlib import Path

CORE = {"base", "files", "grid", "mesh", "export", "import"}
EDITOR = {"app", "app/commands", "app/resources", "view"}
GENERATED = {"version"}

# folder of the including file -> folders it may include from
ALLOWED = {folder: CORE for folder in CORE}
ALLOWED.update({folder: CORE | EDITOR | GENERATED | {"platform"} for folder in EDITOR})
ALLOWED["platform"] = {"platform"}
ALLOWED["platform/qt"] = {"platform", "platform/qt"}
ALLOWED["platform/scripted"] = {"platform", "platform/scripted"}
# The batch tool's formats may link libraries beyond the standard one; the core never includes them.
ALLOWED["tools/formats"] = CORE | {"tools/formats"}
ALLOWED["tools"] = CORE | GENERATED | {"tools", "tools/formats"}
# The entry point picks the real backend.
EXCEPTIONS = {("app/main.cpp", "platform/qt")}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def main(root: Path) -> int:
    faults = []
    checked = 0
    for path in sorted(root.rglob("*")):
        if path.suffix not in (".h", ".cpp") or not path.is_file():
            continue
        relative = path.relative_to(root)
        folder = relative.parent.as_posix()
        if folder not in ALLOWED:
            continue
        checked += 1
        for target in INCLUDE.findall(path.read_text(encoding="utf-8")):
            target_folder = str(Path(target).parent.as_posix())
            if target_folder in ALLOWED[folder]:
                continue
            if (relative.as_posix(), target_folder) in EXCEPTIONS:
                continue
            faults.append(f"{relative}: includes {target} ({folder}/ may not include {target_folder}/)")
    if checked == 0:
        print(f"no sources found under {root}", file=sys.stderr)
        return 1
    for fault in faults:
        print(fault, file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parents[2]))
