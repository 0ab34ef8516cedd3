#!/usr/bin/env bash
# Builds the saver and runs it full screen (pass other screen-saver switches
# to run it another way: /c for the settings dialog).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/build-saver.sh
if [ $# -eq 0 ]; then set -- /s; fi
exec build/bin/vantrel "$@"
