// How long the sync engine takes to push a backlog of sales made offline, against the same
// sales sent straight to the cloud's sale function through one psql session.
//
//   BM_Drain_Direct: one psql run of `korvani_sell_stock_item_safe` per sale, each in its own
//     transaction as the signed-in cashier (role and JWT claims set as the cloud sets them), with
//     the arguments the engine would send and a fresh idempotency key.
//   BM_Drain_Cycles: sync cycles back to back (time moved past every back-off wait) until the
//     queue of a real korvani-desktop bridge server is empty, against a real korvani-cloud.
//
// Queueing the sales is set-up and not timed. Both runs are checked afterwards: every sale once
// in the cloud and the stock down by what was sold, so a run that drops work cannot look fast.
import { execFile } from 'node:child_process';
import { randomUUID } from 'node:crypto';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { performance } from 'node:perf_hooks';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { startBridgeServer, type BridgeServer } from '../tests/support/bridge-server';
import { startCloudServer, type CloudServer } from '../tests/support/cloud-server';
import { FakeClock } from '../tests/support/fake-clock';
import {
  CASHIER_A,
  STORE_A,
  psql,
  seedStores,
  signInAs,
  type StoreUsers,
} from '../tests/support/sync-world';
import { installWebView } from '../tests/support/web-view';
import { currentAccessToken } from '../src/platform/cloud/auth';
import { DEVICE_ID_KEY } from '../src/platform/device-id';
import { execute, selectAll, selectOne } from '../src/store/db';
import { createSyncEngine } from '../src/sync/engine';
import { PUSH_BATCH_LIMIT } from '../src/sync/push';
import { readPayload, type SyncQueueRow } from '../src/platform/queue/queue';
import type { ChangePayload } from '../src/platform/queue/queue-payload';
import { saleArguments, STOCK_ITEM_SALE } from '../src/trade/sales/sale-replay';
import { registerDomainPushHandlers } from '../src/data/facade/push-handlers';
import { sellStockItemLocal } from '../src/trade/sales/local-sales';
import { CallProfile } from './call-profile';
import { sqlLiteral, writeBenchmarkJson } from './drain-output';

registerDomainPushHandlers();

const run = promisify(execFile);
const webDir = resolve(dirname(fileURLToPath(import.meta.url)), '..');

const SALES = Number(process.env.KORVANI_DRAIN_SALES ?? 5_000);
const OUT_DIR = resolve(webDir, process.env.KORVANI_BENCH_OUT ?? '../build/bench-results');
const QUANTITY = 2;
const INITIAL_STOCK = SALES * QUANTITY * 2;
const CYCLE_ITEM = 'item-drain-cycles';
const DIRECT_ITEM = 'item-drain-direct';
// Enough for every batch to run once and each change to fail a few times on the way.
const CYCLE_LIMIT = Math.ceil(SALES / PUSH_BATCH_LIMIT) * 3 + 20;

let cloud: CloudServer;
let bridge: BridgeServer;
let users: StoreUsers;

const sql = (text: string) => psql(cloud.databaseUrl, text);

beforeAll(async () => {
  if (!Number.isInteger(SALES) || SALES <= 0) {
    throw new Error(`KORVANI_DRAIN_SALES must be a positive whole number, not "${SALES}"`);
  }
  const view = installWebView();
  view.storage.setItem(DEVICE_ID_KEY, '3b8f1d2e-6c4a-4f0b-9e7d-5a2c8b1f0e63');
  // One log line per queued change and per pushed change would flood the run.
  vi.spyOn(console, 'info').mockImplementation(() => undefined);
  cloud = await startCloudServer();
  bridge = await startBridgeServer();
  users = await seedStores(cloud);
  await signInAs(CASHIER_A);
  for (const id of [CYCLE_ITEM, DIRECT_ITEM]) {
    await sql(`INSERT INTO stock_items (id, "businessId", name, price, quantity, unit)
               VALUES ('${id}', '${STORE_A}', 'Bolts M8', 500, ${INITIAL_STOCK}, 'Piece')`);
  }
  await execute(
    `INSERT INTO stock_items (id, businessId, name, price, quantity, unit)
     VALUES (?, ?, 'Bolts M8', 500, ?, 'Piece')`,
    [CYCLE_ITEM, STORE_A, INITIAL_STOCK],
  );
}, 600_000);

afterAll(async () => {
  await bridge?.stop();
  await cloud?.stop();
});

interface Timing {
  ms: number;
  cycles?: number;
}

async function queueOfflineSales(): Promise<SyncQueueRow[]> {
  for (let i = 0; i < SALES; i += 1) {
    await sellStockItemLocal(STORE_A, CYCLE_ITEM, 'Walk-in', QUANTITY, 'Amina', users.cashierA);
  }
  const queued = await selectAll<SyncQueueRow>(
    `SELECT * FROM sync_queue WHERE type = 'SELL_STOCK_ITEM' AND status = 'pending' ORDER BY id`,
  );
  expect(queued).toHaveLength(SALES);
  return queued;
}

/** Cycles back to back until nothing is pending; returns the wall time and the cycle count. */
async function drainQueue(profile: CallProfile): Promise<Timing> {
  const clock = new FakeClock(Date.now());
  const engine = createSyncEngine({
    clock,
    connectivity: { isOnline: () => true, onOnline: () => () => undefined },
    pull: () => Promise.resolve({ pulled: 0, failed: 0, skipped: 0 }),
  });
  let failed = 0;
  profile.start();
  const started = performance.now();
  for (let cycle = 1; cycle <= CYCLE_LIMIT; cycle += 1) {
    const result = await engine.runSync();
    failed += result.failed;
    if (result.pendingAfter === 0) {
      const ms = performance.now() - started;
      profile.stop();
      if (failed > 0) console.log(`drain: ${failed} pushes failed on the way and were retried`);
      return { ms, cycles: cycle };
    }
    clock.advance(600_000);
  }
  throw new Error(`the queue did not drain in ${CYCLE_LIMIT} cycles`);
}

async function expectDrained(): Promise<void> {
  const left = await selectOne<{ n: number }>(
    `SELECT count(*) AS n FROM sync_queue WHERE status <> 'synced'`,
  );
  expect(left?.n).toBe(0);
  await expectRecordedInCloud(CYCLE_ITEM);
}

async function expectRecordedInCloud(item: string): Promise<void> {
  const counts = await sql(
    `SELECT count(*), count(DISTINCT client_transaction_id) FROM item_sales
     WHERE "stockItemId" = '${item}'`,
  );
  expect(counts).toBe(`${SALES}|${SALES}`);
  const stock = await sql(`SELECT quantity FROM stock_items WHERE id = '${item}'`);
  expect(Number(stock)).toBe(INITIAL_STOCK - SALES * QUANTITY);
}

/** The queued sale under a new id and key, for the other item, so the cloud does it all again. */
function freshSale(payload: ChangePayload): ChangePayload {
  const key = randomUUID();
  return {
    ...payload,
    id: key,
    stockItemId: DIRECT_ITEM,
    idempotencyKey: key,
    client_transaction_id: key,
  };
}

function saleCall(args: Record<string, unknown>): string {
  const named = Object.entries(args).map(([name, value]) => `${name} => ${sqlLiteral(value)}`);
  return `SELECT public.korvani_sell_stock_item_safe(${named.join(', ')})::text;`;
}

/** One transaction per sale as the cloud runs a request: the caller's role and claims, the call. */
async function directScript(queued: SyncQueueRow[]): Promise<string> {
  const token = await currentAccessToken();
  if (!token) throw new Error('no signed-in session to take the claims from');
  const claims = JSON.parse(
    Buffer.from(token.split('.')[1] ?? '', 'base64url').toString('utf8'),
  ) as Record<string, unknown>;
  const setClaims =
    `SELECT set_config('request.jwt.claims', ${sqlLiteral(JSON.stringify(claims))}, true), ` +
    `set_config('request.jwt.claim.sub', ${sqlLiteral(claims.sub)}, true), ` +
    `set_config('request.jwt.claim.role', 'authenticated', true), ` +
    `set_config('request.jwt.claim.email', ${sqlLiteral(claims.email)}, true);`;
  const nowIso = new Date().toISOString();
  const lines = queued.map((row) => {
    const args = saleArguments(STOCK_ITEM_SALE, {
      payload: freshSale(readPayload(row)),
      queueId: row.id,
      batchId: null,
      nowIso,
    });
    return ['BEGIN;', 'SET LOCAL ROLE authenticated;', setClaims, saleCall(args), 'COMMIT;'].join(
      '\n',
    );
  });
  return `${lines.join('\n')}\n`;
}

async function callDirectly(queued: SyncQueueRow[]): Promise<Timing> {
  const dir = mkdtempSync(join(tmpdir(), 'korvani-drain-'));
  try {
    const file = join(dir, 'sales.sql');
    writeFileSync(file, await directScript(queued));
    const started = performance.now();
    const { stdout } = await run(
      'psql',
      ['--no-psqlrc', '-v', 'ON_ERROR_STOP=1', '-qAt', '-d', cloud.databaseUrl, '-f', file],
      { maxBuffer: 256 * 1024 * 1024 },
    );
    const ms = performance.now() - started;
    const recorded = stdout.split('\n').filter((line) => line.includes('"status": "ok"'));
    expect(recorded).toHaveLength(SALES);
    return { ms };
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

describe('draining a backlog of offline sales', () => {
  it(`pushes ${SALES} queued sales and compares with direct calls`, async () => {
    const queued = await queueOfflineSales();

    const profile = new CallProfile();
    const cycles = await drainQueue(profile);
    await expectDrained();

    const direct = await callDirectly(queued);
    await expectRecordedInCloud(DIRECT_ITEM);

    const file = writeBenchmarkJson(OUT_DIR, 'bench_drain.json', SALES, [
      { name: 'BM_Drain_Direct', ms: direct.ms },
      { name: 'BM_Drain_Cycles', ms: cycles.ms },
    ]);
    console.log(profile.report(SALES));
    console.log(
      `drain of ${SALES} sales: cycles ${cycles.ms.toFixed(0)} ms in ${cycles.cycles} cycles, ` +
        `direct ${direct.ms.toFixed(0)} ms, ratio ${(cycles.ms / direct.ms).toFixed(2)}x ` +
        `(written to ${file})`,
    );
  }, 3_600_000);
});
