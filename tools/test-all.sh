#!/usr/bin/env bash
# Installs what the tests need, builds everything and runs every test: host (GoogleTest), page
# logic (Vitest), the host again under sanitizers, the page in Chromium (Playwright) and the real
# program under Xvfb (WebDriver).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh --test
tools/build-all.sh
export GST_PLUGIN_FEATURE_RANK=fakeaudiosink:MAX
echo "== host tests"
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --test-dir build --output-on-failure -j2
echo "== host under AddressSanitizer and UndefinedBehaviorSanitizer"
# The host library and its tests only (no window, no page), with a longer fuzz run. The tests that
# fill folders with tens of thousands of files stay with the build above.
(cd native && cmake --preset sanitize >/dev/null)
cmake --build build-sanitize --target orbo_tests orbo-invoke -j"$(nproc)"
ASAN_OPTIONS=detect_stack_use_after_return=1 UBSAN_OPTIONS=print_stacktrace=1 ORBO_FUZZ_ROUNDS=500 \
  ctest --test-dir build-sanitize --output-on-failure -j2 -E 'EntryLimitOfTheLibrary|FolderImportEntryAndFileLimits'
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
