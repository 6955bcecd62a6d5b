// Vitest global setup: one throw-away PostgreSQL cluster for the whole integration run,
// shared by every test file through `inject('korvaniPostgresUrl')`. Test files create their own
// databases in it (see cloud-server.ts). KORVANI_TEST_DATABASE_URL names a running server instead.
import { execFile } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import type { TestProject } from 'vitest/node';

declare module 'vitest' {
  export interface ProvidedContext {
    korvaniPostgresUrl: string;
  }
}

const run = promisify(execFile);
const clusterScript = resolve(
  dirname(fileURLToPath(import.meta.url)),
  '../../../scripts/pg-cluster.sh',
);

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

export default async function setup(project: TestProject): Promise<() => Promise<void>> {
  const existing = process.env.KORVANI_TEST_DATABASE_URL;
  if (existing) {
    project.provide('korvaniPostgresUrl', existing);
    return async () => {};
  }
  const dir = mkdtempSync(join(tmpdir(), 'korvani-pg-'));
  const { stdout } = await run(clusterScript, ['start', dir, String(await freePort())]);
  project.provide('korvaniPostgresUrl', stdout.trim());
  return async () => {
    try {
      await run(clusterScript, ['stop', dir]);
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  };
}
