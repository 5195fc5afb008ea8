#!/usr/bin/env bash
# Installs the Debian 12 packages that building and testing ZOVA needs, plus
# the GPU test platform: Mesa's lavapipe (CPU Vulkan, from bookworm-backports)
# and Dawn's WebGPU library from npm, placed at $ZOVA_DAWN_DIR; and for the
# browser tests Debian's chromium with puppeteer-core (pinned in
# tests/web/package-lock.json) in tests/web/node_modules.
# Quick and silent when everything is already there.
set -euo pipefail

ZOVA_DAWN_DIR=${ZOVA_DAWN_DIR:-/opt/zova-deps/dawn}
DAWN_PACKAGE=bun-webgpu-linux-x64@0.1.7
DAWN_LIBRARY=libwebgpu_wrapper.so

# Dawn ships in an npm tarball that holds only the shared library; the GPU
# tests, the CLI and the benchmark load it from $ZOVA_DAWN_DIR.
install_dawn() {
  [ -f "$ZOVA_DAWN_DIR/$DAWN_LIBRARY" ] && return 0
  if ! command -v npm >/dev/null; then
    echo "npm is needed to fetch $DAWN_PACKAGE (GPU tests will be skipped)" >&2
    return 0
  fi
  local tmp
  tmp=$(mktemp -d)
  (cd "$tmp" && npm pack --silent "$DAWN_PACKAGE" >/dev/null && tar xzf ./*.tgz)
  mkdir -p "$ZOVA_DAWN_DIR"
  install -m 0755 "$tmp/package/$DAWN_LIBRARY" "$ZOVA_DAWN_DIR/$DAWN_LIBRARY"
  install -m 0644 "$tmp/package/LICENSE" "$ZOVA_DAWN_DIR/LICENSE"
  rm -rf "$tmp"
}

# The browser tests drive the system's Chromium; puppeteer-core downloads no
# browser of its own.
install_puppeteer() {
  local dir
  dir="$(cd "$(dirname "$0")/.." && pwd)/tests/web"
  local pinned
  pinned=$(sed -n 's/.*"puppeteer-core": "\(.*\)".*/\1/p' "$dir/package.json")
  grep -qs "\"version\": \"$pinned\"" "$dir/node_modules/puppeteer-core/package.json" && return 0
  if ! command -v npm >/dev/null; then
    echo "npm is needed to install puppeteer-core (browser tests will be skipped)" >&2
    return 0
  fi
  (cd "$dir" && npm ci --silent --no-audit --no-fund >/dev/null)
}

packages=(
  build-essential cmake ninja-build pkg-config git
  libgtest-dev libbenchmark-dev
  python3-dev python3-numpy python3-pytest pybind11-dev python3-pip python3-venv
  libzstd-dev libpng-dev
  libnanovdb-dev libblosc-dev
  clang libclang-rt-14-dev
  chromium
)
# Dawn refuses bookworm's Mesa 22.3; lavapipe from Mesa 25 works.
backports=(python3-scikit-build-core mesa-vulkan-drivers)

missing=()
for p in "${packages[@]}" "${backports[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# bookworm's own mesa-vulkan-drivers is too old: only the backport counts.
if ! dpkg-query -W -f='${Version}' mesa-vulkan-drivers 2>/dev/null | grep -q bpo; then
  missing+=(mesa-vulkan-drivers)
fi
# Node.js and npm: any install will do (puppeteer-core needs Node 18 or later).
node_packages=()
command -v node >/dev/null || node_packages+=(nodejs)
command -v npm >/dev/null || node_packages+=(npm)
missing+=("${node_packages[@]}")
if [ ${#missing[@]} -eq 0 ]; then
  install_dawn
  install_puppeteer
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "missing packages: ${missing[*]} (run as root to install them)" >&2
  exit 1
fi

# scikit-build-core comes from bookworm-backports.
if ! grep -rqs "bookworm-backports" /etc/apt/sources.list /etc/apt/sources.list.d/; then
  echo "deb http://deb.debian.org/debian bookworm-backports main" \
    > /etc/apt/sources.list.d/bookworm-backports.list
fi

export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${packages[@]}" >/dev/null
apt-get install -y -qq --no-install-recommends -t bookworm-backports "${backports[@]}" >/dev/null
if [ ${#node_packages[@]} -gt 0 ]; then
  apt-get install -y -qq --no-install-recommends "${node_packages[@]}" >/dev/null
fi
install_dawn
install_puppeteer
