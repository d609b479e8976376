#!/usr/bin/env bash
# Installs every Debian package the build, the program and the tests need.
# Idempotent: does nothing when all are present; runs apt-get update only when
# something is missing.
set -euo pipefail

PACKAGES=(
  # toolchain
  g++ cmake ninja-build pkg-config ccache
  # the layer checker (tools/check-layers.py)
  python3
  # 3D import, UI, core libraries
  libassimp-dev libimgui-dev
  libboost-dev libboost-graph-dev libboost-stacktrace-dev
  libspdlog-dev libfmt-dev nlohmann-json3-dev
  libopencv-core-dev libopencv-imgproc-dev
  libstb-dev libmsgsl-dev libglm-dev
  # image files
  libpng-dev libturbojpeg0-dev libjpeg62-turbo-dev
  # media
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev ffmpeg
  libsdl2-dev libasound2-dev
  # network and compression
  libssl-dev zlib1g-dev libminizip-dev
  # GPU
  libvulkan-dev mesa-vulkan-drivers glslang-tools spirv-tools vulkan-validationlayers
  # X11
  libx11-dev libxrandr-dev libxcomposite-dev libxtst-dev libxext-dev libxfixes-dev
  # file dialogs: the desktop portal over D-Bus (dbus-daemon runs a private bus in tests), and zenity's
  # chooser for desktops without the portal
  libdbus-1-dev dbus-daemon zenity
  # user-interface font
  fonts-jetbrains-mono
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth
  # the remote-control page is tested in a headless browser
  chromium
  # fuzz harnesses (libFuzzer with clang's sanitizer runtimes)
  clang libclang-rt-14-dev
  # profiling the renderer's frame and the driver's threads (perf record / perf sched)
  linux-perf
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
