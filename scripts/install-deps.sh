#!/usr/bin/env bash
# Installs every Debian package the project needs to build, run and test.
# Idempotent: quiet and quick when everything is already there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git ccache
  libgtest-dev libgmock-dev libbenchmark-dev
  libsdl2-dev libx11-dev libgl-dev libgl1-mesa-dri libegl-dev mesa-utils
  libgtk-3-dev
  zlib1g-dev
  # Mesh simplification (progressive meshes by vertex count).
  libmeshoptimizer-dev
  glslang-dev glslang-tools spirv-tools spirv-cross libspirv-cross-c-shared-dev
  libstb-dev libpng-dev libjpeg62-turbo-dev libfreetype-dev libfontconfig-dev fonts-dejavu-core
  libopenal-dev libsndfile1-dev
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  # Music: ADPCM in WAV and MIDI (with a small General MIDI sound font), and
  # what libav decodes.
  gstreamer1.0-plugins-bad gstreamer1.0-libav timgm6mb-soundfont
  # A private sound server gives the recording tests an input.
  pulseaudio
  xvfb xauth xdotool x11-utils imagemagick xdg-utils
  clang libclang-rt-14-dev
  python3-pyftpdlib
  # Freely licensed model files of many formats, which the model converters'
  # tests load.
  assimp-testmodels
  # The peer engine of the 3D frame benchmark (bench/irrlicht_peer_bench.cpp,
  # built only where it is installed).
  libirrlicht-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}" >&2
run=()
[ "$(id -u)" -ne 0 ] && run=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${run[@]}" apt-get update -qq >/dev/null
"${run[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
