// One cart, one sale, in both modes: the local variant against a real korvani-desktop bridge
// server and its SQLite file, the cloud variant against a real korvani-cloud on PostgreSQL. Each
// retry a counter meets (a second press, a retry while the first call still runs, a reload, a
// failure part-way) must leave every line, every deduction and the debt recorded exactly once.
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { startBridgeServer, type BridgeServer } from '../../../tests/support/bridge-server';
import { startCloudServer, type CloudServer } from '../../../tests/support/cloud-server';
import {
  confirmedUserOn,
  signInAs,
  sqlOn,
  useCloudFromApp,
} from '../../../tests/support/cloud-users';
import { installWebView, type WebView } from '../../../tests/support/web-view';
import { errorKind } from '../../lib/errors';
import { execute, selectAll } from '../../store/db';
import type { CartSaleInput, CartSaleLine, CartSaleResult } from './cart-sale';
import { recordCartSaleCloud } from './cart-sale-cloud';
import { recordCartSaleLocal } from './cart-sale-local';

const OWNER = 'owner@kato.example';
const STORE = 'store-kato';
const NAILS = 'item-nails';
const SODA = 'item-soda';
const AMOXIL = 'product-amoxil';

type Row = Record<string, unknown>;

let cloud: CloudServer;
let bridge: BridgeServer;
let view: WebView;
let ownerUid: string;

interface Books {
  stock: Record<string, number>;
  sales: number;
  productSales: number;
  debts: Row[];
  debtors: Row[];
  activity: number;
  queued: string[];
}

interface Mode {
  name: string;
  record: (input: CartSaleInput) => Promise<CartSaleResult>;
  seed: (statements: string[]) => Promise<void>;
  rows: (query: string) => Promise<Row[]>;
}

async function cloudRows(query: string): Promise<Row[]> {
  const text = await sqlOn(cloud, `SELECT coalesce(json_agg(t), '[]') FROM (${query}) t`);
  return JSON.parse(text) as Row[];
}

const MODES: Mode[] = [
  {
    name: 'desktop (local store)',
    record: recordCartSaleLocal,
    seed: async (statements) => {
      for (const statement of statements) await execute(statement.replaceAll('"', ''));
    },
    rows: (query) => selectAll(query.replaceAll('"', '')),
  },
  {
    name: 'web (cloud store)',
    record: recordCartSaleCloud,
    seed: async (statements) => {
      await sqlOn(cloud, statements.join(';\n'));
    },
    rows: cloudRows,
  },
];

// Ten pieces of nails at 1 000 (also a box of six for 5 500), four cartons of soda at 24 000
// sold by the bottle (24 to a carton) without unit rows, and five strips of a batch product.
const SEED = [
  `INSERT INTO stock_items (id, "businessId", name, category, price, "purchasePrice", quantity, unit)
   VALUES ('${NAILS}', '${STORE}', 'Nails 2in', 'hardware', 1000, 800, 10, 'Piece')`,
  `INSERT INTO product_units (id, "businessId", "stockItemId", "unitName", "conversionToSmallestUnit",
     "sellingPrice", "finalSellingPrice", "isSmallestUnit", "isActive", "canSell", "createdAt")
   VALUES ('unit-piece', '${STORE}', '${NAILS}', 'Piece', 1, 1000, NULL, true, true, true, '1'),
          ('unit-box', '${STORE}', '${NAILS}', 'Box', 6, 6000, 5500, false, true, true, '2')`,
  `INSERT INTO stock_items (id, "businessId", name, category, price, "purchasePrice", quantity, unit,
     "allowUnitConversion", "alternateUnit", "conversionRate")
   VALUES ('${SODA}', '${STORE}', 'Soda', 'drinks', 24000, 18000, 4, 'Carton', true, 'Bottle', 24)`,
  `INSERT INTO products (id, "businessId", name, "unitType", quantity, "expiryDate",
     "purchasePrice", "sellingPrice")
   VALUES ('${AMOXIL}', '${STORE}', 'Amoxil 250mg', 'Strip', 5, '2099-01-01T00:00:00.000Z', 300, 500)`,
];

const LOCAL_TABLES = [
  'item_sales',
  'product_sales',
  'product_units',
  'stock_items',
  'products',
  'debtors',
  'debtor_transactions',
  'activity_logs',
  'sync_queue',
];

function line(fields: Partial<CartSaleLine> & Pick<CartSaleLine, 'mode'>): CartSaleLine {
  return {
    itemId: '',
    name: '',
    quantity: 1,
    soldQuantity: 1,
    soldUnit: '',
    unitPrice: 0,
    description: '',
    ...fields,
  };
}

const NAILS_BOX = line({
  mode: 'item',
  itemId: NAILS,
  name: 'Nails 2in',
  quantity: 6,
  soldQuantity: 1,
  soldUnit: 'Box',
  unitPrice: 5500,
});
const NAILS_PIECES = line({
  mode: 'item',
  itemId: NAILS,
  name: 'Nails 2in',
  quantity: 3,
  soldQuantity: 3,
  soldUnit: 'Piece',
  unitPrice: 1000,
});
const SODA_BOTTLES = line({
  mode: 'item',
  itemId: SODA,
  name: 'Soda',
  quantity: 0.5,
  soldQuantity: 12,
  soldUnit: 'Bottle',
  unitPrice: 1000,
});
const AMOXIL_STRIPS = line({
  mode: 'product',
  itemId: AMOXIL,
  name: 'Amoxil 250mg',
  quantity: 2,
  soldQuantity: 2,
  soldUnit: 'Strip',
  unitPrice: 500,
});
const DELIVERY = line({ mode: 'service', name: 'Delivery', unitPrice: 2000, soldUnit: 'service' });

let keys = 0;

function cart(lines: CartSaleLine[], amountPaid: number, fields: Partial<CartSaleInput> = {}) {
  keys += 1;
  return {
    businessId: STORE,
    branchId: null,
    saleKey: `sale_test_${String(keys)}_${String(Date.now())}`,
    staffName: 'Amina Nakato',
    staffUid: ownerUid,
    lines,
    amountPaid,
    customer: { name: 'Okot', phone: '0700 111 222', debtorId: null, dueDate: null, notes: null },
    ...fields,
  } satisfies CartSaleInput;
}

beforeAll(async () => {
  cloud = await startCloudServer();
  bridge = await startBridgeServer();
  useCloudFromApp(cloud);
  ownerUid = await confirmedUserOn(cloud, OWNER);
  await sqlOn(
    cloud,
    `INSERT INTO businesses (id, name, "createdAt") VALUES ('${STORE}', 'Kato', '2024-01-01T00:00:00.000Z');
     INSERT INTO users (uid, email, "displayName", role, "businessId")
       VALUES ('${ownerUid}', '${OWNER}', 'Amina Nakato', 'business_owner', '${STORE}')`,
  );
  await signInAs(OWNER);
});

afterAll(async () => {
  vi.unstubAllEnvs();
  await bridge?.stop();
  await cloud?.stop();
});

beforeEach(async () => {
  view = installWebView();
  vi.spyOn(console, 'info').mockImplementation(() => undefined);
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
  for (const table of LOCAL_TABLES) await execute(`DELETE FROM ${table}`);
  await sqlOn(
    cloud,
    `DELETE FROM activity_logs; DELETE FROM debtor_transactions; DELETE FROM debtors;
     DELETE FROM item_sales; DELETE FROM product_sales; DELETE FROM product_units;
     DELETE FROM stock_items; DELETE FROM products; DELETE FROM sync_conflicts`,
  );
  return () => {
    view.restore();
    vi.restoreAllMocks();
  };
});

describe.each(MODES)('a cart in $name', (mode) => {
  async function books(): Promise<Books> {
    const stock: Record<string, number> = {};
    const items = await mode.rows(
      `SELECT id, quantity FROM stock_items WHERE "deletedAt" IS NULL
       UNION ALL SELECT id, quantity FROM products`,
    );
    for (const row of items) stock[String(row.id)] = Number(row.quantity);
    const count = async (table: string) =>
      Number((await mode.rows(`SELECT count(*) AS n FROM ${table}`))[0]?.n ?? 0);
    const queued =
      mode.record === recordCartSaleLocal
        ? (await selectAll('SELECT type FROM sync_queue ORDER BY id')).map((row) =>
            String(row.type),
          )
        : [];
    return {
      stock,
      sales: await count('item_sales'),
      productSales: await count('product_sales'),
      debts: await mode.rows(
        'SELECT debtor_id, amount, paid_amount, balance_amount FROM debtor_transactions',
      ),
      debtors: await mode.rows('SELECT id, name, current_balance FROM debtors'),
      activity: await count('activity_logs'),
      queued,
    };
  }

  beforeEach(async () => {
    await mode.seed(SEED);
  });

  // Lines of 5 500 (a box), 3 000 (three pieces), 12 000 (twelve bottles), 1 000 (two strips)
  // and a delivery of 2 000: 23 500 in all, 3 500 paid, 20 000 owed.
  const fullCart = () =>
    cart([NAILS_BOX, NAILS_PIECES, SODA_BOTTLES, AMOXIL_STRIPS, DELIVERY], 3500);
  const afterFullCart = (books: Books) => {
    expect(books.stock).toEqual({ [NAILS]: 1, [SODA]: 3.5, [AMOXIL]: 3 });
    expect(books.sales).toBe(4);
    expect(books.productSales).toBe(1);
    expect(books.debts).toEqual([
      expect.objectContaining({ amount: 23500, paid_amount: 3500, balance_amount: 20000 }),
    ]);
    expect(books.debtors).toEqual([
      expect.objectContaining({ name: 'Okot', current_balance: 20000 }),
    ]);
    expect(books.activity).toBe(5);
  };

  it.each([
    ['answered, then pressed again', 'again'],
    ['pressed again while the first call still runs (a time-out)', 'together'],
    ['sent again after a reload, with the first answer lost', 'reload'],
  ] as const)('records every line, deduction and the debt once when %s', async (_case, retry) => {
    const input = fullCart();
    let first: CartSaleResult;
    let second: CartSaleResult;
    if (retry === 'together') {
      [first, second] = await Promise.all([mode.record(input), mode.record(input)]);
    } else {
      first = await mode.record(input);
      // A reload rebuilds the input from what the screen kept: the same key and lines.
      second = await mode.record(retry === 'reload' ? structuredClone(input) : input);
    }
    const statuses = [first.status, second.status].sort();
    expect(statuses).toEqual(['duplicate', 'ok']);
    for (const result of [first, second]) {
      expect(result).toMatchObject({ total: 23500, paid: 3500, debt: 20000 });
      expect(result.lines.map((recorded) => recorded.unitPrice)).toEqual([
        5500, 1000, 1000, 500, 2000,
      ]);
    }
    expect(second.lines.map((recorded) => recorded.saleId)).toEqual(
      first.lines.map((recorded) => recorded.saleId),
    );
    const after = await books();
    afterFullCart(after);
    if (mode.record === recordCartSaleLocal) expect(after.queued).toEqual(['RECORD_CART_SALE']);
  });

  it('records nothing when one line is short of stock or the debt cannot be recorded, and then once', async () => {
    const before = await books();
    const short = cart([NAILS_PIECES, { ...AMOXIL_STRIPS, quantity: 9, soldQuantity: 9 }], 0);
    await expect(mode.record(short)).rejects.toThrow(/Insufficient stock/);
    // A chosen debtor who is not on file: the lines are checked, the debt step fails.
    const input = fullCart();
    const missing = { ...input, customer: { ...input.customer, debtorId: 'debtor-gone' } };
    await expect(mode.record(missing)).rejects.toThrow(/Debtor not found/);
    expect(await books()).toEqual(before);

    // The same key once the customer is put right.
    await mode.record(input);
    afterFullCart(await books());
  });

  it('takes two lines of one item together against its stock', async () => {
    const before = await books();
    // Six and six pieces: each alone fits the ten in stock, together they do not.
    const twice = cart([NAILS_BOX, { ...NAILS_BOX }], 11_000);
    await expect(mode.record(twice)).rejects.toThrow(/Insufficient stock/);
    expect(await books()).toEqual(before);
  });

  it('refuses a cart whose price is no longer the catalogue price, so the receipt never differs', async () => {
    const before = await books();
    const stale = cart([{ ...NAILS_PIECES, unitPrice: 900 }], 2700);
    const failure = await mode.record(stale).then(
      () => null,
      (error: unknown) => error,
    );
    expect(String(failure)).toMatch(/The price of Nails 2in is now 1000/);
    expect(errorKind(failure)).toBe('refused');
    expect(await books()).toEqual(before);
  });

  it('puts the debt on the chosen debtor, and caps what was paid at the total', async () => {
    const first = await mode.record(cart([NAILS_PIECES], 0));
    const debtorId = first.debtorId;
    expect(debtorId).not.toBeNull();
    // Renamed on the screen: the choice was cleared there, so the chosen id is what counts.
    const chosen = cart([AMOXIL_STRIPS], 0, {
      customer: { name: 'Okot', phone: '', debtorId, dueDate: null, notes: null },
    });
    expect(await mode.record(chosen)).toMatchObject({ debt: 1000, debtorId });
    const overpaid = await mode.record(cart([DELIVERY], 5000));
    expect(overpaid).toMatchObject({ total: 2000, paid: 2000, debt: 0, debtorId: null });
    const after = await books();
    expect(after.debtors).toEqual([
      expect.objectContaining({ id: debtorId, current_balance: 4000 }),
    ]);
  });
});
