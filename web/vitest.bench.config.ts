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
    // Node's fetch hangs one abort listener per request on the bridge shim's long-lived signal
    // and drops it only when the request is collected; thousands of bridge calls in a row pass
    // the warning threshold long before a collection, and a line per call would bury the results.
    execArgv: ['--disable-warning=MaxListenersExceededWarning'],
    testTimeout: 3_600_000,
    hookTimeout: 600_000,
  },
});
