#!/usr/bin/env bash
# Benchmark of velqor_converter on a synthetic Biograph mCT acquisition.
#
#   bench/run_bench.sh [--sinograms N] [--threads "1 4 8"] [--repeat N] [--attenuation "acf mumap200 mumap400"]
#                      [--work DIR] [--build DIR] [--keep] [--program LABEL=PATH]...
#
# Generates the acquisition with velqor_make_acquisition (621 sinograms by
# default, the full size: 41.7 million bins, about 9 GB of output; fewer
# sinograms scale it down), measures the machine's I/O floor for it in the
# same run (read the inputs once, write the output's size once, copy it
# once), then converts it at each thread count with the ACF sinogram, with a
# 200 x 200 x 109 mu-map of 4.07 mm voxels and with a 400 x 400 x 109 mu-map
# of 2.036 mm voxels. Prints wall time, peak memory (and its ratio to the
# input arrays plus the shuffled list), output MB/s, the ratio to the I/O
# floor and the speed-up over one thread, and the ray tracer's own rate.
# With --repeat N every conversion runs N times, the thread counts taking
# turns, and the median wall time (largest peak memory) is reported, with
# every run's time.
# --program LABEL=PATH (repeatable) measures the given converter programs
# instead of the one built here (the generator is still built): with several,
# the programs take turns at each thread count of each repeat, and the table
# has one row per program and thread count.
# Every large file is removed at the end unless --keep is given.
set -euo pipefail

top="$(cd "$(dirname "$0")/.." && pwd)"
sinograms=621
threads="1 4 8"
work=""
build="${VELQOR_BUILD_DIR:-$top/build}/bench-release"
keep=0
repeat=1
modes="acf mumap200 mumap400"
programs=()
while [ $# -gt 0 ]; do
  case "$1" in
    --sinograms) sinograms="$2"; shift 2 ;;
    --threads) threads="$2"; shift 2 ;;
    --work) work="$2"; shift 2 ;;
    --build) build="$2"; shift 2 ;;
    --repeat) repeat="$2"; shift 2 ;;
    --attenuation) modes="$2"; shift 2 ;;
    --keep) keep=1; shift ;;
    --program)
      [[ "$2" == ?*=?* ]] || { echo "run_bench.sh: --program needs LABEL=PATH" >&2; exit 1; }
      programs+=("$2"); shift 2 ;;
    -h|--help) sed -n '2,25p' "$0"; exit 0 ;;
    *) echo "run_bench.sh: unknown option $1" >&2; exit 1 ;;
  esac
done
[ -n "$work" ] || work="$(mktemp -d "${TMPDIR:-/tmp}/velqor_bench.XXXXXX")"
mkdir -p "$work"
cleanup() { if [ "$keep" = 0 ]; then rm -rf "$work"; fi; }
trap cleanup EXIT

bash "$top/tools/setup.sh"
command -v /usr/bin/time > /dev/null || { echo "run_bench.sh: needs /usr/bin/time (GNU time)" >&2; exit 1; }

echo "== Build ($build)"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELQOR_BUILD_TESTS=OFF > /dev/null
ninja -C "$build" -j 4 velqor_converter velqor_make_acquisition > /dev/null
[ "${#programs[@]}" -gt 0 ] || programs=("built=$build/velqor_converter")
labels=()
declare -A program_path=()
for entry in "${programs[@]}"; do
  label="${entry%%=*}"
  path="$(realpath "${entry#*=}")"
  [ -x "$path" ] || { echo "run_bench.sh: $label: $path is not a program" >&2; exit 1; }
  [ -z "${program_path[$label]:-}" ] || { echo "run_bench.sh: label $label given twice" >&2; exit 1; }
  labels+=("$label")
  program_path[$label]="$path"
  echo "Program $label: $path"
done
generator="$build/tools/velqor_make_acquisition"
c++ -O2 -std=c++17 -ffp-contract=off -I"$top/conversion" "$top/bench/trace_rate.cc" "$top/conversion/oRayTracing.cc" \
  -o "$work/trace_rate"

cd "$work"
echo "== Acquisition: $sinograms sinograms x 168 views x 400 radial elements, 13 TOF bins ($work)"
"$generator" --out acq --sinograms "$sinograms" --acf --mumap 200 200 109 4.07 --seed 1 > /dev/null
# Only the mu-map of this second folder is used.
"$generator" --out mu400 --sinograms 1 --views 1 --elements 1 --no-randoms --no-scatter --no-norm \
  --mumap 400 400 109 2.036 > /dev/null

bins=$((sinograms * 168 * 400))
size_of() { stat -c %s "$@" | awk '{ s += $1 } END { printf "%.0f", s }'; }
common_inputs="acq/prompts.s acq/randoms.s acq/scatter.s acq/norm.n"
# Input arrays as held in memory: every data file read, plus the TOF-summed
# prompts; plus the shuffled list of bins.
reference_memory() { echo $(( $(size_of $common_inputs "$1") + 4 * bins + 4 * bins )); }

seconds() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }
now() { date +%s.%N; }

converter_run() {  # program-label threads attenuation-option attenuation-file
  rm -rf out
  /usr/bin/time -f "%e %M" -o time.txt "${program_path[$1]}" -o out -p acq/prompts.s.hdr -r acq/randoms.s.hdr \
    -s acq/scatter.s.hdr -n acq/norm.n.hdr "$3" "$4" -T "$2" -S 1 > run.log 2>&1 \
    || { echo "converter $1 failed:"; cat run.log; exit 1; }
  read -r wall rss < time.txt
  output_size=$(size_of out/out.vdf)
  rm -rf out
}

echo "== I/O floor"
converter_run "${labels[0]}" 1 -A acq/acf.a.hdr
first_wall=$wall
first_rss=$rss
t0=$(now); cat $common_inputs acq/acf.a > /dev/null; t1=$(now)
blocks=$(( (output_size + 4194303) / 4194304 ))
dd if=/dev/zero of=floor.bin bs=4M count="$blocks" status=none; t2=$(now)
cp floor.bin floor2.bin; t3=$(now)
rm -f floor.bin floor2.bin
read_s=$(seconds "$t0" "$t1"); write_s=$(seconds "$t1" "$t2"); copy_s=$(seconds "$t2" "$t3")
floor=$(awk -v a="$read_s" -v b="$write_s" -v c="$copy_s" 'BEGIN { printf "%.3f", a + b + c }')
echo "read inputs ${read_s} s + write $((output_size / 1000000)) MB ${write_s} s + copy ${copy_s} s = ${floor} s"

echo "== Conversion ($bins bins, output $((output_size / 1000000)) MB, median of $repeat run(s))"
printf "%-14s %-10s %7s %9s %10s %9s %9s %8s %8s  %s\n" attenuation program threads "wall (s)" "peak (MB)" "mem ratio" "MB/s" "x floor" \
  speed-up "runs (s)"
median() { tr ' ' '\n' | grep -v '^$' | sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2];
  else printf "%.2f", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
largest() { tr ' ' '\n' | grep -v '^$' | sort -g | tail -1; }
for mode in $modes; do
  case $mode in
    acf) option=-A; file=acq/acf.a.hdr; data=acq/acf.a ;;
    mumap200) option=-a; file=acq/umap.v.hdr; data=acq/umap.v ;;
    mumap400) option=-a; file=mu400/umap.v.hdr; data=mu400/umap.v ;;
    *) echo "run_bench.sh: unknown attenuation $mode" >&2; exit 1 ;;
  esac
  reference=$(reference_memory "$data")
  declare -A walls=() peaks=() single=()
  for ((r = 1; r <= repeat; r++)); do
    for t in $threads; do
      for label in "${labels[@]}"; do
        if [ "$mode" = acf ] && [ "$t" = 1 ] && [ "$r" = 1 ] && [ "$label" = "${labels[0]}" ]; then
          wall=$first_wall; rss=$first_rss
        else
          converter_run "$label" "$t" "$option" "$file"
        fi
        walls[$label,$t]="${walls[$label,$t]:-} $wall"
        peaks[$label,$t]="${peaks[$label,$t]:-} $rss"
      done
    done
  done
  for t in $threads; do
    for label in "${labels[@]}"; do
      wall=$(echo "${walls[$label,$t]}" | median)
      rss=$(echo "${peaks[$label,$t]}" | largest)
      [ -n "${single[$label]:-}" ] || single[$label]=$wall
      awk -v m="$mode" -v p="$label" -v t="$t" -v w="$wall" -v r="$rss" -v ref="$reference" -v s="$output_size" \
        -v f="$floor" -v one="${single[$label]}" -v runs="${walls[$label,$t]# }" 'BEGIN {
        printf "%-14s %-10s %7d %9.2f %10.0f %9.3f %9.0f %8.2f %8.2f  %s\n",
        m, p, t, w, r / 1024, r * 1024 / ref, s / w / 1e6, w / f, one / w, runs }'
    done
  done
  unset walls peaks single
done

echo "== Ray tracer alone (one core)"
"$work/trace_rate" 200 200 109 4.07 200000
"$work/trace_rate" 400 400 109 2.036 100000
echo "== Machine: $(nproc) cores, $(date -u '+%Y-%m-%d %H:%M UTC')"
