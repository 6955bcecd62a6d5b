// Smoke test of the real window under Xvfb.
//
//   node smoke.mjs fixture  <program> <version>        the test site: bridge, links, storage
//   node smoke.mjs frontend <program> <cloud-program>  the real front end opens its database,
//                                                      signs in to a real korvani-cloud and
//                                                      sells one item from its local store
//   node smoke.mjs installed <program> <cloud-program> the programs as a package installs them:
//                                                      the window signs in to the cloud
//
// The program runs with private HOME, configuration and data folders and KORVANI_WINDOW_PROBE
// set; the page's report (window.__korvaniProbe) comes back through the probe file.
import { spawn, spawnSync } from 'node:child_process';
import { createHash, randomBytes } from 'node:crypto';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { createServer as createNetServer } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import assert from 'node:assert/strict';

const here = dirname(fileURLToPath(import.meta.url));
const [mode, program, third] = process.argv.slice(2);
const version = third;
const root = mkdtempSync(join(tmpdir(), 'korvani-window-'));
const dirs = {
  home: join(root, 'home'),
  config: join(root, 'config'),
  data: join(root, 'data'),
  runtime: join(root, 'runtime'),
};
for (const dir of Object.values(dirs)) mkdirSync(dir, { recursive: true, mode: 0o700 });
const openLog = join(root, 'opened.txt');
// Guards against a hung program only; the runs normally end within seconds. Longer than the
// window's own probe limit (150 s), so the probe reports what the page last showed.
const hangLimitMs = 200_000;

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
    code: 'not_allowed',
    type: 'Error',
  });
  assert.deepEqual(first.tooDeep, {
    ok: false,
    error: 'request is nested too deeply',
    code: 'invalid_request',
    type: 'Error',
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

function sqliteRows(database, query) {
  const result = spawnSync('sqlite3', [database, query], { encoding: 'utf8' });
  assert.equal(result.error, undefined, `sqlite3 could not run: ${result.error}`);
  assert.equal(result.status, 0, result.stderr);
  return result.stdout.split('\n').filter(Boolean);
}

function tablesOf(database) {
  return sqliteRows(database, "SELECT name FROM sqlite_master WHERE type = 'table'");
}

// Torn down after the run, newest first, whatever its outcome.
const cleanups = [];

function freePort() {
  return new Promise((resolvePort, reject) => {
    const server = createNetServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolvePort(port));
    });
  });
}

function runChecked(command, args, options = {}) {
  const result = spawnSync(command, args, { encoding: 'utf8', timeout: hangLimitMs, ...options });
  assert.equal(result.error, undefined, `${command} could not run: ${result.error}`);
  assert.equal(result.status, 0, `${command} ${args.join(' ')} failed:\n${result.stderr}`);
  return result.stdout;
}

// A throw-away PostgreSQL cluster (the shared script) and korvani-cloud --dev on it.
async function startCloud(cloudProgram) {
  const clusterScript = resolve(here, '../../../scripts/pg-cluster.sh');
  const pgDir = mkdtempSync(join(tmpdir(), 'korvani-window-pg-'));
  cleanups.push(() => {
    spawnSync(clusterScript, ['stop', pgDir]);
    rmSync(pgDir, { recursive: true, force: true });
  });
  const databaseUrl = runChecked(clusterScript, ['start', pgDir, String(await freePort())]).trim();

  const publishableKey = `sb_publishable_${randomBytes(24).toString('base64url').slice(0, 31)}`;
  const child = spawn(
    cloudProgram,
    ['--dev', '--listen', '127.0.0.1:0', '--site-url', 'http://127.0.0.1:9'],
    {
      env: {
        PATH: process.env.PATH,
        HOME: dirs.home,
        KORVANI_CLOUD_DATABASE_URL: databaseUrl,
        KORVANI_CLOUD_JWT_SECRET: randomBytes(32).toString('hex'),
        KORVANI_CLOUD_PUBLISHABLE_KEY: publishableKey,
      },
      stdio: ['ignore', 'pipe', 'pipe'],
    },
  );
  const exited = new Promise((done) => child.once('close', done));
  cleanups.push(async () => {
    if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
    await exited;
  });
  let logs = '';
  child.stderr.on('data', (chunk) => (logs += chunk));
  const url = await new Promise((resolveUrl, reject) => {
    let stdout = '';
    const hang = setTimeout(
      () => reject(new Error(`korvani-cloud did not start:\n${logs}`)),
      hangLimitMs,
    );
    child.stdout.on('data', (chunk) => {
      stdout += chunk;
      const match = /listening on (http:\/\/\S+)/.exec(stdout);
      if (match) {
        clearTimeout(hang);
        resolveUrl(match[1]);
      }
    });
    child.once('close', (code) => {
      clearTimeout(hang);
      reject(new Error(`korvani-cloud ended early (${code}):\n${logs}`));
    });
  });
  return { url, publishableKey, databaseUrl, logs: () => logs };
}

const STORE = 'store-window-smoke';
// What the counter sells: one plain stock item, found by its barcode.
const SALE_ITEM = {
  itemId: 'item-window-smoke-cement',
  name: 'Cement 50kg',
  barcode: '6009876500017',
  quantity: 40,
};

const literal = (text) => `'${text.replace(/'/g, "''")}'`;

function psql(cloud, statements) {
  runChecked('psql', [
    '--no-psqlrc',
    '-v',
    'ON_ERROR_STOP=1',
    '-q',
    '-d',
    cloud.databaseUrl,
    '-c',
    statements,
  ]);
}

// Signs the user up, follows the confirmation link from the development mailbox, and gives
// them a store with one stock item and a profile so that the signed-in frame has something to
// show.
async function confirmedOwner(cloud, user) {
  const headers = { apikey: cloud.publishableKey, 'content-type': 'application/json' };
  const signUp = await fetch(`${cloud.url}/auth/v1/signup`, {
    method: 'POST',
    headers,
    body: JSON.stringify({ email: user.email, password: user.password }),
  });
  const account = await signUp.json();
  assert.equal(signUp.status, 200, `sign-up answered ${signUp.status}: ${JSON.stringify(account)}`);
  const uid = account.user?.id ?? account.id;
  assert.ok(uid, `sign-up gave no user id: ${JSON.stringify(account)}`);

  const mails = await (await fetch(`${cloud.url}/dev/mail`, { headers })).json();
  const mail = mails.filter((m) => m.to === user.email).at(-1);
  const link = mail && /https?:\/\/\S+/.exec(mail.text)?.[0];
  assert.ok(link, `no confirmation link for ${user.email}: ${JSON.stringify(mails)}`);
  const confirmed = await fetch(link, { redirect: 'manual' });
  assert.equal(confirmed.status, 303, `the confirmation link answered ${confirmed.status}`);

  psql(
    cloud,
    `INSERT INTO businesses (id, name, "createdAt") VALUES (${literal(STORE)}, 'Window Smoke Traders', '2024-01-01T00:00:00.000Z');
     INSERT INTO users (uid, email, "displayName", role, "businessId", "businessName", status)
       VALUES (${literal(uid)}, ${literal(user.email)}, ${literal(user.name)}, 'business_owner',
               ${literal(STORE)}, 'Window Smoke Traders', 'active');
     INSERT INTO stock_items (id, "businessId", name, barcode, category, "purchasePrice", price,
                              quantity, unit, "baseUnit")
       VALUES (${literal(SALE_ITEM.itemId)}, ${literal(STORE)}, ${literal(SALE_ITEM.name)},
               ${literal(SALE_ITEM.barcode)}, 'cement', 28000, 32000, ${SALE_ITEM.quantity},
               'Bag', 'Bag')`,
  );
}

// The script the window runs at document start, with the user's credentials and the item to
// sell (none: sign in only).
function signInScript(run, user, sale) {
  const file = join(root, `sign-in-${run}.js`);
  const source = readFileSync(join(here, 'sign-in.js'), 'utf8');
  const constants = `const SMOKE_USER = ${JSON.stringify(user)};\nconst SMOKE_SALE = ${JSON.stringify(sale)};\n`;
  writeFileSync(file, constants + source);
  return { KORVANI_WINDOW_PROBE_SCRIPT: file };
}

function assertSignedIn(probe, how, user, path) {
  assert.equal(probe.signInError, undefined, probe.signInError);
  assert.equal(probe.signedInWith, how);
  assert.equal(probe.path, path, `the signed-in user lands on ${path}`);
  assert.ok(probe.navigationLinks > 0, "the frame's navigation has entries");
  assert.equal(probe.showsName, true, `the frame names ${user.name}`);
}

// The counter sold one bag: the page saw the sale's notice, and the local store, read through
// the bridge, holds one sale row for the item and one bag less.
function assertSoldOne(probe) {
  assert.equal(probe.saleError, undefined, `${probe.saleError}\n${JSON.stringify(probe.sale)}`);
  const { sale } = probe;
  assert.equal(sale.path, '/sales', "the frame's Record Sale link opens the counter");
  assert.equal(sale.notice, 'Sale completed: 1 item.');
  assert.equal(sale.receiptSkipped, true);
  assert.equal(sale.salesRows, 1, 'one local sale row for the item');
  assert.equal(sale.quantity, SALE_ITEM.quantity - 1, 'the stock is down by one bag');
}

async function checkFrontend(cloudProgram) {
  const cloud = await startCloud(cloudProgram);
  const user = {
    email: 'owner@window-smoke.example',
    password: 'Cement-and-Bricks-7',
    name: 'Wanjiru Smoke',
  };
  await confirmedOwner(cloud, user);
  // What `make run` writes: the window's front end was built without a cloud.
  writeFileSync(
    join(dirs.config, 'cloud.json'),
    JSON.stringify({
      cloudUrl: cloud.url,
      publishableKey: cloud.publishableKey,
      webAppUrl: cloud.url,
    }),
  );
  const first = await runWindow(1, signInScript(1, user, SALE_ITEM));
  assertPageFacilities(first);
  assert.equal(first.dbReady, true, `the front end opened its local database: ${first.dbError}`);
  assert.equal(first.localStorage, true, 'local storage works');
  assert.deepEqual(first.cloudConfig, {
    cloudUrl: cloud.url,
    publishableKey: cloud.publishableKey,
    webAppUrl: cloud.url,
  });
  assertSignedIn(first, 'form', user, '/dashboard');
  const database = join(dirs.config, 'korvani-local.db');
  assert.ok(existsSync(database), 'korvani-local.db is in the configuration folder');
  assert.ok(tablesOf(database).length > 0, 'the local database has its tables');
  assertSoldOne(first);

  const second = await runWindow(2, signInScript(2, user, null));
  assert.equal(second.dbReady, true, `the database opens again: ${second.dbError}`);
  assert.equal(typeof second.localStorageBefore, 'string', 'local storage survives a restart');
  // The root page sends a returning user back to the last screen they had open.
  assertSignedIn(second, 'stored session', user, '/sales');
  assert.deepEqual(
    sqliteRows(
      database,
      `SELECT (SELECT count(*) FROM item_sales WHERE "stockItemId" = '${SALE_ITEM.itemId}'),
              (SELECT quantity FROM stock_items WHERE id = '${SALE_ITEM.itemId}')`,
    ),
    [`1|${SALE_ITEM.quantity - 1}.0`],
    'the sale is in the database file after a restart',
  );
}

// The programs unpacked from their packages: one run that opens the database and signs in.
async function checkInstalled(cloudProgram) {
  const cloud = await startCloud(cloudProgram);
  const user = {
    email: 'owner@installed-smoke.example',
    password: 'Cement-and-Bricks-7',
    name: 'Baraka Installed',
  };
  await confirmedOwner(cloud, user);
  writeFileSync(
    join(dirs.config, 'cloud.json'),
    JSON.stringify({ cloudUrl: cloud.url, publishableKey: cloud.publishableKey }),
  );
  const probe = await runWindow(1, signInScript(1, user, null));
  assertPageFacilities(probe);
  assert.equal(probe.dbReady, true, `the front end opened its local database: ${probe.dbError}`);
  assertSignedIn(probe, 'form', user, '/dashboard');
}

try {
  if (mode === 'fixture') await checkFixture();
  else if (mode === 'frontend') await checkFrontend(third);
  else if (mode === 'installed') await checkInstalled(third);
  else throw new Error(`unknown mode ${mode}`);
  console.log(`window smoke test (${mode}) passed`);
} finally {
  for (const cleanup of cleanups.reverse()) await cleanup();
  if (!process.env.KORVANI_KEEP_TEST_DIRS) rmSync(root, { recursive: true, force: true });
  else console.log(`kept ${root}`);
}
