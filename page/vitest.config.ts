import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    include: ['page/tests/unit/**/*.test.ts'],
    environment: 'node',
    // Some tables run many thousands of cases; a busy machine must not turn them into timeouts.
    testTimeout: 30000,
  },
});
