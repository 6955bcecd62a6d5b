// The sync cycle against a real korvani-desktop bridge server (SQLite) and a real korvani-cloud
// on PostgreSQL. Time and the network state are the test's: a fake clock drives the back-off
// and the timers, a switch says whether the web view is online.
import {
  afterAll,
  afterEach,
  beforeAll,
  beforeEach,
  describe,
  expect,
  it,
  vi,
  type MockInstance,
} from 'vitest';
import { startBridgeServer, type BridgeServer } from '../../tests/support/bridge-server';
import { startCloudServer, type CloudServer } from '../../tests/support/cloud-server';
import { FakeClock } from '../../tests/support/fake-clock';
import { sellOffline } from '../../tests/support/offline-sale';
import {
  CASHIER_A,
  NetworkSwitch,
  OWNER_A,
  STORE_A,
  psql,
  seedStores,
  signInAs,
  signOut,
  type StoreUsers,
} from '../../tests/support/sync-world';
import { eventNames, installWebView, type WebView } from '../../tests/support/web-view';
import { authCall } from '../platform/cloud/auth';
import { DEVICE_ID_KEY } from '../platform/device-id';
import { execute, selectAll, selectOne } from '../store/db';
import { createSyncEngine, type SyncEngine } from './engine';
import { getLastSyncAt, isSignInNeeded, LAST_SYNC_KEY, SYNC_STATUS_EVENT } from './last-sync';
import { readPendingTables, type PullSummary } from './pull';
import {
  discardFailedChange,
  finalFailureCount,
  retryFailedChange,
} from '../platform/queue/queue-admin';
import { registerDomainPushHandlers } from '../data/facade/push-handlers';
import { TERMINAL_PREFIX } from './push';
import {
  enqueue,
  markSyncing,
  MAX_RETRY_ATTEMPTS,
  readPayload,
  type SyncQueueRow,
} from '../platform/queue/queue';

registerDomainPushHandlers();

const DEVICE = '0b6c3f1e-8d2a-4e57-9c1b-7a5e2d4f8c90';
const T0 = Date.parse('2024-06-10T09:30:00.000Z');
const ITEM = { id: 'item-cement', businessId: STORE_A, name: 'Cement 50kg', price: 32_000 };

let cloud: CloudServer;
let bridge: BridgeServer;
let users: StoreUsers;
let view: WebView;
let clock: FakeClock;
let network: NetworkSwitch;
let engine: SyncEngine;
let pulls: number;
let warnings: MockInstance<(...parts: unknown[]) => void>;

const sql = (text: string) => psql(cloud.databaseUrl, text);

function newEngine(pull?: () => Promise<PullSummary>): SyncEngine {
  return createSyncEngine({
    clock,
    connectivity: network,
    pull:
      pull ??
      (() => {
        pulls += 1;
        return Promise.resolve({ pulled: 0, failed: 0, skipped: 0 });
      }),
  });
}

async function queueRows(): Promise<SyncQueueRow[]> {
  return selectAll<SyncQueueRow>('SELECT * FROM sync_queue ORDER BY id');
}

async function queueRow(id: number): Promise<SyncQueueRow> {
  const row = await selectOne<SyncQueueRow>('SELECT * FROM sync_queue WHERE id = ?', [id]);
  if (row === null) throw new Error(`no queue row ${id}`);
  return row;
}

async function seedItem(quantity: number): Promise<void> {
  await sql(`DELETE FROM item_sales; DELETE FROM stock_items;
             INSERT INTO stock_items (id, "businessId", name, price, quantity)
             VALUES ('${ITEM.id}', '${STORE_A}', '${ITEM.name}', ${ITEM.price}, ${quantity})`);
  await execute(
    `INSERT INTO stock_items (id, businessId, name, price, quantity) VALUES (?, ?, ?, ?, ?)`,
    [ITEM.id, STORE_A, ITEM.name, ITEM.price, quantity],
  );
}

beforeAll(async () => {
  cloud = await startCloudServer();
  users = await seedStores(cloud);
  bridge = await startBridgeServer();
});

afterAll(async () => {
  await bridge?.stop();
  await cloud?.stop();
});

beforeEach(async () => {
  view = installWebView();
  view.storage.setItem(DEVICE_ID_KEY, DEVICE);
  vi.spyOn(console, 'info').mockImplementation(() => undefined);
  warnings = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  clock = new FakeClock(T0);
  network = new NetworkSwitch();
  pulls = 0;
  engine = newEngine();
  for (const table of ['sync_queue', 'stock_items', 'item_sales', 'products']) {
    await execute(`DELETE FROM ${table}`);
  }
  await sql('DELETE FROM sync_conflicts; DELETE FROM products; DELETE FROM stock_count_items');
  await signInAs(CASHIER_A);
});

afterEach(() => {
  engine.stop();
  view.restore();
  vi.restoreAllMocks();
});

function activity(id: string) {
  return {
    id,
    businessId: STORE_A,
    action: 'login',
    itemName: '-',
    performedBy: 'Amina',
    performedByUid: users.cashierA,
  };
}

describe('offline sales', () => {
  it('reach the cloud once each after the network returns, with the cloud stock deducted', async () => {
    await seedItem(100);
    network.goOffline();
    const sales = [];
    for (const quantity of [3, 5, 2]) {
      sales.push(await sellOffline({ execute, enqueue }, ITEM, quantity, users.cashierA));
    }
    expect(await engine.runSync()).toEqual({
      pushed: 0,
      failed: 0,
      pulled: false,
      pendingAfter: 3,
    });
    expect((await queueRows()).map((row) => row.status)).toEqual(['pending', 'pending', 'pending']);

    engine.start();
    network.comeBack();
    // The first-start timer and the reconnection timer; both run a cycle, one at a time.
    clock.advance(60_000);
    await vi.waitFor(async () => expect(await engine.getPendingCount()).toBe(0));

    const cloudSales = await sql(
      `SELECT id || ':' || quantity || ':' || client_transaction_id FROM item_sales ORDER BY quantity`,
    );
    expect(cloudSales.split('\n').sort()).toEqual(
      [
        `${sales[2]}:2:${sales[2]}`,
        `${sales[0]}:3:${sales[0]}`,
        `${sales[1]}:5:${sales[1]}`,
      ].sort(),
    );
    expect(await sql(`SELECT quantity FROM stock_items WHERE id = '${ITEM.id}'`)).toBe('90');
    expect((await queueRows()).every((row) => row.status === 'synced')).toBe(true);
  });

  it('marks a sale the cloud already has as synced without recording it again', async () => {
    await seedItem(40);
    const saleId = await sellOffline({ execute, enqueue }, ITEM, 4, users.cashierA);
    // Another path (an earlier push whose answer was lost) already put the sale in the cloud.
    await sql(`INSERT INTO item_sales (id, "businessId", "stockItemId", "itemName", quantity)
               VALUES ('${saleId}', '${STORE_A}', '${ITEM.id}', '${ITEM.name}', 4)`);

    expect(await engine.runSync()).toMatchObject({ pushed: 1, failed: 0 });
    expect(await sql(`SELECT count(*) FROM item_sales`)).toBe('1');
    expect(await sql(`SELECT quantity FROM stock_items WHERE id = '${ITEM.id}'`)).toBe('40');
    expect((await queueRows())[0]?.status).toBe('synced');
  });

  it('records a sale the cloud stock no longer covers and flags the item for a count', async () => {
    // Another till sold the last five bags while this desktop was offline and sold them too.
    await seedItem(5);
    await sql(`UPDATE stock_items SET quantity = 0 WHERE id = '${ITEM.id}'`);
    const saleId = await sellOffline({ execute, enqueue }, ITEM, 5, users.cashierA);

    expect(await engine.runSync()).toMatchObject({ pushed: 1, failed: 0, pendingAfter: 0 });
    expect(await sql(`SELECT id || ' ' || "totalAmount" FROM item_sales`)).toBe(
      `${saleId} ${5 * ITEM.price}`,
    );
    expect(
      await sql(
        `SELECT quantity || ' ' || conflict_status FROM stock_items WHERE id = '${ITEM.id}'`,
      ),
    ).toBe('-5 pending_review');
    expect(
      await sql(`SELECT conflict_type || ' ' || status || ' ' || (local_value ->> 'saleId')
                 FROM sync_conflicts WHERE entity_id = '${ITEM.id}'`),
    ).toBe(`stock_shortfall pending_review ${saleId}`);
    expect((await queueRows())[0]?.status).toBe('synced');
  });

  it('records a sale at the price it was charged, whatever the cloud price is now', async () => {
    await seedItem(20);
    const saleId = await sellOffline({ execute, enqueue }, ITEM, 3, users.cashierA);
    await sql(`UPDATE stock_items SET price = 40000 WHERE id = '${ITEM.id}'`);

    expect(await engine.runSync()).toMatchObject({ pushed: 1, failed: 0 });
    expect(
      await sql(
        `SELECT "unitPrice" || ' ' || "totalAmount" FROM item_sales WHERE id = '${saleId}'`,
      ),
    ).toBe(`${ITEM.price} ${3 * ITEM.price}`);
  });

  it('sells a kilogram as 0.3, 0.4 and 0.3 down to exactly nothing', async () => {
    await seedItem(1);
    for (const quantity of [0.3, 0.4, 0.3]) {
      await sellOffline({ execute, enqueue }, ITEM, quantity, users.cashierA);
    }
    expect(await engine.runSync()).toMatchObject({ pushed: 3, failed: 0 });
    expect(
      await sql(
        `SELECT quantity || ' ' || conflict_status FROM stock_items WHERE id = '${ITEM.id}'`,
      ),
    ).toBe('0 clean');
    expect(await sql(`SELECT count(*) FROM sync_conflicts`)).toBe('0');
  });
});

describe('failures', () => {
  it('retries a refused change after 10, 20, 40 and 80 s and then gives up', async () => {
    // The cashier signed in here may not add products: the cloud refuses the push each time.
    await enqueue('ADD_PRODUCT', 'products', 'p-1', {
      id: 'p-1',
      businessId: STORE_A,
      name: 'Nails',
      unitType: 'box',
      expiryDate: '2030-01-01',
    });
    const [{ id } = { id: 0 }] = await queueRows();

    // Seconds after the first attempt at which a cycle runs, and whether it takes the row.
    const plan: [number, boolean, number][] = [
      [0, true, 1],
      [9.999, false, 1],
      [10, true, 2],
      [29.999, false, 2],
      [30, true, 3],
      [69.999, false, 3],
      [70, true, 4],
      [149.999, false, 4],
      [150, true, 5],
      [10_000, false, 5],
    ];
    for (const [seconds, attempted, attemptsAfter] of plan) {
      clock.set(T0 + seconds * 1000);
      const result = await engine.runSync();
      expect([seconds, result.failed]).toEqual([seconds, attempted ? 1 : 0]);
      expect((await queueRow(id)).attempts).toBe(attemptsAfter);
    }
    const row = await queueRow(id);
    expect(row.status).toBe('failed');
    expect(row.last_error).toMatch(/permission denied|row-level security/i);
    expect(await engine.getPendingCount()).toBe(0);
  });

  it('waits without a session, counting no attempt, and delivers once signed in online', async () => {
    await seedItem(50);
    await signOut();
    for (const quantity of [1, 2, 3]) {
      await sellOffline({ execute, enqueue }, ITEM, quantity, users.cashierA);
    }
    for (let cycle = 0; cycle < MAX_RETRY_ATTEMPTS + 2; cycle += 1) {
      expect(await engine.runSync()).toMatchObject({ pushed: 0, failed: 0, pendingAfter: 3 });
      clock.advance(600_000);
    }
    expect((await queueRows()).map((row) => `${row.status}/${row.attempts}`)).toEqual([
      'pending/0',
      'pending/0',
      'pending/0',
    ]);
    expect(isSignInNeeded()).toBe(true);

    await signInAs(CASHIER_A);
    expect(await engine.runSync()).toMatchObject({ pushed: 3, failed: 0, pendingAfter: 0 });
    expect(isSignInNeeded()).toBe(false);
    expect(await sql(`SELECT count(*) FROM item_sales`)).toBe('3');
  });

  it('delivers a change that failed for good once an administrator retries it', async () => {
    await enqueue('ADD_PRODUCT', 'products', 'p-retried', {
      id: 'p-retried',
      businessId: STORE_A,
      name: 'Hinges',
      unitType: 'pair',
      expiryDate: '2030-01-01',
    });
    const [{ id } = { id: 0 }] = await queueRows();
    for (let cycle = 0; cycle < MAX_RETRY_ATTEMPTS; cycle += 1) {
      await engine.runSync();
      clock.advance(600_000);
    }
    expect(await finalFailureCount()).toBe(1);

    // The owner signs in on this desktop and takes the change up again.
    await signInAs(OWNER_A);
    expect(await retryFailedChange(id)).toBe(true);
    expect(await engine.runSync()).toMatchObject({ pushed: 1, failed: 0 });
    expect(await sql(`SELECT name FROM products WHERE id = 'p-retried'`)).toBe('Hinges');
    expect(await retryFailedChange(id)).toBe(false); // delivered: nothing left to retry
  });

  it('releases the table a discarded final failure held back from the pull', async () => {
    await enqueue('SAVE_STOCK_COUNT_ITEM', 'stock_count_items', 'ci-lost', {
      id: 'ci-lost',
      sessionId: 'no-such-session',
      businessId: STORE_A,
      inventoryKind: 'stock_item',
      inventoryItemId: ITEM.id,
      itemName: ITEM.name,
    });
    expect(await engine.runSync()).toMatchObject({ failed: 1 });
    const [row] = await queueRows();
    expect(row?.attempts).toBe(MAX_RETRY_ATTEMPTS);
    expect(await readPendingTables()).toContain('stock_count_items');

    expect(await discardFailedChange(row?.id ?? 0)).toBe(true);
    expect(await readPendingTables()).not.toContain('stock_count_items');
    expect(await queueRows()).toEqual([]);
  });

  it('clears every back-off wait when the network comes back and syncs within 5 to 60 s', async () => {
    // Refused while the cashier is signed in; the owner's session will carry it.
    await enqueue('ADD_PRODUCT', 'products', 'p-later', {
      id: 'p-later',
      businessId: STORE_A,
      name: 'Padlock',
      unitType: 'piece',
      expiryDate: '2030-01-01',
    });
    expect(await engine.runSync()).toMatchObject({ failed: 1 });
    expect(engine.backoff.size).toBe(1);

    engine.start();
    clock.willDraw(0.5); // the reconnection wait's random part
    network.comeBack();
    expect(engine.backoff.size).toBe(0);
    expect(clock.pendingDelays()).toContain(5_000 + 27_500);
    await signInAs(OWNER_A);
    clock.advance(5_000 + 27_500);
    await vi.waitFor(async () => expect((await queueRows())[0]?.status).toBe('synced'));
  });

  it.each([
    [
      'a foreign-key refusal',
      () =>
        enqueue('SAVE_STOCK_COUNT_ITEM', 'stock_count_items', 'ci-1', {
          id: 'ci-1',
          sessionId: 'no-such-session',
          businessId: STORE_A,
          inventoryKind: 'stock_item',
          inventoryItemId: ITEM.id,
          itemName: ITEM.name,
        }),
      /violates foreign key/,
    ],
    [
      'an unknown change type',
      () =>
        execute(
          `INSERT INTO sync_queue (type, table_name, row_id, payload, timestamp, device_id,
                       status, attempts) VALUES ('FROBNICATE', 'x', 'x', '{}', ?, ?, 'pending', 0)`,
          [new Date(T0).toISOString(), DEVICE],
        ),
      /Unknown sync action: FROBNICATE/,
    ],
    [
      'a payload that is not JSON',
      () =>
        execute(
          `INSERT INTO sync_queue (type, table_name, row_id, payload, timestamp, device_id,
             status, attempts) VALUES ('SELL_STOCK_ITEM', 'item_sales', 's', '{"id": "s"', ?, ?,
             'pending', 0)`,
          [new Date(T0).toISOString(), DEVICE],
        ),
      /Malformed payload of SELL_STOCK_ITEM/,
    ],
  ])('gives up at once on %s', async (_name, queueIt, message) => {
    await queueIt();
    expect(await engine.runSync()).toMatchObject({ pushed: 0, failed: 1, pendingAfter: 0 });
    const [row] = await queueRows();
    expect(row?.status).toBe('failed');
    expect(row?.attempts).toBe(MAX_RETRY_ATTEMPTS);
    expect(row?.last_error?.startsWith(TERMINAL_PREFIX)).toBe(true);
    expect(row?.last_error).toMatch(message);
    expect(engine.backoff.size).toBe(0);
  });

  it('keeps pushing the rest of the batch after a failure, and still pulls', async () => {
    await enqueue('LOG_ACTIVITY', 'activity_logs', 'bad', { id: 'bad' }); // no store: refused
    await enqueue('LOG_ACTIVITY', 'activity_logs', 'good', activity('good'));
    expect(await engine.runSync()).toMatchObject({ pushed: 1, failed: 1 });
    expect(pulls).toBe(1);
    expect(await sql(`SELECT id FROM activity_logs WHERE id IN ('bad', 'good')`)).toBe('good');
  });
});

describe('version checks', () => {
  // Catalogue edits come from the stock management screen, which a cashier does not reach.
  beforeEach(() => signInAs(OWNER_A));

  async function productPushed(price: number): Promise<void> {
    await enqueue('ADD_PRODUCT', 'products', 'p-oil', {
      id: 'p-oil',
      businessId: STORE_A,
      name: 'Engine oil',
      unitType: 'litre',
      expiryDate: '2030-01-01',
      sellingPrice: price,
      quantity: 10,
    });
    expect(await engine.runSync()).toMatchObject({ pushed: 1 });
  }

  const editOffline = (price: number, version = 1) =>
    enqueue('UPDATE_PRODUCT', 'products', 'p-oil', {
      id: 'p-oil',
      businessId: STORE_A,
      sellingPrice: price,
      updatedAt: new Date(T0).toISOString(),
      record_version: version,
      conflict_status: 'clean',
      last_modified_source: 'desktop',
    });

  it('applies an edit based on the current cloud version', async () => {
    await productPushed(9_000);
    await editOffline(9_500);
    expect(await engine.runSync()).toMatchObject({ pushed: 1, failed: 0 });
    expect(
      await sql(`SELECT "sellingPrice" || ' ' || last_modified_source || ' ' || conflict_status
                 FROM products WHERE id = 'p-oil'`),
    ).toBe('9500 desktop_sync clean');
    expect(await sql('SELECT count(*) FROM sync_conflicts')).toBe('0');
  });

  it('takes its own earlier edit and its own sale for what they are, not for conflicts', async () => {
    await productPushed(9_000);
    await execute(
      `INSERT INTO products (id, businessId, name, unitType, expiryDate, quantity,
                     sellingPrice, record_version)
                   VALUES ('p-oil', ?, 'Engine oil', 'litre', '2030-01-01', 10, 9000, 1)`,
      [STORE_A],
    );
    // Offline: a price edit, another one, a sale of two litres, then a third edit.
    await editOffline(9_500);
    await editOffline(9_600);
    await enqueue('RECORD_PRODUCT_SALE', 'product_sales', 'sale-oil', {
      id: 'sale-oil',
      businessId: STORE_A,
      productId: 'p-oil',
      productName: 'Engine oil',
      quantity: 2,
      soldQuantity: 2,
      sellingPrice: 9_600,
      totalAmount: 19_200,
    });
    await enqueue('UPDATE_PRODUCT', 'products', 'p-oil', {
      id: 'p-oil',
      businessId: STORE_A,
      sellingPrice: 9_700,
      quantity: 8,
      record_version: 1,
    });

    expect(await engine.runSync()).toMatchObject({ pushed: 4, failed: 0 });
    expect(await sql('SELECT count(*) FROM sync_conflicts')).toBe('0');
    expect(
      await sql(`SELECT "sellingPrice" || ' ' || quantity || ' ' || conflict_status
                 FROM products WHERE id = 'p-oil'`),
    ).toBe('9700 8 clean');
    expect(await sql(`SELECT "totalAmount" FROM product_sales WHERE id = 'sale-oil'`)).toBe(
      '19200',
    );
  });

  it('sets a concurrent edit aside as one conflict record and flags the cloud row', async () => {
    await productPushed(9_000);
    // Someone else changes the price in the cloud (version 1 → 2) while this desktop is offline.
    await sql(`UPDATE products SET "sellingPrice" = 9800 WHERE id = 'p-oil'`);
    await editOffline(9_500);
    await editOffline(9_600);

    expect(await engine.runSync()).toMatchObject({ pushed: 2, failed: 0 });
    expect((await queueRows()).map((row) => row.status)).toEqual(['synced', 'synced', 'synced']);
    const conflicts = await sql(
      `SELECT "businessId", entity_table, entity_id, conflict_type, status, created_by,
              local_value->>'sellingPrice', remote_value->>'sellingPrice'
       FROM sync_conflicts`,
    );
    // The second edit replaced the first record.
    expect(conflicts).toBe(
      `${STORE_A}|products|p-oil|update_conflict|pending_review|${DEVICE}|9600|9800`,
    );
    expect(await sql(`SELECT "sellingPrice" || ' ' || conflict_status FROM products`)).toBe(
      '9800 pending_review',
    );
  });

  it('marks an update of a row the cloud no longer has as synced', async () => {
    await editOffline(9_500, 3);
    expect(await engine.runSync()).toMatchObject({ pushed: 1, failed: 0 });
    expect(await sql('SELECT count(*) FROM products')).toBe('0');
  });
});

describe('the cycle', () => {
  it('takes at most 50 changes per cycle, oldest first', async () => {
    for (let i = 0; i < 60; i += 1) {
      await enqueue('LOG_ACTIVITY', 'activity_logs', `bulk-${i}`, activity(`bulk-${i}`));
    }
    expect(await engine.runSync()).toEqual({
      pushed: 50,
      failed: 0,
      pulled: false,
      pendingAfter: 10,
    });
    const pending = await selectAll<{ row_id: string }>(
      `SELECT row_id FROM sync_queue WHERE status = 'pending' ORDER BY id`,
    );
    expect(pending.map((row) => row.row_id)).toEqual(
      Array.from({ length: 10 }, (_, i) => `bulk-${50 + i}`),
    );
  });

  it('runs one cycle at a time, answers requests made meanwhile with one more, and records when it completed', async () => {
    let release: () => void = () => undefined;
    const slowPull = new Promise<PullSummary>((done) => {
      release = () => done({ pulled: 2, failed: 0, skipped: 0 });
    });
    let pullCount = 0;
    engine = newEngine(() => {
      pullCount += 1;
      return slowPull;
    });
    await enqueue('LOG_ACTIVITY', 'activity_logs', 'one', activity('one'));

    const first = engine.runSync();
    await vi.waitFor(async () => expect((await queueRows())[0]?.status).not.toBe('pending'));
    // Queued after the running cycle read the queue: only a following cycle can send it.
    await enqueue('LOG_ACTIVITY', 'activity_logs', 'two', activity('two'));
    const second = engine.runSync();
    const third = engine.runSync();
    expect(third).toBe(second);
    expect(getLastSyncAt()).toBeNull();
    release();
    expect(await first).toMatchObject({ pushed: 1, pulled: true });

    expect(view.storage.getItem(LAST_SYNC_KEY)).toBe(new Date(T0).toISOString());
    expect(getLastSyncAt()?.getTime()).toBe(T0);
    const statusEvent = view.events.find((event) => event.type === SYNC_STATUS_EVENT);
    expect((statusEvent as CustomEvent<{ iso: string }>).detail).toEqual({
      iso: new Date(T0).toISOString(),
    });
    expect(eventNames(view)).toContain('korvani:data-changed');

    expect(await second).toMatchObject({ pushed: 1, failed: 0, pendingAfter: 0 });
    expect(pullCount).toBe(2);
  });

  it('does nothing while offline', async () => {
    await enqueue('LOG_ACTIVITY', 'activity_logs', 'x', activity('x'));
    network.goOffline();
    expect(await engine.runSync()).toEqual({
      pushed: 0,
      failed: 0,
      pulled: false,
      pendingAfter: 1,
    });
    expect((await queueRows())[0]).toMatchObject({ status: 'pending', attempts: 0 });
    expect(pulls).toBe(0);
    expect(getLastSyncAt()).toBeNull();
  });

  it('ends the cycle with the error when the queue cannot be read, leaving the last sync time', async () => {
    await execute('ALTER TABLE sync_queue RENAME TO sync_queue_away');
    try {
      await expect(engine.runSync()).rejects.toThrow(/sync_queue/);
    } finally {
      await execute('ALTER TABLE sync_queue_away RENAME TO sync_queue');
    }
    expect(getLastSyncAt()).toBeNull();
    // The running mark was cleared: the next cycle runs.
    expect(await engine.runSync()).toMatchObject({ pushed: 0, failed: 0 });
    expect(getLastSyncAt()).not.toBeNull();
  });

  it('logs a failed pull and reports nothing pulled', async () => {
    engine = newEngine(() => Promise.reject(new Error('cloud went away')));
    const errors = vi.mocked(console.error);
    expect(await engine.runSync()).toMatchObject({ pulled: false });
    expect(errors).toHaveBeenCalledWith('[sync-engine] pull cycle failed:', 'cloud went away');
  });
});

describe('the schedule', () => {
  it('pushes changes a closed window left in "syncing" in the first cycle after restart', async () => {
    await signInAs(OWNER_A);
    await enqueue('ADD_PRODUCT', 'products', 'p-stale', {
      id: 'p-stale',
      businessId: STORE_A,
      name: 'Paint',
      unitType: 'tin',
      expiryDate: '2030-01-01',
    });
    const [row] = await queueRows();
    await markSyncing(row?.id ?? 0, 'desktop-sync-crashed');

    clock.willDraw(0); // first start after exactly 1 s
    engine.start();
    engine.start(); // a second start changes nothing
    expect(clock.pendingDelays()).toEqual([1_000]);
    clock.advance(1_000);
    await vi.waitFor(async () => expect((await queueRows())[0]?.status).toBe('synced'));
    expect(await sql(`SELECT name FROM products WHERE id = 'p-stale'`)).toBe('Paint');
    // The next cycle waits 30–35 s from the end of this one.
    await vi.waitFor(() => expect(clock.pendingDelays()).toEqual([30_000]));
  });

  it('stops every timer and the network listener', () => {
    engine.start();
    network.comeBack();
    expect(clock.pendingDelays()).toHaveLength(2);
    expect(network.listenerCount).toBe(1);
    engine.stop();
    expect(clock.pendingDelays()).toEqual([]);
    expect(network.listenerCount).toBe(0);
  });
});

describe('store changes pushed as', () => {
  it('an owner: store settings with a version check, staff profiles', async () => {
    await signInAs(OWNER_A);
    // The store was flagged for review once; this edit is based on its current version.
    const version = await sql(`UPDATE businesses SET conflict_status = 'pending_review'
                               WHERE id = '${STORE_A}' RETURNING record_version`);
    await enqueue('UPDATE_BUSINESS', 'businesses', STORE_A, {
      id: STORE_A,
      currencyCode: 'KES',
      currencySymbol: 'KSh',
      record_version: Number(version),
      conflict_status: 'clean',
      last_modified_source: 'desktop',
    });
    await enqueue('CREATE_USER', 'users', 'u-offline', {
      uid: 'u-offline',
      email: 'clerk@kato.example',
      displayName: 'Clerk',
      role: 'salesperson',
      businessId: STORE_A,
    });
    await enqueue('UPDATE_USER', 'users', 'u-offline', {
      uid: 'u-offline',
      displayName: 'Clerk J',
    });
    expect(await engine.runSync()).toMatchObject({ pushed: 3, failed: 0 });
    expect(
      await sql(`SELECT "currencyCode" || ' ' || conflict_status || ' ' || last_modified_source
                 FROM businesses WHERE id = '${STORE_A}'`),
    ).toBe('KES clean desktop_sync');
    expect(
      await sql(`SELECT "displayName" || ' ' || role FROM users WHERE uid = 'u-offline'`),
    ).toBe('Clerk J salesperson');
    expect(warnings).not.toHaveBeenCalledWith(
      expect.stringContaining('push failed'),
      expect.anything(),
    );
  });

  it('an owner: a staff account created offline, with its sealed password', async () => {
    vi.stubEnv('VITE_KORVANI_WEB_APP_URL', cloud.url);
    await signInAs(OWNER_A);
    await execute(`DELETE FROM users WHERE uid = 'u-new-clerk'`);
    await execute(
      `INSERT INTO users (uid, email, displayName, role, businessId, status, createdAt)
       VALUES ('u-new-clerk', 'till@kato.example', 'Till', 'cashier', ?, 'active', ?)`,
      [STORE_A, new Date(T0).toISOString()],
    );
    await enqueue('CREATE_USER', 'users', 'u-new-clerk', {
      uid: 'u-new-clerk',
      email: 'till@kato.example',
      password: 'Till-Roll-77',
      displayName: 'Till',
      role: 'cashier',
      businessId: STORE_A,
      branchId: await sql(`SELECT id FROM branches WHERE "businessId" = '${STORE_A}'`),
      status: 'active',
    });
    expect((await queueRows())[0]?.payload).not.toContain('Till-Roll-77');

    const outcome = await engine.runSync();
    expect([outcome, (await queueRows())[0]?.last_error]).toEqual([
      expect.objectContaining({ pushed: 1, failed: 0 }),
      null,
    ]);
    const cloudUid = await sql(`SELECT uid FROM users WHERE email = 'till@kato.example'`);
    expect(cloudUid).not.toBe('');
    // The local profile now carries the account's own id, and the password left the queue.
    expect(await selectOne('SELECT uid FROM users WHERE email = ?', ['till@kato.example'])).toEqual(
      {
        uid: cloudUid,
      },
    );
    expect(readPayload((await queueRows())[0] ?? { payload: '{}' })).not.toHaveProperty('password');
    await signOut();
    const { error } = await authCall((auth) =>
      auth.signInWithPassword({ email: 'till@kato.example', password: 'Till-Roll-77' }),
    );
    expect(error).toBeNull();
  });
});

describe('activity entries', () => {
  it('are inserted once, and pushing one needs no right to change the log', async () => {
    const couldUpdate = await sql(
      `SELECT has_table_privilege('authenticated', 'activity_logs', 'UPDATE')`,
    );
    await sql('REVOKE UPDATE ON activity_logs FROM authenticated');
    try {
      await enqueue('LOG_ACTIVITY', 'activity_logs', 'once', activity('once'));
      expect(await engine.runSync()).toMatchObject({ pushed: 1, failed: 0 });
      // The same entry again (its first answer was lost) leaves the stored one as it is.
      await sql(`UPDATE activity_logs SET "itemName" = 'as stored' WHERE id = 'once'`);
      await enqueue('LOG_ACTIVITY', 'activity_logs', 'once', activity('once'));
      expect(await engine.runSync()).toMatchObject({ pushed: 1, failed: 0 });
      expect(await sql(`SELECT "itemName" FROM activity_logs WHERE id = 'once'`)).toBe('as stored');
    } finally {
      if (couldUpdate === 't') await sql('GRANT UPDATE ON activity_logs TO authenticated');
    }
  });
});
