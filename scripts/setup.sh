#!/usr/bin/env bash
# Brings a Debian 12 machine to the point where Brimvale builds: the Debian packages, the pinned
# npm package, then an incremental build. A second run with nothing changed takes seconds.
#   BRIMVALE_BUILD_DIR  build folder (default: build)
#   BRIMVALE_SANITIZE   ON for an AddressSanitizer + UndefinedBehaviorSanitizer build
#   BRIMVALE_BENCH      OFF to skip the benchmarks
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

packages=(
  cmake ninja-build g++ clang clang-format libclang-rt-14-dev pkg-config git
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins qt6-svg-dev libqt6svg6
  qt6-webengine-dev qt6-webengine-dev-tools libqt6webenginecore6-bin qt6-translations-l10n
  libgl-dev libxkbcommon-dev libicu-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth xdotool x11-utils openbox imagemagick dbus dbus-x11 poppler-utils
  fonts-dejavu-core fonts-noto-cjk
  libenchant-2-dev hunspell-en-us hunspell-de-de hunspell-fr hunspell-es
  at-spi2-core python3-pyatspi qt6-wayland weston
)
command -v npm >/dev/null 2>&1 || packages+=(nodejs npm)

missing=()
status=$(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null || true)
for p in "${packages[@]}"; do
  grep -q "^$p install ok installed$" <<<"$status" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  install() { DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"; }
  # A fresh machine has no package lists yet; an old list may name versions no longer served.
  ls /var/lib/apt/lists/*_Packages >/dev/null 2>&1 || "${sudo_cmd[@]}" apt-get update -qq
  install || { "${sudo_cmd[@]}" apt-get update -qq && install; }
fi

# The Markdown parser, exactly as package-lock.json pins it.
if [ ! -f node_modules/marked/lib/marked.umd.js ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  echo "setup: npm ci"
  npm ci --no-audit --no-fund --silent
fi

build=${BRIMVALE_BUILD_DIR:-build}
sanitize=${BRIMVALE_SANITIZE:-OFF}
bench=${BRIMVALE_BENCH:-ON}
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DBRIMVALE_SANITIZE="$sanitize" -DBRIMVALE_BENCH="$bench" >/dev/null
fi
cmake --build "$build" -- -j"$(nproc)" ${BRIMVALE_BUILD_TARGETS:-}
