import { defineConfig } from 'vitest/config';

// Integration files start their own korvani-desktop bridge server or korvani-cloud
// instance; on a two-core machine they run one file at a time unless told otherwise.
const workers = Number(process.env.KORVANI_ITEST_WORKERS ?? '1');

export default defineConfig({
  test: {
    include: ['src/**/*.itest.ts', 'tests/**/*.itest.ts'],
    // One throw-away PostgreSQL cluster for the run; cloud tests make databases in it.
    globalSetup: ['tests/support/postgres.global.ts'],
    environment: 'node',
    pool: 'forks',
    maxWorkers: workers,
    fileParallelism: workers > 1,
    testTimeout: 60_000,
    hookTimeout: 60_000,
  },
});
