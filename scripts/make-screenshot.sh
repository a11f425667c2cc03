#!/usr/bin/env bash
# Re-makes docs/screenshot.png, the README's picture: the HoTT window on a real vario log with
# its altitude and climb rate charted, in English, drawn on a virtual X display (Xvfb, from
# install-deps.sh).
#
#   scripts/make-screenshot.sh [LOG] [OUT.png]
#
# Defaults: a HoTT binary vario log of the samples beside the clone and docs/screenshot.png.
# Needs a build with the GUI (build/tools/zorvik_screenshot; BUILD=other-folder for another).
set -euo pipefail
cd "$(dirname "$0")/.."
build="${BUILD:-build}"
log="${1:-../shared/samples/hott/0001_2017-8-18_Vario_Alarm.bin}"
out="${2:-docs/screenshot.png}"
tool="$build/tools/zorvik_screenshot"
if [[ ! -x "$tool" ]]; then
  echo "$tool is missing: build it with cmake --build $build --target zorvik_screenshot" >&2
  exit 1
fi
if [[ ! -f "$log" ]]; then
  echo "no log at $log (give one as the first argument)" >&2
  exit 1
fi
mkdir -p "$(dirname "$out")"
xvfb-run --auto-servernum --server-args="-screen 0 1400x860x24" \
  "$tool" "$log" "$out" --language en --size 1400x860 "Altitude(m)" "Vario(m/s)"
ls -l "$out"
