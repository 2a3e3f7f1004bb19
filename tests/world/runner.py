"""Runs one scenario of a scenario script: SCRIPT NAME PROGRAM [TOOL...], or lists them with
SCRIPT --list, which is how CMake learns the scenarios, so none is written in two places."""
import sys
import time


def main(scenarios, make_scene, tools=(), program="PROGRAM"):
    """`scenarios` maps names to functions of a scene; `make_scene(name, program, *tools)` gives
    the scene, one path for each name in `tools`; `program` names the first path in the usage."""
    if sys.argv[1:] == ["--list"]:
        print(";".join(scenarios))
        return
    names = [program, *tools]
    if len(sys.argv) != 2 + len(names) or sys.argv[1] not in scenarios:
        sys.exit(f"usage: {sys.argv[0]} {{{','.join(scenarios)}}} {' '.join(names)}\n"
                 f"       {sys.argv[0]} --list")
    name, paths = sys.argv[1], sys.argv[2:]
    started = time.monotonic()
    try:
        with make_scene(name, *paths) as scene:
            scenarios[name](scene)
    except Exception:  # already reported by the scene
        sys.exit(1)
    print(f"passed: {name} in {time.monotonic() - started:.1f} s")
