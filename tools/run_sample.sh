#!/usr/bin/env bash
# The main job on a generated sample: builds the Linux program, writes a small
# synthetic Biograph mCT acquisition (4 of the 621 sinograms, 13 TOF bins,
# randoms, scatter, normalisation and a 200 x 200 x 109 mu-map of 4.07 mm
# voxels) and converts it with 4 threads into sample/sample.vdf.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
bash "$top/tools/setup.sh"

build="${VELQOR_BUILD_DIR:-$top/build}/sample"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELQOR_BUILD_TESTS=OFF > /dev/null
ninja -C "$build" -j "$(nproc)" velqor_converter velqor_make_acquisition > /dev/null

work="${VELQOR_SAMPLE_DIR:-$top/out}"
mkdir -p "$work"
cd "$work"
"$build/tools/velqor_make_acquisition" --out acquisition --sinograms 4 --mumap 200 200 109 4.07 --seed 1
"$build/velqor_converter" -o sample -p acquisition/prompts.s.hdr -r acquisition/randoms.s.hdr \
  -s acquisition/scatter.s.hdr -n acquisition/norm.n.hdr -a acquisition/umap.v.hdr -T 4 -S 12345 -v 2

echo "Data file:   $work/sample/sample.vdf"
echo "Data header: $work/sample/sample.vdh"
echo "Log:         $work/sample/sample.log"
