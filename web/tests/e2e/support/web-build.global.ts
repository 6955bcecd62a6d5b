// Vitest global setup for the end-to-end run: builds the front end once for the address and
// publishable key the test clouds will use. The cloud address is baked into the bundle, so
// every test file starts its cloud on this same port.
import { execFile } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { mkdtempSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import type { TestProject } from 'vitest/node';

export interface E2eApp {
  port: number;
  publishableKey: string;
  setupKey: string;
  distDir: string;
}

declare module 'vitest' {
  export interface ProvidedContext {
    korvaniE2eApp: E2eApp;
  }
}

const run = promisify(execFile);
const webDir = resolve(dirname(fileURLToPath(import.meta.url)), '../../..');

function freePort(): Promise<number> {
  return new Promise((resolvePort, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const address = server.address();
      const port = typeof address === 'object' && address ? address.port : 0;
      server.close(() => resolvePort(port));
    });
  });
}

export default async function setup(project: TestProject): Promise<() => void> {
  const port = await freePort();
  const publishableKey = `sb_publishable_${randomBytes(24).toString('base64url').slice(0, 31)}`;
  const setupKey = randomBytes(24).toString('hex');
  const distDir = mkdtempSync(join(tmpdir(), 'korvani-e2e-dist-'));
  await run(join(webDir, 'node_modules/.bin/vite'), ['build', '--outDir', distDir], {
    cwd: webDir,
    env: {
      ...process.env,
      VITE_KORVANI_CLOUD_URL: `http://127.0.0.1:${port}`,
      VITE_KORVANI_CLOUD_KEY: publishableKey,
      VITE_KORVANI_SUPPORT_PHONE: '+256 700 123 456',
    },
    maxBuffer: 16 * 1024 * 1024,
  });
  project.provide('korvaniE2eApp', { port, publishableKey, setupKey, distDir });
  return () => rmSync(distDir, { recursive: true, force: true });
}
