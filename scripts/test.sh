#!/usr/bin/env bash
# Installs what is missing, builds ZOVA and runs every test: the release
# build with its Python and browser tests, the AddressSanitizer +
# UndefinedBehaviorSanitizer build, the ThreadSanitizer build of the threaded
# parts, a pip install of the module, and a short libFuzzer run of every
# decoder of untrusted bytes. Warnings are errors in all of these builds
# (ZOVA_WERROR).
#
#   scripts/test.sh           the full run, as CI does it
#   scripts/test.sh --quick   the release build and its tests only, for the
#                             edit-test loop (no sanitizers, packaging or fuzzing)
set -euo pipefail
cd "$(dirname "$0")/.."

quick=0
case "${1:-}" in
  "") ;;
  --quick) quick=1 ;;
  *) echo "usage: scripts/test.sh [--quick]" >&2; exit 2 ;;
esac

scripts/install-deps.sh

jobs=$(nproc)

echo "== release build"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DZOVA_BUILD_PYTHON=ON \
  -DZOVA_WERROR=ON >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"
echo "== release tests again on the plain level (no run-time instruction sets)"
ZOVA_CPU=plain ctest --test-dir build --output-on-failure -j "$jobs"

echo "== python module tests"
PYTHONPATH="$PWD/build/python" /usr/bin/python3 -m pytest -q -p no:cacheprovider tests/python

echo "== browser tests (web/zova.js and the player in headless Chromium on WebGPU)"
# Node's test runner; every test skips loudly where Chromium or WebGPU is missing.
node --test tests/web/test_web.mjs

if [ "$quick" -eq 1 ]; then
  echo "== quick tests passed (release build only)"
  exit 0
fi

echo "== address + undefined behaviour sanitizer build"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZOVA_WERROR=ON \
  -DZOVA_SANITIZE=address,undefined -DZOVA_BUILD_BENCH=OFF -DZOVA_BUILD_PYTHON=OFF >/dev/null
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"

echo "== thread sanitizer build (pool, thread counts, log routes, reader, encoder, decoders, resampler, single-frame files and file tools)"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZOVA_WERROR=ON \
  -DZOVA_SANITIZE=thread -DZOVA_BUILD_BENCH=OFF -DZOVA_BUILD_PYTHON=OFF >/dev/null
cmake --build build-tsan -j "$jobs" --target test_core test_container test_frame test_tools
TSAN_OPTIONS=halt_on_error=1:allocator_may_return_null=1 ctest --test-dir build-tsan --output-on-failure -j "$jobs" \
  -R '^(ThreadPool|ThreadCount|Log|Reader|Encoder|Decoder|FrameResample|FrameFile|LegacyDecoder|ToolsConcurrency|ToolsThreadCount)\.'

echo "== packaging: pip install into a fresh virtual environment"
venv=$(mktemp -d)
trap 'rm -rf "$venv"' EXIT
/usr/bin/python3 -m venv --system-site-packages "$venv"
CMAKE_BUILD_PARALLEL_LEVEL="$jobs" "$venv/bin/pip" install -q --no-build-isolation . >/dev/null
(cd "$venv" && "$venv/bin/python" -c "import os, zova_encoder_py as z; assert z.__doc__ == 'ZOVA'
assert os.path.isfile(os.path.join(os.path.dirname(z.__file__), 'zova_encoder_py.pyi'))")

echo "== fuzzing every decoder of untrusted bytes (60 s per target)"
scripts/fuzz.sh 60

echo "== all tests passed"
