// Web mode: korvani-cloud started with --web-dist serves a built front end from the same address
// as its APIs: the app page for client routes, bundles by path, and nothing outside the folder.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { request } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startCloudServer, type CloudServer } from '../support/cloud-server';

const INDEX = '<!doctype html><title>Korvani Trade</title>';
const BUNDLE = 'export const app = 1;';

let base: string;
let server: CloudServer;

/** GET with the path sent exactly as written; fetch would resolve "/../" before sending. */
function rawGet(path: string): Promise<{ status: number; type: string; body: string }> {
  const { hostname, port } = new URL(server.url);
  return new Promise((resolve, reject) => {
    const req = request({ host: hostname, port, path, method: 'GET' }, (res) => {
      let body = '';
      res.setEncoding('utf8');
      res.on('data', (chunk: string) => (body += chunk));
      res.on('end', () =>
        resolve({ status: res.statusCode ?? 0, type: res.headers['content-type'] ?? '', body }),
      );
    });
    req.on('error', reject);
    req.end();
  });
}

beforeAll(async () => {
  base = mkdtempSync(join(tmpdir(), 'korvani-web-dist-'));
  const dist = join(base, 'dist');
  mkdirSync(join(dist, 'assets'), { recursive: true });
  writeFileSync(join(dist, 'index.html'), INDEX);
  writeFileSync(join(dist, 'assets', 'x.js'), BUNDLE);
  writeFileSync(join(base, 'secret'), 'not for the web');
  server = await startCloudServer({ args: ['--web-dist', dist] });
});

afterAll(async () => {
  await server?.stop();
  rmSync(base, { recursive: true, force: true });
});

describe('web mode', () => {
  it('answers client routes with the app page and bundles with their file', async () => {
    for (const path of ['/', '/dashboard', '/admin/users']) {
      expect(await rawGet(path)).toEqual({
        status: 200,
        type: 'text/html; charset=utf-8',
        body: INDEX,
      });
    }
    expect(await rawGet('/assets/x.js')).toEqual({
      status: 200,
      type: 'text/javascript; charset=utf-8',
      body: BUNDLE,
    });
  });

  it('refuses paths that climb out of the folder and keeps API paths to the APIs', async () => {
    for (const path of ['/../secret', '/%2e%2e/secret', '/assets/..%2f..%2fsecret']) {
      const answer = await rawGet(path);
      expect(answer.status).toBe(400);
      expect(answer.body).not.toContain('not for the web');
    }
    const health = await rawGet('/health');
    expect(JSON.parse(health.body)).toEqual({ status: 'ok' });
    expect((await rawGet('/api/nothing')).status).toBe(404);
  });
});
