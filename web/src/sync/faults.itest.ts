// Sales made offline must reach the cloud exactly once, whatever happens on the way: the host
// process killed at random commands while the counter keeps selling and syncing, or the link to
// the cloud cut in the middle of a batch, dropping answers the cloud had already sent.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { startCloudServer, type CloudServer } from '../../tests/support/cloud-server';
import { FakeClock } from '../../tests/support/fake-clock';
import { FlakyProxy } from '../../tests/support/flaky-proxy';
import { KillableBridge } from '../../tests/support/killable-bridge';
import { sellOffline } from '../../tests/support/offline-sale';
import {
  CASHIER_A,
  PASSWORD,
  STORE_A,
  psql,
  seedStores,
  type StoreUsers,
} from '../../tests/support/sync-world';
import { installWebView } from '../../tests/support/web-view';
import { DEVICE_ID_KEY } from '../platform/device-id';

const SALES = Number(process.env.KORVANI_FAULT_SALES ?? 500);
const INITIAL_STOCK = 2_000;
const ITEM = { id: 'item-bolts', businessId: STORE_A, name: 'Bolts M8', price: 500 };
const SETTLE_LIMIT = 120;

let cloud: CloudServer;
let proxy: FlakyProxy;
let users: StoreUsers;
let configDir: string;
let bridge: KillableBridge;

const sql = (text: string) => psql(cloud.databaseUrl, text);

/** A small seeded generator, so a failing run can be repeated exactly. */
function seeded(seed: number): () => number {
  let state = seed >>> 0;
  return () => {
    state = (Math.imul(state, 1_664_525) + 1_013_904_223) >>> 0;
    return state / 2 ** 32;
  };
}

/** A freshly loaded page: new modules, a new cloud client signed in, a new sync engine. */
async function openWindow(options: { realPull?: boolean } = {}) {
  vi.resetModules();
  const db = await import('../store/db');
  const queue = await import('../platform/queue/queue');
  (await import('../data/facade/push-handlers')).registerDomainPushHandlers();
  const { createSyncEngine } = await import('./engine');
  const { authCall } = await import('../platform/cloud/auth');
  const { error } = await authCall((auth) =>
    auth.signInWithPassword({ email: CASHIER_A, password: PASSWORD }),
  );
  if (error) throw new Error(`sign-in failed: ${error.message}`);
  const clock = new FakeClock(Date.now());
  const engine = createSyncEngine({
    clock,
    connectivity: { isOnline: () => true, onOnline: () => () => undefined },
    ...(options.realPull
      ? {}
      : { pull: () => Promise.resolve({ pulled: 0, failed: 0, skipped: 0 }) }),
  });
  return { db, queue, engine, clock, store: { execute: db.execute, enqueue: queue.enqueue } };
}

type Window = Awaited<ReturnType<typeof openWindow>>;

/** Cycles back to back, with time moved past every back-off wait, until nothing is pending. */
async function drain(window: Window): Promise<void> {
  for (let cycle = 0; cycle < SETTLE_LIMIT; cycle += 1) {
    const result = await window.engine.runSync();
    if (result.pendingAfter === 0) return;
    window.clock.advance(600_000);
  }
  throw new Error(`the queue did not drain in ${SETTLE_LIMIT} cycles`);
}

/**
 * One counter sale of the burst: quarter-kilogram steps up to 3 kg (decimal quantities must
 * neither drift nor be refused), at the price the till charged then, which moves now and again.
 */
function saleOf(random: () => number): { quantity: number; item: typeof ITEM } {
  const quantity = (1 + Math.floor(random() * 12)) / 4;
  const price = ITEM.price + 250 * Math.floor(random() * 4);
  return { quantity, item: { ...ITEM, price } };
}

async function sellOne(window: Window, random: () => number): Promise<void> {
  const { quantity, item } = saleOf(random);
  await sellOffline(window.store, item, quantity, users.cashierA);
}

/** Another till changes the price in the cloud meanwhile; recorded sales must not follow it. */
async function repriceInTheCloud(random: () => number): Promise<void> {
  await sql(`UPDATE stock_items SET price = ${String(40_000 + Math.floor(random() * 1000))}
             WHERE id = '${ITEM.id}'`);
}

async function expectEverySaleOnceInTheCloud(window: Window): Promise<void> {
  const queued = await window.db.selectAll<{ row_id: string; payload: string; status: string }>(
    `SELECT row_id, payload, status FROM sync_queue WHERE type = 'SELL_STOCK_ITEM' ORDER BY row_id`,
  );
  expect(queued.length).toBeGreaterThan(0);
  expect(queued.filter((row) => row.status !== 'synced')).toEqual([]);

  const cloudIds = (await sql(`SELECT id FROM item_sales ORDER BY id`)).split('\n');
  expect(cloudIds).toEqual(queued.map((row) => row.row_id));
  expect(await sql(`SELECT count(DISTINCT client_transaction_id) FROM item_sales`)).toBe(
    String(queued.length),
  );
  const payloads = queued.map(
    (row) => JSON.parse(row.payload) as { id: string; quantity: number; totalAmount: number },
  );
  const sold = payloads.reduce((sum, sale) => sum + sale.quantity, 0);
  expect(Number(await sql(`SELECT quantity FROM stock_items WHERE id = '${ITEM.id}'`))).toBe(
    Math.round((INITIAL_STOCK - sold) * 100) / 100,
  );
  // Each sale as it was charged, whatever the cloud price was when it arrived.
  const charged = JSON.parse(
    await sql(`SELECT json_object_agg(id, "totalAmount") FROM item_sales`),
  ) as Record<string, number>;
  expect(charged).toEqual(Object.fromEntries(payloads.map((sale) => [sale.id, sale.totalAmount])));
}

beforeAll(async () => {
  cloud = await startCloudServer();
  proxy = await FlakyProxy.start(cloud.url);
  users = await seedStores(cloud, proxy.url);
});

afterAll(async () => {
  await bridge?.stop();
  await proxy?.stop();
  await cloud?.stop();
  if (configDir) rmSync(configDir, { recursive: true, force: true });
});

beforeEach(async () => {
  const view = installWebView();
  view.storage.setItem(DEVICE_ID_KEY, 'c7d2e9a4-5b1f-4a86-8e3c-1f9b6d2a7e50');
  vi.spyOn(console, 'info').mockImplementation(() => undefined);
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  configDir = mkdtempSync(join(tmpdir(), 'korvani-faults-'));
  bridge = new KillableBridge(configDir);
  await sql(`DELETE FROM item_sales; DELETE FROM stock_items;
             INSERT INTO stock_items (id, "businessId", name, price, quantity)
             VALUES ('${ITEM.id}', '${STORE_A}', '${ITEM.name}', ${ITEM.price}, ${INITIAL_STOCK})`);
});

async function seedLocalItem(window: Window): Promise<void> {
  await window.db.execute(
    'INSERT INTO stock_items (id, businessId, name, price, quantity) VALUES (?, ?, ?, ?, ?)',
    [ITEM.id, STORE_A, ITEM.name, ITEM.price, INITIAL_STOCK],
  );
}

describe('a burst of offline sales', () => {
  it('survives the host being killed at random commands while selling and syncing', async () => {
    const random = seeded(20_240_610);
    let made = 0;
    let first = true;
    while (made < SALES) {
      await bridge.start();
      const window = await openWindow();
      if (first) await seedLocalItem(window);
      first = false;
      // What the engine does when a window opens: interrupted pushes are taken up again.
      await window.queue.resetStaleSyncingRows(0);
      bridge.killAfter(20 + Math.floor(random() * 300));

      const selling = (async () => {
        while (made < SALES && bridge.alive) {
          await sellOne(window, random);
          made += 1;
          if (made % 10 === 0) await repriceInTheCloud(random);
        }
      })();
      const syncing = (async () => {
        while (made < SALES && bridge.alive) {
          await window.engine.runSync();
          window.clock.advance(600_000);
        }
      })();
      await Promise.allSettled([selling, syncing]);
      await bridge.reaped();
      await bridge.stop();
    }
    expect(bridge.kills).toBeGreaterThan(1);

    await bridge.start();
    const window = await openWindow();
    await window.queue.resetStaleSyncingRows(0);
    await drain(window);
    await expectEverySaleOnceInTheCloud(window);
  }, 600_000);
});

describe('the link to the cloud', () => {
  it('cut and restored in the middle of batches loses no sale and records none twice', async () => {
    const random = seeded(7_001);
    await bridge.start();
    const window = await openWindow();
    await seedLocalItem(window);
    for (let i = 0; i < SALES; i += 1) await sellOne(window, random);

    // Every other cycle loses the link at a random request; the one after runs clean, so a
    // change fails at most once in a row and never reaches the attempt limit.
    for (let cycle = 0; cycle < SETTLE_LIMIT; cycle += 1) {
      if (cycle % 2 === 0) {
        proxy.cutAfter(1 + Math.floor(random() * 100), 1 + Math.floor(random() * 4));
      }
      if (cycle % 3 === 1) await repriceInTheCloud(random);
      const result = await window.engine.runSync();
      proxy.restore();
      if (result.pendingAfter === 0) break;
      window.clock.advance(20_000);
    }
    expect(proxy.cuts).toBeGreaterThan(1);
    const retried = await window.db.selectOne<{ n: number }>(
      'SELECT count(*) AS n FROM sync_queue WHERE attempts > 0',
    );
    expect(retried?.n).toBeGreaterThan(0);
    await expectEverySaleOnceInTheCloud(window);
  }, 600_000);
});

describe('a cloud that stops answering', () => {
  it('ends a pull that gets no answer after its limit, and the next cycle pulls', async () => {
    await bridge.start();
    const window = await openWindow({ realPull: true });
    const { PULL_READ_TIMEOUT_MS } = await import('./pull');

    proxy.stall();
    const cycle = window.engine.runSync();
    await vi.waitFor(() => expect(window.clock.pendingDelays()).toContain(PULL_READ_TIMEOUT_MS));
    window.clock.advance(PULL_READ_TIMEOUT_MS);
    expect(await cycle).toMatchObject({ pushed: 0, failed: 0, pulled: false });

    proxy.restore();
    expect(await window.engine.runSync()).toMatchObject({ pulled: true });
  });

  it('fails the waiting push after a minute, goes on, and records the sale once later', async () => {
    await bridge.start();
    const window = await openWindow();
    await seedLocalItem(window);
    const saleId = await sellOffline(window.store, ITEM, 2, users.cashierA);
    await sellOffline(window.store, ITEM, 3, users.cashierA);

    proxy.stall();
    const cycle = window.engine.runSync();
    await vi.waitFor(async () => {
      const row = await window.db.selectOne<{ status: string }>(
        'SELECT status FROM sync_queue WHERE row_id = ?',
        [saleId],
      );
      expect(row?.status).toBe('syncing');
    });
    window.clock.advance(60_000);
    // The second sale waits in its turn and is timed out the same way.
    await vi.waitFor(() => expect(window.clock.pendingDelays()).toEqual([60_000]));
    window.clock.advance(60_000);
    expect(await cycle).toMatchObject({ pushed: 0, failed: 2, pendingAfter: 2 });
    const errors = await window.db.selectAll<{ last_error: string; attempts: number }>(
      'SELECT last_error, attempts FROM sync_queue ORDER BY id',
    );
    expect(errors).toEqual([
      { last_error: 'Push timed out after 60 s without an answer.', attempts: 1 },
      { last_error: 'Push timed out after 60 s without an answer.', attempts: 1 },
    ]);

    proxy.restore();
    window.clock.advance(20_000);
    await drain(window);
    await expectEverySaleOnceInTheCloud(window);
  });
});

describe('carts sold offline', () => {
  /** A cart of one to four lines of bolts in quarter steps, at the till's own price, paid. */
  // An item of its own, so that a late push left over by an earlier case cannot touch its books.
  const NUTS = { id: 'item-nuts', businessId: STORE_A, name: 'Nuts M8', price: 300 };

  function cartOf(index: number, random: () => number) {
    const lines = Array.from({ length: 1 + Math.floor(random() * 4) }, () => {
      const quantity = (1 + Math.floor(random() * 12)) / 4;
      return {
        mode: 'item' as const,
        itemId: NUTS.id,
        name: NUTS.name,
        quantity,
        soldQuantity: quantity,
        soldUnit: '',
        unitPrice: NUTS.price,
        description: `Sold ${String(quantity)} of ${NUTS.name}.`,
      };
    });
    const total = lines.reduce((sum, line) => sum + line.quantity * line.unitPrice, 0);
    return {
      businessId: STORE_A,
      branchId: null,
      saleKey: `fault_cart_${String(index)}`,
      staffName: 'Amina',
      staffUid: users.cashierA,
      lines,
      amountPaid: total,
      customer: { name: '', phone: '', debtorId: null, dueDate: null, notes: null },
    };
  }

  it('reach the cloud once each, line for line at their charged prices, through cuts and a kill', async () => {
    const random = seeded(4_242);
    const carts = Math.max(10, Math.round(SALES / 10));
    await bridge.start();
    let window = await openWindow();
    await window.db.execute(
      'INSERT INTO stock_items (id, businessId, name, price, quantity) VALUES (?, ?, ?, ?, ?)',
      [NUTS.id, STORE_A, NUTS.name, NUTS.price, INITIAL_STOCK],
    );
    await sql(`INSERT INTO stock_items (id, "businessId", name, price, quantity)
               VALUES ('${NUTS.id}', '${STORE_A}', '${NUTS.name}', ${String(NUTS.price)},
                       ${String(INITIAL_STOCK)})`);
    const { recordCartSaleLocal } = await import('../trade/sales/cart-sale-local');
    for (let i = 0; i < carts; i += 1) {
      await recordCartSaleLocal(cartOf(i, random));
      if (i % 7 === 0) await repriceInTheCloud(random);
    }

    for (let cycle = 0; cycle < SETTLE_LIMIT; cycle += 1) {
      // The host dies in the middle of the first push; then every other cycle loses the link.
      if (cycle === 0) bridge.killAfter(3 + Math.floor(random() * 5));
      else if (cycle % 2 === 1) {
        proxy.cutAfter(1 + Math.floor(random() * 8), 1 + Math.floor(random() * 3));
      }
      await window.engine.runSync().catch(() => undefined);
      proxy.restore();
      if (!bridge.alive) {
        await bridge.reaped();
        await bridge.stop();
        await bridge.start();
        window = await openWindow();
        await window.queue.resetStaleSyncingRows(0);
        continue;
      }
      if ((await window.queue.pendingCount()) === 0) break;
      window.clock.advance(600_000);
    }
    await drain(window);
    expect(bridge.kills).toBe(1);
    expect(proxy.cuts).toBeGreaterThan(0);

    const local = await window.db.selectAll<{ id: string; totalAmount: number; quantity: number }>(
      'SELECT id, totalAmount, quantity FROM item_sales ORDER BY id',
    );
    const queued = await window.db.selectAll<{ status: string }>(
      `SELECT status FROM sync_queue WHERE type = 'RECORD_CART_SALE'`,
    );
    expect(queued).toHaveLength(carts);
    expect(queued.filter((row) => row.status !== 'synced')).toEqual([]);
    // Every line once, under the local row's own id, at what it was charged.
    const charged = JSON.parse(
      await sql(
        `SELECT json_object_agg(id, "totalAmount") FROM item_sales WHERE "stockItemId" = '${NUTS.id}'`,
      ),
    ) as Record<string, number>;
    expect(charged).toEqual(Object.fromEntries(local.map((line) => [line.id, line.totalAmount])));
    const sold = local.reduce((sum, line) => sum + line.quantity, 0);
    expect(Number(await sql(`SELECT quantity FROM stock_items WHERE id = '${NUTS.id}'`))).toBe(
      Math.round((INITIAL_STOCK - sold) * 100) / 100,
    );
  }, 600_000);
});
