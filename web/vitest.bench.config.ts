import { defineConfig } from 'vitest/config';

// The drain benchmark: a real korvani-desktop bridge server and korvani-cloud on a throw-away
// PostgreSQL cluster. One file, one worker, so nothing else competes for the two cores.
export default defineConfig({
  test: {
    include: ['bench/**/*.bench.ts'],
    globalSetup: ['tests/support/postgres.global.ts'],
    environment: 'node',
    pool: 'forks',
    maxWorkers: 1,
    fileParallelism: false,
    testTimeout: 3_600_000,
    hookTimeout: 600_000,
  },
});
