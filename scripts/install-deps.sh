#!/usr/bin/env bash
# Installs every Debian package the project needs to build, run and test,
# each named here directly (scripts/check-deps.py, part of the test command,
# fails on a file or program the build or the tests use from a package that
# neither this list nor its dependencies bring).
# Idempotent: quiet and quick when everything is already there.
# --list prints the packages, one a line, and installs nothing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git ccache
  libgtest-dev libgmock-dev libbenchmark-dev
  libsdl2-dev libx11-dev libgl-dev libopengl-dev libglx-dev libgl1-mesa-dri libegl-dev mesa-utils
  # GLib's own calls serve the dialogs and the media player beside GTK's.
  libgtk-3-dev libglib2.0-dev
  zlib1g-dev
  # The session protocol's key agreement and keyed hash.
  libsodium-dev
  # Mesh simplification (progressive meshes by vertex count).
  libmeshoptimizer-dev
  glslang-dev glslang-tools spirv-tools spirv-cross libspirv-cross-c-shared-dev
  libstb-dev libpng-dev libjpeg62-turbo-dev libfreetype-dev libfontconfig-dev fonts-dejavu-core
  # ALSA's headers for its error handler, which OpenAL's output reports through.
  libopenal-dev libsndfile1-dev libasound2-dev
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  # Music: ADPCM in WAV and MIDI (with a small General MIDI sound font), and
  # what libav decodes.
  gstreamer1.0-plugins-bad gstreamer1.0-libav timgm6mb-soundfont
  # A private sound server gives the recording tests an input.
  pulseaudio
  xvfb xauth xdotool x11-utils imagemagick xdg-utils
  clang libclang-rt-14-dev
  # The layer and dependency checks, the fixture script and the FTP tests'
  # server.
  python3 python3-pyftpdlib
  # Archives, sound and XML files that tests make and read with the usual
  # tools.
  zip unzip 7zip sox libxml2-utils
  # The manual page's test reads it as man does.
  man-db
  # The command reference (the reference target) is built from the headers.
  doxygen
  # Freely licensed model files of many formats, which the model converters'
  # tests load.
  assimp-testmodels
  # The peer engine of the 3D frame benchmark (bench/irrlicht_peer_bench.cpp,
  # built only where it is installed).
  libirrlicht-dev
)

if [ "${1:-}" = --list ]; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

# One query for the whole list: the packages dpkg knows as installed.
installed=$(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null |
  awk '$NF == "installed" { print $1 }' || true)
missing=()
for p in "${packages[@]}"; do
  grep -qxF "$p" <<<"$installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

run=()
[ "$(id -u)" -ne 0 ] && run=(sudo)
export DEBIAN_FRONTEND=noninteractive
echo "install-deps: updating package lists" >&2
"${run[@]}" apt-get update
echo "install-deps: installing ${#missing[@]} packages: ${missing[*]}" >&2
"${run[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
echo "install-deps: done" >&2
