// The supplier ledger in desktop mode: the local variants against a real korvani-desktop bridge
// server and its SQLite file, checking the ledger rows, the stock received and the changes left
// to sync.
import { beforeEach, describe, expect, it } from 'vitest';
import { openDesktopSessions } from '../../../tests/support/desktop-session';
import { execute, selectAll, selectOne } from '../../store/db';
import { readPayload, type SyncQueueRow } from '../../platform/queue/queue';
import {
  createSupplierLocal,
  getSupplierLedgerLocal,
  getSuppliersLocal,
  recordPurchaseLocal,
  recordSupplierPaymentLocal,
} from './local-suppliers';
import {
  INVALID_PURCHASE_AMOUNTS,
  ITEM_OUTSIDE_BUSINESS,
  PAYMENT_EXCEEDS_BALANCE,
  SUPPLIER_NOT_FOUND,
  type NewPurchase,
} from './records';

const DEVICE = '7c1e4b2a-9d3f-4a68-b5e0-3f2a1c8d9e71';
const STORE = 'store-kato';
const OTHER_STORE = 'store-mbale';
const CEMENT = 'item-cement';
const SODA = 'item-soda';
const FOREIGN = 'item-mbale-seed';

type Row = Record<string, unknown>;

openDesktopSessions({
  device: DEVICE,
  emptyTables: [
    'suppliers',
    'purchase_records',
    'purchase_items',
    'supplier_payments',
    'product_units',
    'stock_items',
    'sync_queue',
  ],
});

// Cement counted in bags; soda counted in pieces and bought by the carton of 24; and an item of
// another store.
beforeEach(async () => {
  await execute(`DROP TRIGGER IF EXISTS refuse_write`);
  await execute(
    `INSERT INTO stock_items (id, businessId, name, category, price, purchasePrice, quantity, unit,
       updatedAt)
     VALUES (?, ?, 'Cement 50kg', 'building', 5200, 4000, 5, 'Bag', 'earlier'),
            (?, ?, 'Soda 300ml', 'drinks', 1500, 900, 12, 'Carton', 'earlier'),
            (?, ?, 'Maize seed', 'agro', 8000, 6000, 3, 'Packet', 'earlier')`,
    [CEMENT, STORE, SODA, STORE, FOREIGN, OTHER_STORE],
  );
  await execute(
    `INSERT INTO product_units (id, businessId, stockItemId, unitName, conversionToSmallestUnit,
       sellingPrice, isSmallestUnit, isDefaultSalesUnit, isDefaultPurchaseUnit)
     VALUES ('unit-piece', ?, ?, 'Piece', 1, 1500, 1, 1, 0),
            ('unit-carton', ?, ?, 'Carton', 24, 34000, 0, 0, 1)`,
    [STORE, SODA, STORE, SODA],
  );
});

async function newSupplier(name = 'Tororo Cement Ltd'): Promise<string> {
  const supplier = await createSupplierLocal({ businessId: STORE, name, phone: '0772 100200' });
  return supplier.id;
}

function purchase(supplierId: string, fields: Partial<NewPurchase> = {}): NewPurchase {
  return {
    businessId: STORE,
    branchId: null,
    supplierId,
    purchaseTotal: 45_000,
    amountPaid: 20_000,
    items: [{ inventoryItemId: CEMENT, quantity: 10, unit: 'Bag', buyingPrice: 4500 }],
    ...fields,
  };
}

async function item(id: string): Promise<Row> {
  return (await selectOne(
    'SELECT quantity, purchasePrice, updatedAt FROM stock_items WHERE id = ?',
    [id],
  ))!;
}

async function supplierRow(id: string): Promise<Row> {
  return (await selectOne('SELECT current_balance, status FROM suppliers WHERE id = ?', [id]))!;
}

async function queued(): Promise<SyncQueueRow[]> {
  return selectAll<SyncQueueRow>('SELECT * FROM sync_queue ORDER BY id');
}

async function count(table: string): Promise<number> {
  const row = await selectOne<{ n: number }>(`SELECT count(*) AS n FROM ${table}`);
  return row!.n;
}

describe('suppliers', () => {
  it('creates an active supplier with nothing owed, queued once per key', async () => {
    const input = {
      businessId: STORE,
      branchId: 'branch-depot',
      name: '  Hima Cement ',
      idempotencyKey: 'k-1',
    };
    const first = await createSupplierLocal(input);
    const again = await createSupplierLocal(input);

    expect(again).toEqual(first);
    expect(first).toMatchObject({
      name: 'Hima Cement',
      phone: '',
      currentBalance: 0,
      status: 'active',
      branchId: 'branch-depot',
      idempotencyKey: 'k-1',
    });
    const changes = await queued();
    expect(changes.map((change) => [change.type, change.table_name, change.row_id])).toEqual([
      ['CREATE_SUPPLIER', 'suppliers', first.id],
    ]);
    expect(readPayload(changes[0]!)).toMatchObject({
      id: first.id,
      name: 'Hima Cement',
      idempotencyKey: 'k-1',
    });
    expect(await getSuppliersLocal(STORE, 'branch-depot')).toEqual([first]);
    expect(await getSuppliersLocal(STORE, 'branch-market')).toEqual([]);
  });
});

describe('recording a purchase', () => {
  it('receives 10 bags at 4 500 with 20 000 paid: ledger, stock and one queued change', async () => {
    const supplierId = await newSupplier();
    const recorded = await recordPurchaseLocal(
      purchase(supplierId, {
        invoiceNumber: ' INV-7 ',
        dueDate: '2024-07-01',
        idempotencyKey: 'p-1',
      }),
    );

    expect(recorded).toMatchObject({
      supplierId,
      invoiceNumber: 'INV-7',
      purchaseTotal: 45_000,
      amountPaid: 20_000,
      balanceAmount: 25_000,
      status: 'partial',
      dueDate: '2024-07-01',
    });
    expect(await item(CEMENT)).toMatchObject({ quantity: 15, purchasePrice: 4500 });
    expect(await supplierRow(supplierId)).toEqual({ current_balance: 25_000, status: 'owing' });
    expect(
      await selectAll(
        'SELECT quantity, unit, buying_price, total_cost, item_name FROM purchase_items',
      ),
    ).toEqual([
      {
        quantity: 10,
        unit: 'Bag',
        buying_price: 4500,
        total_cost: 45_000,
        item_name: 'Cement 50kg',
      },
    ]);

    const changes = (await queued()).filter((change) => change.type === 'RECORD_PURCHASE');
    expect(changes).toHaveLength(1);
    expect(changes[0]!.row_id).toBe(recorded.id);
    expect(readPayload(changes[0]!)).toMatchObject({
      id: recorded.id,
      supplierId,
      purchaseTotal: 45_000,
      amountPaid: 20_000,
      invoiceNumber: 'INV-7',
      idempotencyKey: 'p-1',
      items: [{ inventoryItemId: CEMENT, quantity: 10, unit: 'Bag', buyingPrice: 4500 }],
    });
  });

  it('receives 2 cartons of a 24-piece item as 48 pieces at the cost of one piece', async () => {
    const supplierId = await newSupplier();
    await recordPurchaseLocal(
      purchase(supplierId, {
        purchaseTotal: 60_000,
        amountPaid: 60_000,
        items: [{ inventoryItemId: SODA, quantity: 2, unit: null, buyingPrice: 30_000 }],
      }),
    );

    expect(await item(SODA)).toMatchObject({ quantity: 60, purchasePrice: 1250 });
    // The line keeps what was typed: two cartons at the carton price.
    expect(await selectAll('SELECT quantity, unit, buying_price FROM purchase_items')).toEqual([
      { quantity: 2, unit: 'Carton', buying_price: 30_000 },
    ]);
  });

  it('leaves a supplier who owes on an older purchase owing after a fully paid one', async () => {
    const supplierId = await newSupplier();
    await recordPurchaseLocal(purchase(supplierId));
    const paid = await recordPurchaseLocal(purchase(supplierId, { amountPaid: 45_000 }));

    expect(paid).toMatchObject({ balanceAmount: 0, status: 'paid' });
    expect(await supplierRow(supplierId)).toEqual({ current_balance: 25_000, status: 'owing' });
  });

  it('writes a purchase once per key, whatever is sent again', async () => {
    const supplierId = await newSupplier();
    const first = await recordPurchaseLocal(purchase(supplierId, { idempotencyKey: 'p-twice' }));
    const again = await recordPurchaseLocal(purchase(supplierId, { idempotencyKey: 'p-twice' }));

    expect(again).toEqual(first);
    expect(await count('purchase_records')).toBe(1);
    expect(await count('purchase_items')).toBe(1);
    expect(await item(CEMENT)).toMatchObject({ quantity: 15 });
    expect(await supplierRow(supplierId)).toEqual({ current_balance: 25_000, status: 'owing' });
    expect((await queued()).filter((change) => change.type === 'RECORD_PURCHASE')).toHaveLength(1);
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
    ['a negative total', { purchaseTotal: -1, amountPaid: 0 }, INVALID_PURCHASE_AMOUNTS],
    [
      'a line that would take stock away',
      { items: [{ inventoryItemId: CEMENT, quantity: -5, unit: 'Bag', buyingPrice: 4500 }] },
      INVALID_PURCHASE_AMOUNTS,
    ],
    ['a supplier that does not exist', { supplierId: 'supplier-gone' }, SUPPLIER_NOT_FOUND],
  ] as const)('writes nothing at all for %s', async (_case, fields, message) => {
    const supplierId = await newSupplier();
    await expect(
      recordPurchaseLocal(purchase(supplierId, fields as Partial<NewPurchase>)),
    ).rejects.toThrow(message);

    expect(await count('purchase_records')).toBe(0);
    expect(await count('purchase_items')).toBe(0);
    expect(await item(CEMENT)).toEqual({ quantity: 5, purchasePrice: 4000, updatedAt: 'earlier' });
    expect(await supplierRow(supplierId)).toEqual({ current_balance: 0, status: 'active' });
    expect((await queued()).map((change) => change.type)).toEqual(['CREATE_SUPPLIER']);
  });

  it.each([['purchase_items'], ['suppliers'], ['sync_queue']])(
    'records nothing at all when a write to %s fails',
    async (table) => {
      const supplierId = await newSupplier();
      const when = table === 'suppliers' ? 'BEFORE UPDATE' : 'BEFORE INSERT';
      await execute(`CREATE TRIGGER refuse_write ${when} ON ${table}
                     BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END`);

      await expect(recordPurchaseLocal(purchase(supplierId))).rejects.toThrow(/disk I\/O error/);

      expect(await count('purchase_records')).toBe(0);
      expect(await count('purchase_items')).toBe(0);
      expect(await item(CEMENT)).toEqual({
        quantity: 5,
        purchasePrice: 4000,
        updatedAt: 'earlier',
      });
      expect(await supplierRow(supplierId)).toEqual({ current_balance: 0, status: 'active' });
    },
  );
});

describe('paying a supplier', () => {
  async function owingTwice(): Promise<{ supplierId: string; older: string; newer: string }> {
    const supplierId = await newSupplier();
    const older = await recordPurchaseLocal(
      purchase(supplierId, { purchaseDate: '2024-06-01T08:00:00.000Z' }),
    );
    const newer = await recordPurchaseLocal(
      purchase(supplierId, {
        purchaseTotal: 20_000,
        amountPaid: 0,
        purchaseDate: '2024-06-02T08:00:00.000Z',
      }),
    );
    return { supplierId, older: older.id, newer: newer.id };
  }

  it('allocates 30 000 to the older purchase first, the rest to the newer', async () => {
    const { supplierId, older, newer } = await owingTwice();
    const payment = await recordSupplierPaymentLocal({
      businessId: STORE,
      supplierId,
      amount: 30_000,
      paymentMethod: 'mobile_money',
      notes: 'June',
    });

    expect(payment).toMatchObject({
      amount: 30_000,
      paymentMethod: 'mobile_money',
      paidBy: 'offline-user',
      purchaseId: null,
    });
    expect(await supplierRow(supplierId)).toEqual({ current_balance: 15_000, status: 'owing' });
    const ledger = await getSupplierLedgerLocal(STORE, supplierId);
    expect(ledger.purchases.map((p) => [p.id, p.amountPaid, p.balanceAmount, p.status])).toEqual([
      [older, 45_000, 0, 'paid'],
      [newer, 5000, 15_000, 'partial'],
    ]);
    expect(ledger.payments).toEqual([payment]);
    const changes = (await queued()).filter((change) => change.type === 'RECORD_SUPPLIER_PAYMENT');
    expect(changes.map((change) => readPayload(change))).toMatchObject([
      {
        id: payment.id,
        supplierId,
        amount: 30_000,
        paymentMethod: 'mobile_money',
        purchaseId: null,
      },
    ]);
  });

  it('pays only the named purchase, and the supplier settles at exactly the balance', async () => {
    const { supplierId, older, newer } = await owingTwice();
    await recordSupplierPaymentLocal({
      businessId: STORE,
      supplierId,
      purchaseId: newer,
      amount: 25_000,
      paymentMethod: 'cash',
    });

    let ledger = await getSupplierLedgerLocal(STORE, supplierId);
    expect(ledger.purchases.map((p) => [p.id, p.balanceAmount, p.status])).toEqual([
      [older, 25_000, 'partial'],
      [newer, 0, 'paid'],
    ]);
    expect(await supplierRow(supplierId)).toEqual({ current_balance: 20_000, status: 'owing' });

    await recordSupplierPaymentLocal({
      businessId: STORE,
      supplierId,
      amount: 20_000,
      paymentMethod: 'bank',
    });
    expect(await supplierRow(supplierId)).toEqual({ current_balance: 0, status: 'paid' });
    ledger = await getSupplierLedgerLocal(STORE, supplierId);
    expect(ledger.purchases.map((p) => p.balanceAmount)).toEqual([5000, 0]);
  });

  it('counts two payments sent together, and never lets them pay more than is owed', async () => {
    const { supplierId, older, newer } = await owingTwice();
    const pay = (amount: number) =>
      recordSupplierPaymentLocal({ businessId: STORE, supplierId, amount, paymentMethod: 'cash' });

    await Promise.all([pay(20_000), pay(20_000)]);
    expect(await supplierRow(supplierId)).toEqual({ current_balance: 5000, status: 'owing' });
    const ledger = await getSupplierLedgerLocal(STORE, supplierId);
    expect(ledger.purchases.map((p) => [p.id, p.balanceAmount])).toEqual([
      [older, 0],
      [newer, 5000],
    ]);

    const outcomes = await Promise.allSettled([pay(5000), pay(5000)]);
    expect(outcomes.map((outcome) => outcome.status).sort()).toEqual(['fulfilled', 'rejected']);
    expect(await supplierRow(supplierId)).toEqual({ current_balance: 0, status: 'paid' });
    expect(await count('supplier_payments')).toBe(3);
  });

  it('writes a payment once per key', async () => {
    const { supplierId } = await owingTwice();
    const input = {
      businessId: STORE,
      supplierId,
      amount: 10_000,
      paymentMethod: 'cash' as const,
      idempotencyKey: 'pay-1',
    };
    const first = await recordSupplierPaymentLocal(input);
    expect(await recordSupplierPaymentLocal(input)).toEqual(first);

    expect(await count('supplier_payments')).toBe(1);
    expect(await supplierRow(supplierId)).toEqual({ current_balance: 35_000, status: 'owing' });
    expect(
      (await queued()).filter((change) => change.type === 'RECORD_SUPPLIER_PAYMENT'),
    ).toHaveLength(1);
  });

  it.each([
    ['more than the balance', 45_000.5, null],
    ['nothing', 0, null],
    ['a negative amount', -5, null],
    ['a supplier that does not exist', 10, 'supplier-gone'],
  ])('refuses paying %s and writes nothing', async (_case, amount, otherSupplier) => {
    const { supplierId } = await owingTwice();
    await expect(
      recordSupplierPaymentLocal({
        businessId: STORE,
        supplierId: otherSupplier ?? supplierId,
        amount,
        paymentMethod: 'cash',
      }),
    ).rejects.toThrow(PAYMENT_EXCEEDS_BALANCE);

    expect(await count('supplier_payments')).toBe(0);
    expect(await supplierRow(supplierId)).toEqual({ current_balance: 45_000, status: 'owing' });
  });

  it('records nothing at all when the allocation cannot be written', async () => {
    const { supplierId } = await owingTwice();
    await execute(`CREATE TRIGGER refuse_write BEFORE UPDATE ON purchase_records
                   BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END`);

    await expect(
      recordSupplierPaymentLocal({
        businessId: STORE,
        supplierId,
        amount: 1000,
        paymentMethod: 'cash',
      }),
    ).rejects.toThrow(/disk I\/O error/);

    expect(await count('supplier_payments')).toBe(0);
    expect(await supplierRow(supplierId)).toEqual({ current_balance: 45_000, status: 'owing' });
    expect((await queued()).filter((change) => change.type === 'RECORD_SUPPLIER_PAYMENT')).toEqual(
      [],
    );
  });
});
