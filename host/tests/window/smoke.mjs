// Smoke test of the real window under Xvfb.
//
//   node smoke.mjs fixture  <program> <version>   the test site: bridge, links, storage
//   node smoke.mjs frontend <program>             the real front end opens its database
//
// The program runs with private HOME, configuration and data folders and KORVANI_WINDOW_PROBE
// set; the page's report (window.__korvaniProbe) comes back through the probe file.
import { spawn, spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import assert from 'node:assert/strict';

const [mode, program, version] = process.argv.slice(2);
const root = mkdtempSync(join(tmpdir(), 'korvani-window-'));
const dirs = {
  home: join(root, 'home'),
  config: join(root, 'config'),
  data: join(root, 'data'),
  runtime: join(root, 'runtime'),
};
for (const dir of Object.values(dirs)) mkdirSync(dir, { recursive: true, mode: 0o700 });
const openLog = join(root, 'opened.txt');
// Guards against a hung program only; the runs normally end within seconds.
const hangLimitMs = 90_000;

// Stands in for the cloud service on loopback: answers any request with CORS headers and
// records the Origin the page sent.
async function startCloudDouble() {
  const origins = [];
  const server = createServer((request, response) => {
    origins.push(request.headers.origin ?? null);
    response.writeHead(200, {
      'content-type': 'application/json',
      'access-control-allow-origin': '*',
      'access-control-allow-headers': '*',
    });
    response.end(JSON.stringify({ path: request.url, method: request.method }));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { url: `http://127.0.0.1:${server.address().port}`, origins, close: () => server.close() };
}

// One start of the program; returns its exit status, its output and the page's report.
async function startWindow(run, extraEnv) {
  const probeFile = join(root, `probe-${run}.json`);
  const env = {
    PATH: process.env.PATH,
    HOME: dirs.home,
    XDG_RUNTIME_DIR: dirs.runtime,
    KORVANI_CONFIG_DIR: dirs.config,
    KORVANI_DATA_DIR: dirs.data,
    KORVANI_WINDOW_PROBE: probeFile,
    KORVANI_TEST_OPEN_LOG: openLog,
    // No accessibility bus inside the test's X server.
    NO_AT_BRIDGE: '1',
    ...extraEnv,
  };
  const child = spawn(
    'xvfb-run',
    ['--auto-servernum', '--server-args=-screen 0 1600x1000x24', program],
    { env, stdio: ['ignore', 'pipe', 'pipe'] },
  );
  let output = '';
  child.stdout.on('data', (chunk) => (output += chunk));
  child.stderr.on('data', (chunk) => (output += chunk));
  const hang = setTimeout(() => child.kill('SIGTERM'), hangLimitMs);
  const [status, signal] = await new Promise((resolve, reject) => {
    child.on('error', reject);
    child.on('close', (code, sig) => resolve([code, sig]));
  }).finally(() => clearTimeout(hang));
  const probe = existsSync(probeFile) ? JSON.parse(readFileSync(probeFile, 'utf8')) : null;
  return { status: status ?? signal, output, probe };
}

// A run that must end normally with the page's report.
async function runWindow(run, extraEnv = {}) {
  const { status, output, probe } = await startWindow(run, extraEnv);
  assert.equal(status, 0, `run ${run} ended with ${status}\n${output}`);
  assert.ok(probe, `run ${run} wrote no probe\n${output}`);
  return probe;
}

function opened() {
  return existsSync(openLog)
    ? readFileSync(openLog, 'utf8').split('\n').filter(Boolean).sort()
    : [];
}

function assertPageFacilities(probe) {
  assert.equal(probe.bridgeBeforeScripts, true, 'the bridge exists before the first page script');
  assert.equal(probe.mode, 'desktop');
  assert.equal(probe.secureContext, true, 'pages of the app scheme are a secure context');
  assert.equal(probe.subtle, true, 'WebCrypto is available');
}

function checkFailsWithoutDisplay() {
  const env = { PATH: process.env.PATH, HOME: dirs.home, KORVANI_DATA_DIR: dirs.data };
  const result = spawnSync(program, [], { env, encoding: 'utf8', timeout: hangLimitMs });
  assert.equal(result.status, 1, result.stderr);
  assert.match(result.stderr, /^running the application failed: cannot open the display/m);
}

async function checkFixture() {
  checkFailsWithoutDisplay();
  const cloud = await startCloudDouble();
  const first = await runWindow(1, { KORVANI_TEST_CLOUD_URL: cloud.url });
  cloud.close();
  assert.equal(first.failure, undefined, first.failure);
  assertPageFacilities(first);
  assert.equal(first.location, 'korvani://app/', 'the window starts on the root route');
  assert.equal(first.title, 'Window test site');

  assert.deepEqual(first.version, { ok: true, value: version });
  assert.deepEqual(first.refused, {
    ok: false,
    error: 'command plugin:window|set_title is not allowed',
    type: 'string',
  });
  assert.deepEqual(first.tooDeep, {
    ok: false,
    error: 'request is nested too deeply',
    type: 'string',
  });
  assert.deepEqual(first.echo, { ok: true, value: first.echoSent }, 'text survives the round trip');

  assert.deepEqual(first.stream.answer, { ok: true, value: 40 });
  assert.deepEqual(first.stream.numbers, [...Array(40).keys()], 'channel messages arrive in order');
  assert.equal(first.stream.ends, 1);
  assert.deepEqual(first.reorder, { messages: ['a', 'b', 'c'], ends: 1 });

  assert.equal(first.digest, createHash('sha256').update('korvani').digest('hex'));
  assert.deepEqual(first.fetched, { ok: true, value: { hello: 'korvani' } });
  // The cloud on loopback http is reachable from the app scheme, as a CORS request.
  assert.deepEqual(first.cloud, { ok: true, value: { path: '/rest/v1/items', method: 'GET' } });
  assert.ok(cloud.origins.includes('korvani://app'), `origins seen: ${cloud.origins}`);
  assert.deepEqual(first.frame, { sameBridge: true, version });

  const intercepted = Object.fromEntries(
    first.clicks.map(({ id, init, prevented }) => [`${id} ${JSON.stringify(init)}`, prevented]),
  );
  assert.deepEqual(intercepted, {
    'blank-https {}': true,
    'blank-mailto {}': true,
    'plain-https {}': false,
    'plain-https {"ctrlKey":true}': true,
    'plain-tel {"shiftKey":true}': true,
    'blank-https {"metaKey":true}': false,
    'blank-https {"altKey":true}': false,
    'blank-https {"button":1}': false,
    'blank-ftp {}': false,
    'blank-own {}': false,
    'blank-nested {}': true,
    'blank-handled {}': true, // prevented by the page itself, not opened below
  });
  assert.deepEqual(opened(), [
    'https://example.invalid/blank',
    'https://example.invalid/nested',
    'https://example.invalid/plain',
    'mailto:shop@example.invalid',
    'tel:+15550100',
  ]);

  assert.equal(first.localStorage.before, null, 'the first run starts with empty storage');
  const second = await runWindow(2);
  assert.equal(
    second.localStorage.before,
    first.localStorage.stored,
    'local storage survives a restart',
  );

  // "plugin:process|exit" from a worker thread ends the window's loop with the page's code.
  const ended = await startWindow(3, { KORVANI_TEST_EXIT_CODE: '7' });
  assert.equal(ended.status, 7, ended.output);
  assert.equal(ended.probe, null);
}

function tablesOf(database) {
  const result = spawnSync(
    'sqlite3',
    [database, "SELECT name FROM sqlite_master WHERE type = 'table'"],
    {
      encoding: 'utf8',
    },
  );
  assert.equal(result.error, undefined, `sqlite3 could not run: ${result.error}`);
  assert.equal(result.status, 0, result.stderr);
  return result.stdout.split('\n').filter(Boolean);
}

async function checkFrontend() {
  const first = await runWindow(1);
  assertPageFacilities(first);
  assert.equal(first.dbReady, true, `the front end opened its local database: ${first.dbError}`);
  assert.equal(first.localStorage, true, 'local storage works');
  const database = join(dirs.config, 'korvani-local.db');
  assert.ok(existsSync(database), 'korvani-local.db is in the configuration folder');
  assert.ok(tablesOf(database).length > 0, 'the local database has its tables');

  const second = await runWindow(2);
  assert.equal(second.dbReady, true, `the database opens again: ${second.dbError}`);
  assert.equal(typeof second.localStorageBefore, 'string', 'local storage survives a restart');
}

try {
  if (mode === 'fixture') await checkFixture();
  else if (mode === 'frontend') await checkFrontend();
  else throw new Error(`unknown mode ${mode}`);
  console.log(`window smoke test (${mode}) passed`);
} finally {
  if (!process.env.KORVANI_KEEP_TEST_DIRS) rmSync(root, { recursive: true, force: true });
  else console.log(`kept ${root}`);
}
