#!/usr/bin/env python3
"""Fails when a source file includes across a layer the wrong way.

    scripts/check_layers.py [ROOT]      check the tree at ROOT (default: this one)
    scripts/check_layers.py --self-test check that planted wrong-way includes are caught

The rule (docs/architecture.md, "Layers"): host/ includes only host/; core/
includes only src/core-interface/, and never, even through a header, the host;
src/core-interface/ may use the host (the renderer-facing interfaces sit on the
host's BaseInterface); the library (the rest of src/) uses host/ and
src/core-interface/; renderer/ uses host/ and src/core-interface/; cli/ uses
those and renderer/ (the tool renders as a host does, through the renderer
plug-in); neither reaches a class folder of the library. tests/, fuzz/ and bench/ may include
anything.
"""
import os
import re
import sys
import tempfile

ALLOWED = {
    "host": {"host"},
    "core": {"core", "core-interface"},
    "core-interface": {"core-interface", "host"},
    "library": {"library", "core-interface", "host"},
    "renderer": {"renderer", "core-interface", "host"},
    "cli": {"cli", "core-interface", "host", "renderer"},
}
# Layers that must not reach the host even through a header they include.
NO_HOST_BELOW = {"core"}
CHECKED_DIRS = ["host", "core", "src", "renderer", "cli"]
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SOURCE = (".h", ".hpp", ".cpp", ".inl")


def layer_of(root, path):
    rel = os.path.relpath(path, root).replace(os.sep, "/")
    top = rel.split("/", 1)[0]
    if top == "src":
        return "core-interface" if rel.startswith("src/core-interface/") else "library"
    return top if top in ALLOWED else None


def resolve(root, including, name):
    """The file an include names, searched as the compiler would for the
    includer's own folder and the roots the layers' headers are spelt from."""
    for base in (os.path.dirname(including), os.path.join(root, "src"), root):
        candidate = os.path.normpath(os.path.join(base, name))
        if os.path.isfile(candidate):
            return candidate
    return None


def includes_of(root, path, cache):
    if path not in cache:
        found = []
        with open(path, encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                m = INCLUDE.match(line)
                if m:
                    target = resolve(root, path, m.group(1))
                    if target:
                        found.append((number, m.group(1), target))
        cache[path] = found
    return cache[path]


def check(root):
    root = os.path.abspath(root)
    cache = {}
    problems = []
    for top in CHECKED_DIRS:
        for folder, _, files in os.walk(os.path.join(root, top)):
            for name in sorted(files):
                if not name.endswith(SOURCE):
                    continue
                path = os.path.join(folder, name)
                source_layer = layer_of(root, path)
                if source_layer is None:
                    continue
                rel = os.path.relpath(path, root)
                for number, spelt, target in includes_of(root, path, cache):
                    target_layer = layer_of(root, target)
                    if target_layer is not None and target_layer not in ALLOWED[source_layer]:
                        problems.append(f"{rel}:{number}: includes \"{spelt}\" "
                                        f"({source_layer} -> {target_layer})")
                if source_layer in NO_HOST_BELOW:
                    chain = reaches_host(root, path, cache)
                    if chain:
                        shown = " -> ".join(os.path.relpath(p, root) for p in chain)
                        problems.append(f"{rel}: reaches the host through {shown}")
    return problems


def reaches_host(root, start, cache):
    seen = {start}
    stack = [(start, [start])]
    while stack:
        path, chain = stack.pop()
        for _, _, target in includes_of(root, path, cache):
            if layer_of(root, target) == "host":
                return chain + [target]
            if target not in seen:
                seen.add(target)
                stack.append((target, chain + [target]))
    return None


def self_test():
    planted = {
        "host/Max.h": '#include "host/Types.h"\n',
        "host/Types.h": "",
        "host/Bad.cpp": '#include "core-interface/Values.h"\n',
        "src/core-interface/Values.h": "",
        "src/core-interface/OnHost.h": '#include "host/Max.h"\n',
        "core/Good.cpp": '#include "core-interface/Values.h"\n',
        "core/Bad.cpp": '#include "core-interface/OnHost.h"\n',
        "src/Scatter/Scatter.h": '#include "host/Max.h"\n#include "core-interface/Values.h"\n',
        "src/Resources.h": "",
        "src/Scatter/Scatter.cpp": '#include "Scatter.h"\n#include "Resources.h"\n',
        "renderer/Bad.cpp": '#include "Scatter/Scatter.h"\n',
        "cli/Bad.cpp": '#include "renderer/Good.h"\n#include "Scatter/Scatter.h"\n',
        "renderer/Good.h": "",
        "src/Proxy/Bad.cpp": '#include "cli/Tool.h"\n',
        "cli/Tool.h": "",
    }
    expected = {"host/Bad.cpp:1", "core/Bad.cpp: reaches",
                "renderer/Bad.cpp:1", "cli/Bad.cpp:2", "src/Proxy/Bad.cpp:1"}
    with tempfile.TemporaryDirectory() as root:
        for rel, text in planted.items():
            os.makedirs(os.path.dirname(os.path.join(root, rel)), exist_ok=True)
            with open(os.path.join(root, rel), "w") as f:
                f.write(text)
        problems = check(root)
    got = set()
    for p in problems:
        key = p.split(": ", 1)[0]
        got.add("core/Bad.cpp: reaches" if "reaches the host" in p else key)
    if got != expected:
        print("layer check self-test: expected", sorted(expected), "got", sorted(got))
        for p in problems:
            print("  ", p)
        return 1
    print(f"layer check self-test: {len(problems)} planted wrong-way includes caught")
    return 0


def main(argv):
    if len(argv) > 1 and argv[1] == "--self-test":
        return self_test()
    root = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    problems = check(root)
    for p in problems:
        print(p)
    if problems:
        print(f"{len(problems)} include(s) cross a layer the wrong way (see docs/architecture.md, Layers)")
        return 1
    print("layers: every include goes the allowed way")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
