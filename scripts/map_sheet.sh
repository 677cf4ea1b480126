#!/bin/sh
# Draws docs/images/map-*.png: the sheet of maps (scripts/map_sheet.cpp,
# compiled against the build in build/) and the gradient control as
# `nimbal preview` writes it. Run from the project root after a build.
set -e
B=build
c++ -std=c++20 -O1 -ffp-contract=off -Isrc -I. scripts/map_sheet.cpp -o $B/map_sheet \
    -Wl,-rpath,$PWD/$B/bin $B/src/libnimbal_lib.a $B/bin/libnimbal_core.so $B/host/libnimbal_host.a \
    -ldl -lpng -lz
$B/map_sheet docs/images
NIMBAL_DEVELOPMENT=1 $B/bin/nimbal preview NimbalColorMapper --control \
    --marker 0.5=1,0,0 --marker 0.8=0,0.3,1 -o docs/images/map-gradient-control.png
