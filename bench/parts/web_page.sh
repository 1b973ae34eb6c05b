#!/usr/bin/env bash
# The web workspace's page in headless chromium with 18 panes (the bundled run,
# LossHunter's water-loss search, XICs): time to the first chart, time and bytes of
# a selection and of a zoom, and how soon long work's progress window shows. Needs
# chromium and the node modules of host/web/browser_tests (tools/install-deps).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-build/release}" && pwd)"
if ! command -v node >/dev/null || [ ! -x /usr/bin/chromium ] || [ ! -d "$here/../host/web/browser_tests/node_modules" ]; then
  echo "skipped: node, chromium or host/web/browser_tests/node_modules is missing (tools/install-deps)"
  exit 0
fi
node "$here/web_page.mjs" "$build/bin/velmora" "$here/../../shared/data" "$build/plugins" "$build/host/web/testplugins"
