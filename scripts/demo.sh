#!/usr/bin/env bash
# The main job end to end: installs what is missing, builds the library, the
# zova tool and the Python module, then builds an animated scene in Python,
# encodes it with audio and inspects and decodes the result natively.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DZOVA_BUILD_PYTHON=ON >/dev/null
cmake --build build -j "$(nproc)" --target zova_cli zova_encoder_py

PYTHONPATH="$PWD/build/python${PYTHONPATH:+:$PYTHONPATH}" \
  /usr/bin/python3 examples/demo.py --output out/demo.zova --zova build/apps/zova "$@"
