// A desktop that sold offline drains its queue through haproxy into two cloud instances, and
// one of them is killed (SIGKILL) in the middle of the drain and started again later: every
// sale reaches the cloud once, and the stock in the cloud is down by exactly what was sold.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { DEVICE_ID_KEY } from '../../src/platform/device-id';
import { startCloudCluster, type CloudCluster } from '../support/cloud-cluster';
import { FakeClock } from '../support/fake-clock';
import { KillableBridge } from '../support/killable-bridge';
import { sellOffline } from '../support/offline-sale';
import {
  CASHIER_A,
  PASSWORD,
  STORE_A,
  psql,
  seedStores,
  type StoreUsers,
} from '../support/sync-world';
import { installWebView } from '../support/web-view';

// 500 in the regular run keeps it short; KORVANI_CLUSTER_DRAIN_SALES=2000 is the full-size drain.
const SALES = Number(process.env.KORVANI_CLUSTER_DRAIN_SALES ?? 500);
const INITIAL_STOCK = 10_000;
const ITEM = { id: 'item-cluster-bolts', businessId: STORE_A, name: 'Bolts M8', price: 500 };
const CYCLE_LIMIT = 400;

let cluster: CloudCluster;
let users: StoreUsers;
let configDir: string;
let bridge: KillableBridge;

const sql = (text: string) => psql(cluster.databaseUrl, text);

async function openWindow() {
  vi.resetModules();
  const db = await import('../../src/store/db');
  const queue = await import('../../src/platform/queue/queue');
  (await import('../../src/data/facade/push-handlers')).registerDomainPushHandlers();
  const { createSyncEngine } = await import('../../src/sync/engine');
  const { authCall } = await import('../../src/platform/cloud/auth');
  const { error } = await authCall((auth) =>
    auth.signInWithPassword({ email: CASHIER_A, password: PASSWORD }),
  );
  if (error) throw new Error(`sign-in failed: ${error.message}`);
  const clock = new FakeClock(Date.now());
  const engine = createSyncEngine({
    clock,
    connectivity: { isOnline: () => true, onOnline: () => () => undefined },
    pull: () => Promise.resolve({ pulled: 0, failed: 0, skipped: 0 }),
  });
  return { db, engine, clock, store: { execute: db.execute, enqueue: queue.enqueue } };
}

beforeAll(async () => {
  cluster = await startCloudCluster();
  users = await seedStores(cluster, cluster.url);
  const view = installWebView();
  view.storage.setItem(DEVICE_ID_KEY, '5e0c1a7b-2d4f-4c3e-9a8b-7f6e5d4c3b2a');
  vi.spyOn(console, 'info').mockImplementation(() => undefined);
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  configDir = mkdtempSync(join(tmpdir(), 'korvani-cluster-drain-'));
  bridge = new KillableBridge(configDir);
  await sql(`INSERT INTO stock_items (id, "businessId", name, price, quantity)
             VALUES ('${ITEM.id}', '${STORE_A}', '${ITEM.name}', ${ITEM.price}, ${INITIAL_STOCK})`);
});

afterAll(async () => {
  await bridge?.stop();
  await cluster?.stop();
  if (configDir) rmSync(configDir, { recursive: true, force: true });
});

describe('a drain across two instances', () => {
  it('loses no sale and records none twice while one instance is killed and restarted', async () => {
    const [first] = cluster.instances;
    if (!first) throw new Error('no instance');
    await bridge.start();
    const window = await openWindow();
    await window.db.execute(
      'INSERT INTO stock_items (id, businessId, name, price, quantity) VALUES (?, ?, ?, ?, ?)',
      [ITEM.id, STORE_A, ITEM.name, ITEM.price, INITIAL_STOCK],
    );
    let sold = 0;
    for (let i = 0; i < SALES; i += 1) {
      const quantity = 1 + (i % 4);
      sold += quantity;
      await sellOffline(window.store, ITEM, quantity, users.cashierA);
    }

    const recorded = async () => Number(await sql('SELECT count(*) FROM item_sales'));
    let phase: 'before' | 'down' | 'back' = 'before';
    let drained = false;
    for (let cycle = 0; cycle < CYCLE_LIMIT && !drained; cycle += 1) {
      const result = await window.engine.runSync();
      drained = result.pendingAfter === 0;
      const count = await recorded();
      if (phase === 'before' && count >= SALES / 4) {
        await first.kill();
        phase = 'down';
      } else if (phase === 'down' && count >= SALES / 2) {
        await first.restart();
        phase = 'back';
      }
      window.clock.advance(600_000);
    }
    expect(phase).toBe('back');
    expect(drained).toBe(true);

    const queued = await window.db.selectAll<{ row_id: string; status: string }>(
      `SELECT row_id, status FROM sync_queue WHERE type = 'SELL_STOCK_ITEM' ORDER BY row_id`,
    );
    expect(queued).toHaveLength(SALES);
    expect(queued.filter((row) => row.status !== 'synced')).toEqual([]);
    const cloudIds = (await sql('SELECT id FROM item_sales ORDER BY id')).split('\n');
    expect(cloudIds).toEqual(queued.map((row) => row.row_id));
    expect(Number(await sql(`SELECT quantity FROM stock_items WHERE id = '${ITEM.id}'`))).toBe(
      INITIAL_STOCK - sold,
    );
  }, 900_000);
});
