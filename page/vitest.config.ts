import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    include: ['page/tests/unit/**/*.test.ts'],
    environment: 'node',
  },
});
