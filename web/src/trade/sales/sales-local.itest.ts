// Sale recording in desktop mode: the local variants against a real korvani-desktop bridge server
// and its SQLite file, checking the stock, the sale rows and the changes left to sync.
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { openDesktopSessions } from '../../../tests/support/desktop-session';
import { execute, selectAll, selectOne } from '../../store/db';
import { readPayload, type SyncQueueRow } from '../../platform/queue/queue';
import { readItemUnit, toBaseQuantity, type UnitItem } from '../units';
import { recordProductSaleLocal, sellStockItemLocal } from './local-sales';
import { recordServiceSaleLocal } from './service-sale';
import { SERVICE_FEE_INVALID, SERVICE_NAME_REQUIRED } from './service-checks';

const DEVICE = '5f0c2a8e-1b7d-4c3e-9a6f-2d8b1e0c7a45';
const T0 = Date.parse('2024-06-10T09:30:00.000Z');
const T0_ISO = '2024-06-10T09:30:00.000Z';
const STORE = 'store-kato';
const ITEM = 'item-nails';
const PRODUCT = 'product-amoxil';

type Row = Record<string, unknown>;

const desktop = openDesktopSessions({
  device: DEVICE,
  emptyTables: [
    'item_sales',
    'product_sales',
    'product_units',
    'stock_items',
    'products',
    'sync_queue',
  ],
});

// Ten pieces of nails at 1 000 a piece (cost 800), also sold by the box of six for 5 500, and
// five strips of a batch product at 500 a strip (cost 300).
beforeEach(async () => {
  await execute(`DROP TRIGGER IF EXISTS refuse_sale`);
  await execute(
    `INSERT INTO stock_items (id, businessId, branchId, name, category, price, purchasePrice,
       quantity, unit, updatedAt)
     VALUES (?, ?, 'branch-depot', 'Nails 2"', 'hardware', 1000, 800, 10, 'Piece', 'earlier')`,
    [ITEM, STORE],
  );
  await execute(
    `INSERT INTO product_units (id, businessId, stockItemId, unitName, conversionToSmallestUnit,
       sellingPrice, finalSellingPrice, isSmallestUnit, isDefaultSalesUnit, isDefaultPurchaseUnit)
     VALUES ('unit-piece', ?, ?, 'Piece', 1, 1000, NULL, 1, 1, 0),
            ('unit-box', ?, ?, 'Box', 6, 6000, 5500, 0, 0, 1)`,
    [STORE, ITEM, STORE, ITEM],
  );
  await execute(
    `INSERT INTO products (id, businessId, name, unitType, quantity, expiryDate, purchasePrice,
       sellingPrice)
     VALUES (?, ?, 'Amoxil 250mg', 'Strip', 5, '2099-01-01T00:00:00.000Z', 300, 500)`,
    [PRODUCT, STORE],
  );
});

function atTime(ms: number): void {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(ms);
}

async function queued(): Promise<SyncQueueRow[]> {
  return selectAll<SyncQueueRow>('SELECT * FROM sync_queue ORDER BY id');
}

async function stock(table = 'stock_items', id = ITEM): Promise<number> {
  const row = await selectOne<{ quantity: number }>(`SELECT quantity FROM ${table} WHERE id = ?`, [
    id,
  ]);
  return row!.quantity;
}

async function itemSales(): Promise<Row[]> {
  return selectAll('SELECT * FROM item_sales ORDER BY quantity');
}

describe('selling a stock item', () => {
  it('sells one box of six end to end: stock, priced line and queued change', async () => {
    atTime(T0);
    const item = await selectOne('SELECT * FROM stock_items WHERE id = ?', [ITEM]);
    const units = (await selectAll('SELECT * FROM product_units')).map(readItemUnit);
    const quantity = toBaseQuantity({ ...(item as UnitItem), units }, 1, 'Box');
    expect(quantity).toBe(6);

    await sellStockItemLocal(STORE, ITEM, 'Musa', quantity, 'Amina', 'u-amina', 1, 'Box');

    expect(await stock()).toBe(4);
    const [sale] = await itemSales();
    expect(sale).toEqual({
      id: expect.any(String) as unknown,
      businessId: STORE,
      branchId: 'branch-depot',
      stockItemId: ITEM,
      itemName: 'Nails 2"',
      category: 'hardware',
      unit: 'Piece',
      clientName: 'Musa',
      quantity: 6,
      soldQuantity: 1,
      soldUnit: 'Box',
      selectedUnitId: 'unit-box',
      conversionToSmallestUnit: 6,
      quantityInSmallestUnit: 6,
      unitPrice: 5500,
      totalAmount: 5500,
      unitCostPrice: 4800,
      totalCostPrice: 4800,
      profit: 700,
      staffName: 'Amina',
      staffUid: 'u-amina',
      timestamp: T0_ISO,
      idempotencyKey: sale!.id,
      client_transaction_id: sale!.id,
      device_id: DEVICE,
      client_created_at: T0_ISO,
      server_received_at: null,
      updatedAt: T0_ISO,
      deletedAt: null,
    });
    expect(await selectOne('SELECT updatedAt FROM stock_items')).toEqual({ updatedAt: T0_ISO });

    const [change] = await queued();
    expect(change).toMatchObject({
      type: 'SELL_STOCK_ITEM',
      table_name: 'item_sales',
      row_id: sale!.id,
      status: 'pending',
    });
    // The change carries what the line was charged, so the cloud records the sale as made.
    expect(readPayload(change!)).toEqual({
      id: sale!.id,
      businessId: STORE,
      branchId: 'branch-depot',
      stockItemId: ITEM,
      itemName: 'Nails 2"',
      category: 'hardware',
      unit: 'Piece',
      clientName: 'Musa',
      quantity: 6,
      soldQuantity: 1,
      soldUnit: 'Box',
      unitPrice: 5500,
      selectedUnitId: 'unit-box',
      conversionToSmallestUnit: 6,
      unitCostPrice: 4800,
      totalCostPrice: 4800,
      profit: 700,
      totalAmount: 5500,
      staffName: 'Amina',
      staffUid: 'u-amina',
      timestamp: T0_ISO,
      idempotencyKey: sale!.id,
      client_transaction_id: sale!.id,
      device_id: DEVICE,
      client_created_at: T0_ISO,
      server_received_at: null,
      updatedAt: T0_ISO,
    });
    expect(desktop.view.events.map((event) => event.type)).toContain('korvani:data-changed');
  });

  it.each([
    ['no unit name: the main unit', undefined, undefined, 1000, 1, 'unit-piece', 'Piece'],
    ['a name in another case with spaces', ' BOX ', 1, 5500, 6, 'unit-box', ' BOX '],
    ['a name that matches no sellable unit', 'Crate', 1, 1000, 1, null, 'Crate'],
  ])('prices %s', async (_case, soldUnit, soldQuantity, unitPrice, factor, unitId, storedUnit) => {
    await sellStockItemLocal(STORE, ITEM, '', 2, 'Amina', 'u-amina', soldQuantity, soldUnit);
    const [sale] = await itemSales();
    expect(sale).toMatchObject({
      soldUnit: storedUnit,
      selectedUnitId: unitId,
      unitPrice,
      conversionToSmallestUnit: factor,
      unitCostPrice: 800 * factor,
      totalCostPrice: 1600,
    });
    expect(sale!.totalAmount).toBe((soldQuantity ?? 2) * unitPrice);
  });

  it('uses the given branch and idempotency key over the defaults', async () => {
    await sellStockItemLocal(STORE, ITEM, '', 1, 'A', 'u', null, null, 'branch-market', 'cart-7:1');
    expect(await itemSales()).toEqual([
      expect.objectContaining({
        branchId: 'branch-market',
        idempotencyKey: 'cart-7:1',
        client_transaction_id: 'cart-7:1',
      }),
    ]);
    expect((await queued())[0]!.checkpoint_id).toBe('cart-7:1');
  });

  it.each([
    ['more than the stock', ITEM, 11, '', 'Insufficient stock. Available: 10'],
    ['an unknown item', 'item-none', 1, '', 'Item not found'],
    [
      'a deleted item',
      ITEM,
      1,
      `UPDATE stock_items SET deletedAt = 'x'`,
      'This item has been deleted and can no longer be sold.',
    ],
    ['a quantity of zero', ITEM, 0, '', 'Sale quantity must be a positive number.'],
    ['a negative quantity', ITEM, -4, '', 'Sale quantity must be a positive number.'],
  ])('refuses %s and writes nothing', async (_case, itemId, quantity, setup, message) => {
    if (setup) await execute(setup);
    await expect(sellStockItemLocal(STORE, itemId, '', quantity, 'A', 'u')).rejects.toThrow(
      new RegExp(`^${message.replace(/[.[\]]/g, '\\$&')}$`),
    );
    expect(await stock()).toBe(10);
    expect(await itemSales()).toEqual([]);
    expect(await queued()).toEqual([]);
    expect(desktop.errors).toHaveBeenCalledWith(
      '[desktop-db.sellStockItem] failed:',
      expect.any(Error),
    );
  });

  // A failure at any step of the sale (a store error, a full disk, the window closing) must
  // leave neither stock taken without a sale nor a sale the cloud will never hear of.
  it.each([
    ['the sale row', 'item_sales'],
    ['the queued change', 'sync_queue'],
  ])('records nothing at all when %s cannot be written', async (_step, table) => {
    await execute(`CREATE TRIGGER refuse_sale BEFORE INSERT ON ${table}
                   BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END`);
    await expect(sellStockItemLocal(STORE, ITEM, '', 6, 'A', 'u')).rejects.toThrow(
      /disk I\/O error/,
    );
    expect(await stock()).toBe(10);
    expect(await itemSales()).toEqual([]);
    expect(await queued()).toEqual([]);
    const item = await selectOne('SELECT updatedAt FROM stock_items WHERE id = ?', [ITEM]);
    expect(item?.updatedAt).toBe('earlier');
  });

  it('deducts every line of the same item sent together, and never below zero', async () => {
    const lines = [3, 4, 5].map((quantity) =>
      sellStockItemLocal(STORE, ITEM, '', quantity, 'A', 'u'),
    );
    const outcomes = await Promise.allSettled(lines);

    const sold = (await itemSales()).map((sale) => sale.quantity as number);
    expect(sold.reduce((sum, quantity) => sum + quantity, 0)).toBe(10 - (await stock()));
    expect(await stock()).toBeGreaterThanOrEqual(0);
    expect(outcomes.filter((outcome) => outcome.status === 'fulfilled')).toHaveLength(sold.length);
    expect((await queued()).map((change) => change.type)).toEqual(
      sold.map(() => 'SELL_STOCK_ITEM'),
    );
    // 3 + 4 + 5 exceeds 10: the line that came last finds too little left.
    expect(sold.length).toBe(2);
    const refused = outcomes.find((outcome) => outcome.status === 'rejected');
    expect(String((refused as PromiseRejectedResult).reason)).toMatch(/Insufficient stock/);
  });

  it('sells a kilogram as 0.3, 0.4 and 0.3 down to exactly nothing', async () => {
    await execute(`UPDATE stock_items SET quantity = 1 WHERE id = ?`, [ITEM]);
    for (const quantity of [0.3, 0.4, 0.3]) {
      await sellStockItemLocal(STORE, ITEM, '', quantity, 'A', 'u');
    }
    expect(await stock()).toBe(0);
    expect((await itemSales()).map((sale) => sale.quantity)).toEqual([0.3, 0.3, 0.4]);
  });

  it('deducts both lines of the same item when the stock covers them', async () => {
    await Promise.all([
      sellStockItemLocal(STORE, ITEM, '', 6, 'A', 'u', 1, 'Box'),
      sellStockItemLocal(STORE, ITEM, '', 3, 'A', 'u'),
    ]);
    expect(await stock()).toBe(1);
    expect((await itemSales()).map((sale) => sale.quantity)).toEqual([3, 6]);
  });
});

describe('selling a batch product', () => {
  it('sells strips, pricing at the product price, and queues the sale without updatedAt', async () => {
    atTime(T0);
    await recordProductSaleLocal(STORE, PRODUCT, 'Ward 3', 2, 'Amina', 'u-amina');

    expect(await stock('products', PRODUCT)).toBe(3);
    const [sale] = await selectAll('SELECT * FROM product_sales');
    expect(sale).toMatchObject({
      productId: PRODUCT,
      productName: 'Amoxil 250mg',
      unitType: 'Strip',
      quantity: 2,
      soldQuantity: 2,
      soldUnit: 'Strip',
      sellingPrice: 500,
      totalAmount: 1000,
      unitCostPrice: 300,
      totalCostPrice: 600,
      profit: 400,
      branchId: null,
      timestamp: T0_ISO,
    });
    const [change] = await queued();
    expect(change).toMatchObject({ type: 'RECORD_PRODUCT_SALE', table_name: 'product_sales' });
    expect(Object.keys(readPayload(change!)).sort()).toEqual(
      [
        'id',
        'businessId',
        'branchId',
        'productId',
        'productName',
        'unitType',
        'clientName',
        'quantity',
        'soldQuantity',
        'soldUnit',
        'sellingPrice',
        'selectedUnitId',
        'conversionToSmallestUnit',
        'unitCostPrice',
        'totalCostPrice',
        'profit',
        'totalAmount',
        'staffName',
        'staffUid',
        'timestamp',
        'idempotencyKey',
        'client_transaction_id',
        'device_id',
        'client_created_at',
        'server_received_at',
      ].sort(),
    );
  });

  it.each([
    ['more than the stock', 6, '', 'Insufficient stock. Available: 5 Strip'],
    [
      'an expired product',
      1,
      `expiryDate = '2024-06-10T09:30:00.000Z'`,
      'Cannot dispense expired item',
    ],
    ['a product without an expiry date', 1, `expiryDate = ''`, 'Cannot dispense expired item'],
    [
      'a deleted product',
      1,
      `deletedAt = 'x'`,
      'This drug has been deleted and can no longer be dispensed.',
    ],
  ])('refuses %s and writes nothing', async (_case, quantity, change, message) => {
    atTime(T0);
    if (change) await execute(`UPDATE products SET ${change}`);
    // The cashier reads the refusal as it is, without the operation's name.
    await expect(
      recordProductSaleLocal(STORE, PRODUCT, '', quantity, 'A', 'u'),
    ).rejects.toMatchObject({ message });
    expect(await stock('products', PRODUCT)).toBe(5);
    expect(await selectAll('SELECT * FROM product_sales')).toEqual([]);
    expect(await queued()).toEqual([]);
  });
});

describe('selling a service', () => {
  async function serviceItems(): Promise<Row[]> {
    return selectAll(`SELECT * FROM stock_items WHERE category = 'service'`);
  }

  it('sells a throw-away service item once, deletes it, and queues the three changes in order', async () => {
    atTime(T0);
    await recordServiceSaleLocal(
      STORE,
      '  Cutting ',
      5000,
      'Musa',
      'Amina',
      'u-amina',
      null,
      'svc-1',
    );

    const [item] = await serviceItems();
    expect(item).toMatchObject({
      name: 'Cutting',
      category: 'service',
      unit: 'service',
      price: 5000,
      quantity: 0,
      deletedAt: T0_ISO,
    });
    expect(await itemSales()).toEqual([
      expect.objectContaining({
        stockItemId: item!.id,
        itemName: 'Cutting',
        category: 'service',
        quantity: 1,
        soldQuantity: 1,
        soldUnit: 'service',
        unitPrice: 5000,
        totalAmount: 5000,
        totalCostPrice: 0,
        profit: 5000,
        idempotencyKey: 'svc-1',
      }),
    ]);
    const changes = await queued();
    expect(changes.map((change) => [change.type, change.row_id])).toEqual([
      ['ADD_STOCK_ITEM', item!.id],
      ['SELL_STOCK_ITEM', (await itemSales())[0]!.id],
      ['DELETE_STOCK_ITEM', item!.id],
    ]);
  });

  it.each([
    ['', 5000, SERVICE_NAME_REQUIRED],
    ['Delivery', -1, SERVICE_FEE_INVALID],
    ['Delivery', Number.POSITIVE_INFINITY, SERVICE_FEE_INVALID],
  ])('refuses name %j with fee %d unprefixed, writing nothing', async (name, fee, message) => {
    await expect(recordServiceSaleLocal(STORE, name, fee, '', 'A', 'u')).rejects.toThrow(
      new RegExp(`^${message.replace('.', '\\.')}$`),
    );
    expect(await serviceItems()).toEqual([]);
    expect(await queued()).toEqual([]);
  });

  it('reports a failed sale with the store’s own message and leaves no live service item', async () => {
    await execute(`CREATE TRIGGER refuse_sale BEFORE INSERT ON item_sales
                   BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END`);
    await expect(recordServiceSaleLocal(STORE, 'Cutting', 5000, '', 'A', 'u')).rejects.toThrow(
      /disk I\/O error/,
    );
    expect(await serviceItems()).toEqual([
      expect.objectContaining({ quantity: 1, deletedAt: expect.any(String) as unknown }),
    ]);
    expect((await queued()).map((change) => change.type)).toEqual([
      'ADD_STOCK_ITEM',
      'DELETE_STOCK_ITEM',
    ]);
  });

  it('reports a sold service as sold when removing its item fails, and a retry sells nothing more', async () => {
    await execute(`CREATE TRIGGER refuse_delete BEFORE UPDATE OF deletedAt ON stock_items
                   BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END`);
    try {
      const sell = () =>
        recordServiceSaleLocal(STORE, 'Cutting', 5000, '', 'A', 'u', null, 'svc-1');
      await expect(sell()).resolves.toBeUndefined();
      await expect(sell()).resolves.toBeUndefined();
    } finally {
      await execute('DROP TRIGGER refuse_delete');
    }
    expect(await itemSales()).toEqual([
      expect.objectContaining({ itemName: 'Cutting', totalAmount: 5000 }),
    ]);
    expect((await queued()).map((change) => change.type)).toEqual([
      'ADD_STOCK_ITEM',
      'SELL_STOCK_ITEM',
    ]);
  });
});
