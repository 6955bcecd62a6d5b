import { defineConfig } from 'vitest/config';

// Pure logic only: no host process, no cloud service, no network.
export default defineConfig({
  test: {
    include: ['src/**/*.test.{ts,tsx}'],
    environment: 'node',
    restoreMocks: true,
  },
});
