// A supplier ledger kept offline reaches the cloud through the sync engine: the supplier, a
// purchase received in cartons and a payment, recorded on a desktop (korvani-desktop bridge
// server, SQLite) and pushed to a real korvani-cloud, leave the same ledger and stock in both.
import { afterAll, afterEach, beforeAll, beforeEach, expect, it, vi } from 'vitest';
import { startBridgeServer, type BridgeServer } from '../../../tests/support/bridge-server';
import { startCloudServer, type CloudServer } from '../../../tests/support/cloud-server';
import { FakeClock } from '../../../tests/support/fake-clock';
import {
  NetworkSwitch,
  OWNER_A,
  STORE_A,
  psql,
  seedStores,
  signInAs,
} from '../../../tests/support/sync-world';
import { installWebView, type WebView } from '../../../tests/support/web-view';
import { registerDomainPushHandlers } from '../../data/facade/push-handlers';
import { DEVICE_ID_KEY } from '../../platform/device-id';
import { execute, selectAll } from '../../store/db';
import { createSyncEngine } from '../../sync/engine';
import {
  createSupplierLocal,
  recordPurchaseLocal,
  recordSupplierPaymentLocal,
} from './local-suppliers';

registerDomainPushHandlers();

const DEVICE = '3d9a7f2c-5b1e-4c08-a6d4-8e2f1b7c0a93';
const SODA = 'item-soda';
const CEMENT = 'item-cement';

type Row = Record<string, unknown>;

let cloud: CloudServer;
let bridge: BridgeServer;
let view: WebView;

const sql = (text: string) => psql(cloud.databaseUrl, text);

async function cloudRows(query: string): Promise<Row[]> {
  return JSON.parse(await sql(`SELECT coalesce(json_agg(t), '[]') FROM (${query}) t`)) as Row[];
}

beforeAll(async () => {
  cloud = await startCloudServer();
  await seedStores(cloud);
  bridge = await startBridgeServer();
});

afterAll(async () => {
  await bridge?.stop();
  await cloud?.stop();
});

// The same two items in both stores: cement in bags, soda in pieces bought by the carton of 24.
beforeEach(async () => {
  view = installWebView();
  view.storage.setItem(DEVICE_ID_KEY, DEVICE);
  vi.spyOn(console, 'info').mockImplementation(() => undefined);
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  const tables = ['sync_queue', 'suppliers', 'purchase_records', 'purchase_items'];
  for (const table of [...tables, 'supplier_payments', 'product_units', 'stock_items']) {
    await execute(`DELETE FROM ${table}`);
  }
  await sql(`DELETE FROM suppliers; DELETE FROM purchase_records; DELETE FROM purchase_items;
             DELETE FROM supplier_payments; DELETE FROM product_units; DELETE FROM stock_items;
             INSERT INTO stock_items (id, "businessId", name, price, "purchasePrice", quantity, unit)
               VALUES ('${CEMENT}', '${STORE_A}', 'Cement 50kg', 5200, 4000, 5, 'Bag'),
                      ('${SODA}', '${STORE_A}', 'Soda 300ml', 1500, 900, 12, 'Carton');
             INSERT INTO product_units (id, "businessId", "stockItemId", "unitName",
                                        "conversionToSmallestUnit", "isSmallestUnit",
                                        "isDefaultPurchaseUnit")
               VALUES ('unit-piece', '${STORE_A}', '${SODA}', 'Piece', 1, true, false),
                      ('unit-carton', '${STORE_A}', '${SODA}', 'Carton', 24, false, true)`);
  await execute(
    `INSERT INTO stock_items (id, businessId, name, price, purchasePrice, quantity, unit)
     VALUES (?, ?, 'Cement 50kg', 5200, 4000, 5, 'Bag'), (?, ?, 'Soda 300ml', 1500, 900, 12, 'Carton')`,
    [CEMENT, STORE_A, SODA, STORE_A],
  );
  await execute(
    `INSERT INTO product_units (id, businessId, stockItemId, unitName, conversionToSmallestUnit,
       isSmallestUnit, isDefaultPurchaseUnit)
     VALUES ('unit-piece', ?, ?, 'Piece', 1, 1, 0), ('unit-carton', ?, ?, 'Carton', 24, 0, 1)`,
    [STORE_A, SODA, STORE_A, SODA],
  );
  await signInAs(OWNER_A);
});

afterEach(() => {
  view.restore();
  vi.restoreAllMocks();
});

const LEDGER_QUERIES = {
  suppliers: `SELECT id, business_id, branch_id, name, phone, current_balance, status, idempotency_key
              FROM suppliers ORDER BY id`,
  purchases: `SELECT id, supplier_id, invoice_number, purchase_total, amount_paid, balance_amount,
                     purchase_date, status, idempotency_key FROM purchase_records ORDER BY purchase_date`,
  lines: `SELECT id, purchase_id, inventory_item_id, item_name, quantity, unit, buying_price, total_cost
          FROM purchase_items ORDER BY id`,
  payments: `SELECT id, supplier_id, purchase_id, amount, payment_method, payment_date, idempotency_key
             FROM supplier_payments ORDER BY id`,
};

async function localLedger() {
  return {
    suppliers: await selectAll(LEDGER_QUERIES.suppliers),
    purchases: await selectAll(LEDGER_QUERIES.purchases),
    lines: await selectAll(LEDGER_QUERIES.lines),
    payments: await selectAll(LEDGER_QUERIES.payments),
    stock: await selectAll(
      'SELECT id, quantity, purchasePrice, record_version FROM stock_items ORDER BY id',
    ),
  };
}

async function cloudLedger() {
  return {
    suppliers: await cloudRows(LEDGER_QUERIES.suppliers),
    purchases: await cloudRows(LEDGER_QUERIES.purchases),
    lines: await cloudRows(LEDGER_QUERIES.lines),
    payments: await cloudRows(LEDGER_QUERIES.payments),
    stock: await cloudRows(
      `SELECT id, quantity, "purchasePrice", record_version FROM stock_items ORDER BY id`,
    ),
  };
}

it('pushes an offline supplier, two purchases and a payment to the same ledger and stock', async () => {
  const supplier = await createSupplierLocal({ businessId: STORE_A, name: 'Crown Beverages' });
  await recordPurchaseLocal({
    businessId: STORE_A,
    supplierId: supplier.id,
    invoiceNumber: 'CB-101',
    purchaseTotal: 45_000,
    amountPaid: 20_000,
    purchaseDate: '2024-06-01T08:00:00.000Z',
    items: [{ inventoryItemId: CEMENT, quantity: 10, unit: 'Bag', buyingPrice: 4500 }],
  });
  await recordPurchaseLocal({
    businessId: STORE_A,
    supplierId: supplier.id,
    purchaseTotal: 60_000,
    amountPaid: 40_000,
    purchaseDate: '2024-06-02T08:00:00.000Z',
    items: [{ inventoryItemId: SODA, quantity: 2, buyingPrice: 30_000 }],
  });
  await recordSupplierPaymentLocal({
    businessId: STORE_A,
    supplierId: supplier.id,
    amount: 30_000,
    paymentMethod: 'cash',
  });

  const engine = createSyncEngine({
    clock: new FakeClock(Date.parse('2024-06-03T09:00:00.000Z')),
    connectivity: new NetworkSwitch(),
    // The pull would copy the cloud over the local store; the comparison needs both as written.
    pull: () => Promise.resolve({ pulled: 0, failed: 0, skipped: 0 }),
  });
  try {
    expect(await engine.runSync()).toMatchObject({ pushed: 4, failed: 0, pendingAfter: 0 });
    // A second cycle sends nothing again, and the cloud holds each record once.
    expect(await engine.runSync()).toMatchObject({ pushed: 0, failed: 0 });
  } finally {
    engine.stop();
  }

  const local = await localLedger();
  // The items' versions follow the cloud's, so a later edit of them is not taken for a conflict.
  expect(local.stock).toEqual([
    { id: CEMENT, quantity: 15, purchasePrice: 4500, record_version: 2 },
    { id: SODA, quantity: 60, purchasePrice: 1250, record_version: 2 },
  ]);
  expect(local.suppliers).toMatchObject([{ current_balance: 15_000, status: 'owing' }]);
  expect(local.purchases).toMatchObject([
    { balance_amount: 0, status: 'paid' },
    { balance_amount: 15_000, status: 'partial' },
  ]);
  expect(await cloudLedger()).toEqual(local);
});

// The desktop received the cartons it counted; the cloud's catalogue may have moved on by the
// time the purchase arrives there, and must not receive a different number of pieces.
it.each([
  ['the carton now holds 12', `UPDATE product_units SET "conversionToSmallestUnit" = 12`],
  ['the carton was renamed', `UPDATE product_units SET "unitName" = 'Crate'`],
])('a purchase pushed after %s adds the pieces the desktop received', async (_case, cloudEdit) => {
  const supplier = await createSupplierLocal({ businessId: STORE_A, name: 'Crown Beverages' });
  await recordPurchaseLocal({
    businessId: STORE_A,
    supplierId: supplier.id,
    purchaseTotal: 60_000,
    amountPaid: 0,
    items: [{ inventoryItemId: SODA, quantity: 2.5, unit: 'Carton', buyingPrice: 24_000 }],
  });
  await sql(`${cloudEdit} WHERE id = 'unit-carton'`);

  const engine = createSyncEngine({
    clock: new FakeClock(Date.parse('2024-06-03T09:00:00.000Z')),
    connectivity: new NetworkSwitch(),
    pull: () => Promise.resolve({ pulled: 0, failed: 0, skipped: 0 }),
  });
  try {
    expect(await engine.runSync()).toMatchObject({ pushed: 2, failed: 0 });
  } finally {
    engine.stop();
  }

  const local = await selectAll(`SELECT quantity, purchasePrice FROM stock_items WHERE id = ?`, [
    SODA,
  ]);
  expect(local).toEqual([{ quantity: 72, purchasePrice: 1000 }]);
  expect(
    await cloudRows(`SELECT quantity, "purchasePrice" FROM stock_items WHERE id = '${SODA}'`),
  ).toEqual([{ quantity: 72, purchasePrice: 1000 }]);
  expect(await cloudRows(`SELECT quantity, unit, total_cost FROM purchase_items`)).toEqual([
    { quantity: 2.5, unit: 'Carton', total_cost: 60_000 },
  ]);
});
