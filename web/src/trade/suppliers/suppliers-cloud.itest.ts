// The supplier ledger in web mode: the cloud variants and the ledger functions behind them,
// against a real korvani-cloud and PostgreSQL, and who may call those functions directly.
import type { SupabaseClient } from '@supabase/supabase-js';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import {
  cloudClient,
  startCloudServer,
  type CloudServer,
} from '../../../tests/support/cloud-server';
import {
  TEST_PASSWORD,
  confirmedUserOn,
  signInAs,
  sqlOn,
  useCloudFromApp,
} from '../../../tests/support/cloud-users';
import {
  createSupplierCloud,
  getSupplierLedgerCloud,
  getSuppliersCloud,
  recordPurchaseCloud,
  recordSupplierPaymentCloud,
} from './cloud-suppliers';
import {
  INVALID_PURCHASE_AMOUNTS,
  ITEM_OUTSIDE_BUSINESS,
  PAYMENT_EXCEEDS_BALANCE,
  type NewPurchase,
} from './records';

const STORE_A = 'store-kato';
const STORE_B = 'store-mbale';
const BRANCH = 'branch-depot';
const CEMENT = 'item-cement';
const SODA = 'item-soda';
const FOREIGN = 'item-mbale-seed';

type Row = Record<string, unknown>;

/** One user per role of store A (the branch-bound ones on BRANCH), and the owner of store B. */
const ACTORS = {
  O: { role: 'business_owner', store: STORE_A, branch: null },
  S: { role: 'store_manager', store: STORE_A, branch: null },
  B: { role: 'branch_manager', store: STORE_A, branch: BRANCH },
  K: { role: 'stock_manager', store: STORE_A, branch: BRANCH },
  C: { role: 'cashier', store: STORE_A, branch: BRANCH },
  P: { role: 'salesperson', store: STORE_A, branch: BRANCH },
  V: { role: 'viewer', store: STORE_A, branch: null },
  X: { role: 'business_owner', store: STORE_B, branch: null },
} as const;
type Letter = keyof typeof ACTORS;
const LETTERS = Object.keys(ACTORS) as Letter[];
const emailOf = (letter: Letter) => `${letter.toLowerCase()}@suppliers.example`;

let server: CloudServer;

function sql(text: string): Promise<string> {
  return sqlOn(server, text);
}

async function rows(query: string): Promise<Row[]> {
  return JSON.parse(await sql(`SELECT coalesce(json_agg(t), '[]') FROM (${query}) t`)) as Row[];
}

async function count(table: string, where = 'true'): Promise<number> {
  return Number(await sql(`SELECT count(*) FROM ${table} WHERE ${where}`));
}

beforeAll(async () => {
  server = await startCloudServer();
  useCloudFromApp(server);
  await sql(
    `INSERT INTO businesses (id, name) VALUES ('${STORE_A}', 'Kato'), ('${STORE_B}', 'Mbale')`,
  );
  for (const letter of LETTERS) {
    const uid = await confirmedUserOn(server, emailOf(letter));
    const actor = ACTORS[letter];
    await sql(`INSERT INTO users (uid, email, role, "businessId", "branchId") VALUES
      ('${uid}', '${emailOf(letter)}', '${actor.role}', '${actor.store}',
       ${actor.branch === null ? 'NULL' : `'${actor.branch}'`})`);
  }
});

afterAll(async () => {
  await server?.stop();
});

// Cement counted in bags; soda counted in pieces and bought by the carton of 24; an item of
// store B.
beforeEach(async () => {
  await sql(`DELETE FROM suppliers; DELETE FROM purchase_records; DELETE FROM purchase_items;
             DELETE FROM supplier_payments; DELETE FROM product_units; DELETE FROM stock_items;
             INSERT INTO stock_items (id, "businessId", name, category, price, "purchasePrice", quantity, unit)
               VALUES ('${CEMENT}', '${STORE_A}', 'Cement 50kg', 'building', 5200, 4000, 5, 'Bag'),
                      ('${SODA}', '${STORE_A}', 'Soda 300ml', 'drinks', 1500, 900, 12, 'Carton'),
                      ('${FOREIGN}', '${STORE_B}', 'Maize seed', 'agro', 8000, 6000, 3, 'Packet');
             INSERT INTO product_units (id, "businessId", "stockItemId", "unitName",
                                        "conversionToSmallestUnit", "sellingPrice", "isSmallestUnit",
                                        "isDefaultSalesUnit", "isDefaultPurchaseUnit")
               VALUES ('unit-piece', '${STORE_A}', '${SODA}', 'Piece', 1, 1500, true, true, false),
                      ('unit-carton', '${STORE_A}', '${SODA}', 'Carton', 24, 34000, false, false, true)`);
  await signInAs(emailOf('O'));
});

async function newSupplier(): Promise<string> {
  const supplier = await createSupplierCloud({ businessId: STORE_A, name: 'Tororo Cement Ltd' });
  return supplier.id;
}

function purchase(supplierId: string, fields: Partial<NewPurchase> = {}): NewPurchase {
  return {
    businessId: STORE_A,
    supplierId,
    purchaseTotal: 45_000,
    amountPaid: 20_000,
    items: [{ inventoryItemId: CEMENT, quantity: 10, unit: 'Bag', buyingPrice: 4500 }],
    ...fields,
  };
}

async function item(id: string): Promise<Row> {
  const [row] = await rows(`SELECT quantity, "purchasePrice" FROM stock_items WHERE id = '${id}'`);
  return row!;
}

async function supplierRow(id: string): Promise<Row> {
  const [row] = await rows(`SELECT current_balance, status FROM suppliers WHERE id = '${id}'`);
  return row!;
}

describe('suppliers and purchases in the cloud', () => {
  it('creates an active supplier under a web key, once per key', async () => {
    const supplier = await createSupplierCloud({
      businessId: STORE_A,
      name: ' Hima Cement ',
      phone: '0772 100200',
      contactPerson: 'Okello',
    });
    expect(supplier).toMatchObject({
      businessId: STORE_A,
      name: 'Hima Cement',
      phone: '0772 100200',
      contactPerson: 'Okello',
      email: null,
      currentBalance: 0,
      status: 'active',
    });
    expect(supplier.idempotencyKey).toMatch(/^supplier_\d+_[0-9a-f-]{36}$/);
    const again = await createSupplierCloud({
      businessId: STORE_A,
      name: 'Hima Cement',
      idempotencyKey: supplier.idempotencyKey,
    });
    expect(again.id).toBe(supplier.id);
    expect(await getSuppliersCloud(STORE_A)).toEqual([supplier]);
  });

  it('receives 10 bags at 4 500 with 20 000 paid into the ledger and the stock', async () => {
    const supplierId = await newSupplier();
    const recorded = await recordPurchaseCloud(purchase(supplierId, { invoiceNumber: 'INV-7' }));

    expect(recorded).toMatchObject({
      supplierId,
      invoiceNumber: 'INV-7',
      purchaseTotal: 45_000,
      amountPaid: 20_000,
      balanceAmount: 25_000,
      status: 'partial',
    });
    expect(recorded.idempotencyKey).toMatch(/^purchase_\d+_/);
    expect(await item(CEMENT)).toEqual({ quantity: 15, purchasePrice: 4500 });
    expect(await supplierRow(supplierId)).toEqual({ current_balance: 25_000, status: 'owing' });
    expect(
      await rows(
        `SELECT purchase_id, quantity, unit, buying_price, total_cost, item_name FROM purchase_items`,
      ),
    ).toEqual([
      {
        purchase_id: recorded.id,
        quantity: 10,
        unit: 'Bag',
        buying_price: 4500,
        total_cost: 45_000,
        item_name: 'Cement 50kg',
      },
    ]);
  });

  it('receives 2 cartons of a 24-piece item as 48 pieces at the cost of one piece', async () => {
    const supplierId = await newSupplier();
    await recordPurchaseCloud(
      purchase(supplierId, {
        purchaseTotal: 60_000,
        amountPaid: 60_000,
        items: [{ inventoryItemId: SODA, quantity: 2, buyingPrice: 30_000 }],
      }),
    );
    expect(await item(SODA)).toEqual({ quantity: 60, purchasePrice: 1250 });
    expect(await rows(`SELECT quantity, unit, buying_price FROM purchase_items`)).toEqual([
      { quantity: 2, unit: 'Carton', buying_price: 30_000 },
    ]);
  });

  it('keeps a supplier owing after a fully paid purchase, and writes a purchase once per key', async () => {
    const supplierId = await newSupplier();
    await recordPurchaseCloud(purchase(supplierId, { idempotencyKey: 'p-1' }));
    const paid = await recordPurchaseCloud(
      purchase(supplierId, { amountPaid: 45_000, idempotencyKey: 'p-2' }),
    );
    const again = await recordPurchaseCloud(
      purchase(supplierId, { amountPaid: 45_000, idempotencyKey: 'p-2' }),
    );

    expect(paid).toMatchObject({ balanceAmount: 0, status: 'paid' });
    expect(again).toEqual(paid);
    expect(await count('purchase_records')).toBe(2);
    expect(await count('purchase_items')).toBe(2);
    expect(await item(CEMENT)).toMatchObject({ quantity: 25 });
    expect(await supplierRow(supplierId)).toEqual({ current_balance: 25_000, status: 'owing' });
  });

  it.each([
    [
      'a line whose item belongs to another store',
      {
        items: [
          { inventoryItemId: CEMENT, quantity: 1, unit: 'Bag', buyingPrice: 4500 },
          { inventoryItemId: FOREIGN, quantity: 1, unit: 'Packet', buyingPrice: 1 },
        ],
      },
      ITEM_OUTSIDE_BUSINESS,
    ],
    ['a paid amount above the total', { amountPaid: 45_001 }, INVALID_PURCHASE_AMOUNTS],
    [
      'a line that would take stock away',
      { items: [{ inventoryItemId: CEMENT, quantity: -5, unit: 'Bag', buyingPrice: 4500 }] },
      INVALID_PURCHASE_AMOUNTS,
    ],
  ] as const)('writes nothing at all for %s', async (_case, fields, message) => {
    const supplierId = await newSupplier();
    await expect(
      recordPurchaseCloud(purchase(supplierId, fields as Partial<NewPurchase>)),
    ).rejects.toThrow(message);

    expect(await count('purchase_records')).toBe(0);
    expect(await count('purchase_items')).toBe(0);
    expect(await item(CEMENT)).toEqual({ quantity: 5, purchasePrice: 4000 });
    expect(await item(FOREIGN)).toEqual({ quantity: 3, purchasePrice: 6000 });
    expect(await supplierRow(supplierId)).toEqual({ current_balance: 0, status: 'active' });
  });
});

describe('supplier payments in the cloud', () => {
  async function owingTwice() {
    const supplierId = await newSupplier();
    const older = await recordPurchaseCloud(
      purchase(supplierId, { purchaseDate: '2024-06-01T08:00:00.000Z' }),
    );
    const newer = await recordPurchaseCloud(
      purchase(supplierId, {
        purchaseTotal: 20_000,
        amountPaid: 0,
        purchaseDate: '2024-06-02T08:00:00.000Z',
      }),
    );
    return { supplierId, older: older.id, newer: newer.id };
  }

  it('allocates 30 000 over balances of 25 000 (older) and 20 000', async () => {
    const { supplierId, older, newer } = await owingTwice();
    const payment = await recordSupplierPaymentCloud({
      businessId: STORE_A,
      supplierId,
      amount: 30_000,
      paymentMethod: 'bank',
    });

    expect(payment).toMatchObject({ amount: 30_000, paymentMethod: 'bank', supplierId });
    expect(payment.idempotencyKey).toMatch(/^supplier_payment_\d+_/);
    expect(await supplierRow(supplierId)).toEqual({ current_balance: 15_000, status: 'owing' });
    const ledger = await getSupplierLedgerCloud(STORE_A, supplierId);
    expect(ledger.purchases.map((p) => [p.id, p.amountPaid, p.balanceAmount, p.status])).toEqual([
      [older, 45_000, 0, 'paid'],
      [newer, 5000, 15_000, 'partial'],
    ]);
    expect(ledger.payments.map((p) => p.id)).toEqual([payment.id]);
  });

  it('settles the supplier with a payment of exactly the balance, once per key', async () => {
    const { supplierId } = await owingTwice();
    const input = {
      businessId: STORE_A,
      supplierId,
      amount: 45_000,
      paymentMethod: 'cash' as const,
      idempotencyKey: 'pay-all',
    };
    const first = await recordSupplierPaymentCloud(input);
    expect(await recordSupplierPaymentCloud(input)).toEqual(first);

    expect(await supplierRow(supplierId)).toEqual({ current_balance: 0, status: 'paid' });
    expect(await count('supplier_payments')).toBe(1);
  });

  it('answers retries of a full payment that arrive while the first still runs with its payment', async () => {
    // A desktop that gave up waiting sends the same payment again; the copies queue on the
    // supplier's lock and must find the first payment, not a balance it already cleared.
    const { supplierId } = await owingTwice();
    const input = {
      businessId: STORE_A,
      supplierId,
      amount: 45_000,
      paymentMethod: 'cash' as const,
      idempotencyKey: 'pay-all-at-once',
    };
    // The supplier is held locked while the copies arrive, so each has looked for the key and
    // waits on the lock before the first can write.
    const holder = sql(`BEGIN; SELECT id FROM suppliers WHERE id = '${supplierId}' FOR UPDATE;
                        SELECT pg_sleep(1.5); COMMIT;`);
    await expect
      .poll(() =>
        sql(`SELECT count(*) FROM pg_stat_activity WHERE query LIKE '%pg_sleep(1.5)%'
                         AND state = 'active' AND pid <> pg_backend_pid()`),
      )
      .toBe('1');
    const answers = await Promise.all(
      Array.from({ length: 3 }, () => recordSupplierPaymentCloud(input)),
    );
    await holder;
    expect(new Set(answers.map((answer) => answer.id)).size).toBe(1);
    expect(await supplierRow(supplierId)).toEqual({ current_balance: 0, status: 'paid' });
    expect(await count('supplier_payments')).toBe(1);
  });

  it.each([
    ['more than the balance', 45_000.5],
    ['nothing', 0],
  ])('refuses paying %s', async (_case, amount) => {
    const { supplierId } = await owingTwice();
    await expect(
      recordSupplierPaymentCloud({
        businessId: STORE_A,
        supplierId,
        amount,
        paymentMethod: 'cash',
      }),
    ).rejects.toThrow(PAYMENT_EXCEEDS_BALANCE);
    expect(await count('supplier_payments')).toBe(0);
    expect(await supplierRow(supplierId)).toEqual({ current_balance: 45_000, status: 'owing' });
  });
});

describe('who may call the ledger functions', () => {
  const KEEPERS = 'OSBK';
  const SUPPLIER = 'supplier-auth';
  let clients: Record<Letter, SupabaseClient>;

  beforeAll(async () => {
    const entries = await Promise.all(
      LETTERS.map(async (letter) => {
        const client = cloudClient(server);
        const { error } = await client.auth.signInWithPassword({
          email: emailOf(letter),
          password: TEST_PASSWORD,
        });
        if (error) throw new Error(`sign-in of ${letter} failed: ${error.message}`);
        return [letter, client] as const;
      }),
    );
    clients = Object.fromEntries(entries) as Record<Letter, SupabaseClient>;
  });

  beforeEach(async () => {
    await sql(`INSERT INTO suppliers (id, business_id, name, current_balance, status, idempotency_key)
               VALUES ('${SUPPLIER}', '${STORE_A}', 'Owed', 1000, 'owing', 'seed-key')`);
  });

  const CALLS = [
    {
      name: 'create_supplier_account',
      table: 'suppliers',
      refused: 'You are not allowed to create suppliers.',
      args: (letter: Letter) => ({
        p_business_id: STORE_A,
        p_name: `Supplier ${letter}`,
        p_idempotency_key: `key-${letter}`,
      }),
    },
    {
      name: 'record_supplier_purchase',
      table: 'purchase_records',
      refused: 'You are not allowed to record purchases.',
      args: (letter: Letter) => ({
        p_business_id: STORE_A,
        p_supplier_id: SUPPLIER,
        p_total: 100,
        p_paid: 0,
        p_items: [{ inventoryItemId: CEMENT, quantity: 1, unit: 'Bag', buyingPrice: 100 }],
        p_idempotency_key: `key-${letter}`,
      }),
    },
    {
      name: 'record_supplier_payment',
      table: 'supplier_payments',
      refused: 'You are not allowed to record supplier payments.',
      args: (letter: Letter) => ({
        p_business_id: STORE_A,
        p_supplier_id: SUPPLIER,
        p_amount: 10,
        p_method: 'cash',
        p_idempotency_key: `key-${letter}`,
      }),
    },
  ];

  it.each(CALLS)('$name answers the supplier keepers and refuses everyone else', async (call) => {
    const answers: Record<string, string> = {};
    for (const letter of LETTERS) {
      const { error } = await clients[letter].rpc(call.name, call.args(letter));
      answers[letter] = error === null ? 'ok' : error.message;
    }
    expect(answers).toEqual({
      ...Object.fromEntries(LETTERS.map((letter) => [letter, call.refused])),
      ...Object.fromEntries([...KEEPERS].map((letter) => [letter, 'ok'])),
      X: 'You do not have access to this store or branch.',
    });
    const written = await rows(
      `SELECT idempotency_key FROM ${call.table} WHERE idempotency_key LIKE 'key-%' ORDER BY 1`,
    );
    expect(written.map((row) => row.idempotency_key)).toEqual(
      [...KEEPERS].map((letter) => `key-${letter}`).sort(),
    );
  });

  it('refuses a branch-bound keeper a supplier of another branch', async () => {
    await sql(`UPDATE suppliers SET branch_id = 'branch-market' WHERE id = '${SUPPLIER}'`);
    const { error } = await clients.K.rpc('record_supplier_payment', CALLS[2]!.args('K'));
    expect(error?.message).toBe('You do not have access to this store or branch.');
    expect(await supplierRow(SUPPLIER)).toEqual({ current_balance: 1000, status: 'owing' });
  });

  it("refuses a branch-bound keeper a purchase line naming another branch's item", async () => {
    await sql(`UPDATE stock_items SET "branchId" = 'branch-market' WHERE id = '${CEMENT}'`);
    const { error } = await clients.K.rpc('record_supplier_purchase', CALLS[1]!.args('K'));
    expect(error?.message).toBe('You do not have access to this store or branch.');
    expect(
      await rows(`SELECT quantity, "purchasePrice" FROM stock_items WHERE id = '${CEMENT}'`),
    ).toEqual([{ quantity: 5, purchasePrice: 4000 }]);
    expect(await count('purchase_records')).toBe(0);
  });
});
