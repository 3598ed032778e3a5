#!/usr/bin/env bash
# Installs the build tools if missing, then:
#   1. builds a Release tree in build/ and runs every test there (the large-input test included);
#   1b. builds the Debian packages, unpacks them into a scratch root and builds and runs a C and a
#      CMake consumer and the Python module against them (scripts/package-check.sh);
#   2. runs the reference cases and the path tests again on every other code level this CPU has
#      (ZELMAR_SIMD=reference, portable, avx2, avx512);
#   2b. cross-compiles the portable tree (plain C++ levels only) for 64-bit ARM (build-aarch64/,
#      without the companion programs, whose libraries exist here for this machine only) and runs
#      its arithmetic and threads tests under qemu-aarch64, the reference cases on both levels
#      there (reference and portable): the same bytes on another instruction set;
#   3. builds build-asan/ with AddressSanitizer and UndefinedBehaviorSanitizer and runs the same
#      tests under them, any report failing the run (the reference cases must still match bit for bit);
#   3b. builds zelmar2 with ThreadSanitizer in build-tsan/ and runs the threads' tests, the
#      reference cases on four threads, a converted run with its decoder and encoder beside the
#      threads and the stopped runs with it, any data race failing the run;
#   4. builds the fuzz targets with clang in build-fuzz/ and runs each briefly on the seed corpus.
set -euo pipefail
cd "$(dirname "$0")/.."

# libebur128-dev: loudness for the loudness stage and the processing report; libseccomp-dev: the
# codec helper's sandbox; libcpp-httplib-dev: the studio's server; chromium: the report's browser
# test; chromium-driver and python3-selenium: the studio's browser test; g++-aarch64-linux-gnu and qemu-user:
# the 64-bit ARM build and its tests; time: the peak memory of the large input through pipes;
# pybind11 and Debian's python3 with pytest, numpy, soundfile and dask's distributed scheduler: the
# Python module and its tests; dpkg-dev and file: the Debian packages (dpkg-shlibdeps); lv2-dev, sordi
# (lv2_validate's checker), liblilv-dev and lilv-utils, lv2file, jalv and jackd2: the LV2 plug-in,
# its test host, its runs in Debian's hosts and its benchmark.
packages=(cmake g++ make libgtest-dev googletest pkg-config clang libclang-rt-14-dev libsndfile1-dev
  libsoxr-dev libebur128-dev libavformat-dev libavcodec-dev ffmpeg libseccomp-dev
  libcpp-httplib-dev libtag1-dev python3-mutagen chromium chromium-driver
  python3-selenium g++-aarch64-linux-gnu qemu-user time
  pybind11-dev python3-pybind11 python3-dev python3-pytest python3-numpy python3-soundfile
  python3-distributed dpkg-dev file lv2-dev sordi liblilv-dev lilv-utils lv2file jalv jackd2)
missing=()
for package in "${packages[@]}"; do
  dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package")
done
if ((${#missing[@]})); then
  if [[ $(id -u) -ne 0 ]]; then
    echo "missing packages (install them as root): ${missing[*]}" >&2
    exit 1
  fi
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi

stage() { echo "=== $* ($SECONDS s)"; }

stage "Release build and tests"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DZELMAR_TESTS=ON -DPython3_EXECUTABLE=/usr/bin/python3
cmake --build build -j2
ctest --test-dir build --output-on-failure -j2

stage "Debian packages, installed into a scratch root and used"
# The library, the program and the Python module as packages; consumers built against them.
scripts/package-check.sh build

stage "Reference cases on every code level"
# The Release tree picks the fastest level this CPU has; every other level must give the same
# bytes, on one thread and on several. A level the CPU lacks falls back to the fastest one (with a
# note on standard error).
for level in reference portable avx2 avx512; do
  ZELMAR_SIMD=$level ctest --test-dir build --output-on-failure -j2 -R 'Recorded|Fft|ThreadsStress'
done

stage "64-bit ARM build and tests under qemu"
# GoogleTest is built for the target from /usr/src/googletest; the tests start zelmar2 through a
# script that runs it under qemu-aarch64 (tests/CMakeLists.txt).
cmake -S . -B build-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake \
  -DCMAKE_BUILD_TYPE=Release -DZELMAR_PORTABLE=ON -DZELMAR_COMPANIONS=OFF -DZELMAR_TESTS=ON
cmake --build build-aarch64 -j2
# This tree is the build of the plain C++ levels alone. Under emulation every test costs ten
# times its time here, so what runs is what another instruction set can change: the arithmetic,
# the threads (the stress test on short inputs among them) and the reference cases. The reference
# cases on 1, 2 and 4 threads and through pipes, and the tests of pipes, signals, file modes and
# bad arguments (the same system calls on either machine), run on x86-64.
arm_skipped='RecordedThreads|ReferenceRunThroughPipes|^Pipes\.|^BadInput\.|^RunOnFiles\.|^Interrupted\.|^Permissions\.'
ctest --test-dir build-aarch64 --output-on-failure -j2 -LE large -E "$arm_skipped"
# The run above took the portable level, the fastest one there; now the readable one.
ZELMAR_SIMD=reference ctest --test-dir build-aarch64 --output-on-failure -j2 -R 'Recorded|Fft' \
  -E "$arm_skipped"

stage "Sanitizer build and tests"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELMAR_SANITIZE=ON -DZELMAR_TESTS=ON
cmake --build build-asan -j2
# The large-input test would take many minutes under the sanitizers; it runs in the Release tree.
# The reference cases on several threads: four threads are enough here. The studio's browser
# test runs in the Release tree: under the sanitizers Chromium and the server together outlast its
# waits on a loaded machine, and its HTTP test still runs here.
ASAN_OPTIONS=halt_on_error=1:detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j2 -LE large -E 'RecordedThreads.*threads[12]$|^Browser\.Studio'

stage "ThreadSanitizer build and tests"
# Only the program, under ThreadSanitizer, run by the Release tree's tests
# (ZELMAR_BINARY_OVERRIDE): the threads' tests, the reference cases on four threads, a converted
# run, the stopped runs and the loudness stage's two threads in the program, any data
# race ending the program with code 66. The many repeats of the stress test are left to the other
# stages: the sanitizer finds a race from any one order the threads meet in.
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELMAR_TSAN=ON -DZELMAR_TESTS=OFF
cmake --build build-tsan -j2 --target zelmar2
# The Release build's codec helper serves it: decoding and encoding run beside the threads.
ln -sf "$PWD/build/zelmar2-codec" build-tsan/zelmar2-codec
ln -sf "$PWD/build/zelmar2-codec-m4a" build-tsan/zelmar2-codec-m4a
# The failing-read row injects its fault through a filter that the sanitized program's loader meets
# first (it reads libtsan through descriptor 3); the plain trees run it.
ZELMAR_BINARY_OVERRIDE="$PWD/build-tsan/zelmar2" TSAN_OPTIONS=halt_on_error=1:exitcode=66 \
  ctest --test-dir build --output-on-failure -j2 \
  -R '^Threads\.|RecordedThreads.*threads4$|^Formats\.CdQuality|^Interrupted\.|^Loudness\.StageInTheProgram' \
  -E '^Threads\.AFailingReadEndsEveryThreadCountAlike$'

stage "Fuzz targets"
cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DZELMAR_SANITIZE=ON -DZELMAR_FUZZ=ON -DZELMAR_TESTS=OFF
cmake --build build-fuzz -j2 --target fuzz_command_line fuzz_file_run fuzz_decode fuzz_library
scripts/run-fuzzers.sh build-fuzz 20

stage "All passed"
