#!/usr/bin/env bash
# Installs what the tests need, builds everything and runs every test: host (GoogleTest), page
# logic (Vitest), the page in Chromium (Playwright) and the real program under Xvfb (WebDriver).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh --test
tools/build-all.sh
export GST_PLUGIN_FEATURE_RANK=fakeaudiosink:MAX
echo "== host tests"
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --test-dir build --output-on-failure -j2
echo "== page type check"
npx tsc -p page/tsconfig.json
echo "== page unit tests"
npx vitest run --config page/vitest.config.ts
echo "== page in Chromium"
node --test --test-concurrency=1 page/tests/browser/
echo "== desktop program"
xvfb-run -a -s "-screen 0 1600x1200x24" node --test --test-concurrency=1 page/tests/desktop/
echo "== packaging"
node --test native/packaging/
echo "All tests passed."
