#!/usr/bin/env bash
# Checks that the build follows the architecture: for every library of ours it
# lists the include directories its sources are compiled with and the libraries
# it links, and fails on any edge against the direction
#   engine platform <- engine core <- engine raster <- engine host, engine probe <- viewer <- app
#   (the kit links nothing of ours, svg only the engine platform's queues;
#   prefs builds on the engine core; stage, the view node, on the engine core;
#   export on stage, never on the viewer, which opens the export window;
#   the viewer's file operations on nothing of ours, its metadata reader on the
#   engine platform's decoders alone;
#   the thumbnail cache and its workers on the engine platform's decoders and queues;
#   the decoding helpers and their client on the engine platform's decoders)
# and inside the kit, one library per folder:
#   base <- css <- resource <- style <- layout <- view <- loader, base <- label <- view
# Usage: scripts/check-layers.sh [build folder]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
exec python3 - "$PWD" "$build" <<'PY'
import json, os, re, sys

source, build = sys.argv[1], os.path.abspath(sys.argv[2])
roots = os.path.join(build, "include")

# The kit's folders, each building only on those below it; label, a plain
# text widget, needs nothing of the kit above base and is shown by view.
kit_chain = ["veldt_base", "veldt_css", "veldt_resource", "veldt_style", "veldt_layout",
             "veldt_view", "veldt_loader"]
kit_allowed = {t: set(kit_chain[:i]) for i, t in enumerate(kit_chain)}
kit_allowed["veldt_label"] = {"veldt_base"}
kit_allowed["veldt_view"] |= {"veldt_label"}
kit_allowed["veldt_loader"] |= {"veldt_label"}
kit = set(kit_allowed)

# What each library of ours may build on (its own root is always allowed).
allowed = {
    "orra_platform": set(),
    "orra": {"orra_platform"},
    # The raster backend draws the core's scenes with Qt Gui's painter.
    "orra_raster": {"orra", "orra_platform"},
    "orra_host": {"orra", "orra_platform", "orra_raster"},
    # Which backend draws: probes the machine without Qt or GL, beside the host.
    "orra_probe": {"orra", "orra_platform"},
    "mura_svg": {"orra_platform"},
    **kit_allowed,
    "mura_prefs": {"orra", "orra_platform"},
    # The view node that frames an image, shared by the viewer and the video export.
    "mura_stage": {"orra", "orra_platform"},
    # The video timeline shows each image in a view node and rasterizes SVG files;
    # it never builds on the viewer, whose window opens the export sheet.
    "mura_export": {"orra", "orra_platform", "orra_raster", "orra_host", "mura_svg", "mura_prefs", "mura_stage", "veldt"} | kit,
    "mura_viewer": {"orra", "orra_platform", "orra_raster", "orra_host", "orra_probe", "mura_svg", "mura_prefs", "mura_stage", "veldt", "mura_export", "mura_fileops", "mura_thumbs", "mura_metadata"} | kit,
    # The viewer's file operations stand on Qt Core alone.
    "mura_fileops": set(),
    # The shared thumbnail cache, its thumbnail making and its workers: the
    # engine's decoders and queues, nothing above them.
    "mura_thumbs": {"orra_platform"},
    # The metadata reader stands on libexiv2, and on the engine platform's
    # decoders for the EXIF blocks of HEIF, AVIF and JPEG XL files.
    "mura_metadata": {"orra_platform"},
    # The decoding helpers' client and message format, and the helper's own
    # code: the engine's decoders run in another process, nothing above them.
    "mura_decoder": {"orra_platform"},
    "mura_decoder_helper": {"orra_platform", "mura_decoder"},
}
# Qt modules a layer may see: none in the engine core, no widgets below the host.
qt_allowed = {
    "orra": set(),
    "orra_probe": set(),
    "orra_platform": {"Core", "Gui"},
    "orra_raster": {"Core", "Gui"},
    "mura_svg": {"Core", "Gui"},
    "mura_stage": {"Core", "Gui"},
    "mura_fileops": {"Core"},
    "mura_thumbs": {"Core", "Gui"},
    "mura_metadata": set(),
    "mura_decoder": {"Core", "Gui"},
    "mura_decoder_helper": {"Core", "Gui"},
    # The kit's folders below the views draw nothing and see no widgets.
    "veldt_base": {"Core", "Gui"},
    "veldt_css": {"Core", "Gui"},
    "veldt_resource": {"Core", "Gui", "Network"},
    "veldt_style": {"Core", "Gui"},
}

failures = []
links, listed = {}, set()
with open(os.path.join(build, "layers.txt")) as f:
    for line in f:
        target, libs, _ = line.rstrip("\n").split("|")
        listed.add(target)
        links[target] = [l for l in libs.split(";") if l and not l.startswith("::@")]

includes = {}
with open(os.path.join(build, "compile_commands.json")) as f:
    for entry in json.load(f):
        m = re.search(r"CMakeFiles/([^/]+)\.dir/", entry.get("output", "") + " " + entry["command"])
        if not m:
            continue
        dirs = includes.setdefault(m.group(1), set())
        for flag, path in re.findall(r"(-I|-isystem )\s*(\S+)", entry["command"]):
            dirs.add(os.path.normpath(os.path.join(entry["directory"], path)))

def qt_module(name):
    m = re.search(r"Qt6?::(\w+)|/qt6/Qt(\w+)", name)
    return (m.group(1) or m.group(2)) if m else None

for target in sorted(allowed):
    if target not in listed:
        continue
    ok = allowed[target] | {target}
    for lib in links.get(target, []):
        lib = re.sub(r"^\$<LINK_ONLY:(.*)>$", r"\1", lib)
        if lib in allowed and lib not in ok:
            failures.append(f"{target} links {lib}, a layer it must not build on")
        mod = qt_module(lib)
        if mod and target in qt_allowed and mod not in qt_allowed[target]:
            failures.append(f"{target} links Qt {mod}")
    for d in sorted(includes.get(target, ())):
        if d.startswith(roots + os.sep):
            root = os.path.relpath(d, roots).split(os.sep)[0]
            if root not in ok:
                failures.append(f"{target} sees the headers of {root} ({d})")
        elif d == source or (d.startswith(source + os.sep) and not d.startswith(build + os.sep)):
            failures.append(f"{target} has a source folder on its include path ({d})")
        mod = qt_module(d)
        if mod and target in qt_allowed and mod not in qt_allowed[target]:
            failures.append(f"{target} sees Qt {mod} headers ({d})")
        if target in qt_allowed and not qt_allowed[target] and re.search(r"/qt6?(/|$)", d):
            failures.append(f"{target} sees Qt headers ({d})")
    print(f"{target}: links {', '.join(links.get(target, [])) or 'nothing'}")
    for d in sorted(includes.get(target, ())):
        print(f"    -I {d}")

missing = [t for t in ("orra", "orra_platform", "orra_raster", "orra_host", "orra_probe", "mura_stage", "mura_thumbs", "mura_export", "mura_viewer", *sorted(kit)) if t not in listed]
if missing:
    failures.append("no such layer target: " + ", ".join(missing))
for f in failures:
    print("layer violation: " + f, file=sys.stderr)
sys.exit(1 if failures else 0)
PY
