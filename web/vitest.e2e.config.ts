import { defineConfig } from 'vitest/config';

// Whole user journeys in Debian's Chromium against a real korvani-cloud that serves the built
// front end. One file at a time: each starts its own cloud on the port the bundle was built for.
export default defineConfig({
  test: {
    include: ['tests/e2e/**/*.e2e.ts'],
    globalSetup: ['tests/support/postgres.global.ts', 'tests/e2e/support/web-build.global.ts'],
    environment: 'node',
    pool: 'forks',
    maxWorkers: 1,
    fileParallelism: false,
    testTimeout: 120_000,
    hookTimeout: 180_000,
  },
});
