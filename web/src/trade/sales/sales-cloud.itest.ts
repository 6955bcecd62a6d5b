// Sale recording in web mode: the cloud variants and the sale functions behind them, against a
// real korvani-cloud and PostgreSQL, signed in as users of two separate stores.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { startCloudServer, type CloudServer } from '../../../tests/support/cloud-server';
import {
  confirmedUserOn,
  signInAs,
  sqlOn,
  useCloudFromApp,
} from '../../../tests/support/cloud-users';
import { callFunction } from '../../platform/cloud/rpc';
import {
  STOCK_CONFLICT_MESSAGE,
  SELL_STOCK_ITEM_FUNCTION,
  recordProductSaleCloud,
  recordServiceSaleCloud,
  sellStockItemCloud,
} from './cloud-sales';
import { SERVICE_FEE_INVALID, SERVICE_NAME_REQUIRED } from './service-checks';

const OWNER_A = 'owner@kato.example';
const CASHIER_A = 'cashier@kato.example';
const OWNER_B = 'owner@mbale.example';
const STORE_A = 'store-kato';
const STORE_B = 'store-mbale';
const ITEM = 'item-nails';
const PRODUCT = 'product-amoxil';
const FUTURE = '2099-01-01T00:00:00.000Z';

type Row = Record<string, unknown>;

let server: CloudServer;
let ownerA: string;

function sql(text: string): Promise<string> {
  return sqlOn(server, text);
}

async function rows(query: string): Promise<Row[]> {
  return JSON.parse(await sql(`SELECT coalesce(json_agg(t), '[]') FROM (${query}) t`)) as Row[];
}

async function stockOf(table: 'stock_items' | 'products', id: string): Promise<number> {
  return Number(await sql(`SELECT quantity FROM ${table} WHERE id = '${id}'`));
}

function confirmedUser(email: string): Promise<string> {
  return confirmedUserOn(server, email);
}

beforeAll(async () => {
  server = await startCloudServer();
  useCloudFromApp(server);

  ownerA = await confirmedUser(OWNER_A);
  const cashierA = await confirmedUser(CASHIER_A);
  const ownerB = await confirmedUser(OWNER_B);
  await sql(`INSERT INTO businesses (id, name) VALUES ('${STORE_A}', 'Kato'), ('${STORE_B}', 'Mbale');
             INSERT INTO users (uid, email, role, "businessId", "branchId") VALUES
               ('${ownerA}', '${OWNER_A}', 'business_owner', '${STORE_A}', NULL),
               ('${cashierA}', '${CASHIER_A}', 'cashier', '${STORE_A}', 'branch-market'),
               ('${ownerB}', '${OWNER_B}', 'business_owner', '${STORE_B}', NULL)`);
});

afterAll(async () => {
  await server?.stop();
});

// Ten pieces of nails at 1 000 a piece (cost 800), also sold by the box of six for 5 500.
beforeEach(async () => {
  await sql(`DELETE FROM item_sales; DELETE FROM product_sales; DELETE FROM product_units;
             DELETE FROM stock_items; DELETE FROM products;
             INSERT INTO stock_items (id, "businessId", "branchId", name, category, price,
                                      "purchasePrice", quantity, unit)
               VALUES ('${ITEM}', '${STORE_A}', 'branch-depot', 'Nails 2"', 'hardware', 1000, 800,
                       10, 'Piece');
             INSERT INTO product_units (id, "businessId", "stockItemId", "unitName",
                                        "conversionToSmallestUnit", "sellingPrice",
                                        "finalSellingPrice", "isSmallestUnit", "createdAt")
               VALUES ('unit-piece', '${STORE_A}', '${ITEM}', 'Piece', 1, 1000, NULL, true, '1'),
                      ('unit-box', '${STORE_A}', '${ITEM}', 'Box', 6, 6000, 5500, false, '2');
             INSERT INTO products (id, "businessId", name, "unitType", quantity, "expiryDate",
                                   "purchasePrice", "sellingPrice")
               VALUES ('${PRODUCT}', '${STORE_A}', 'Amoxil 250mg', 'Strip', 5, '${FUTURE}', 300, 500)`);
  await signInAs(OWNER_A);
});

describe('stock item sales', () => {
  it('sells a box of six: the stock drops by six and the line is priced per box', async () => {
    await sellStockItemCloud(STORE_A, ITEM, 'Musa', 6, 'Owner', ownerA, 1, 'box');

    expect(await stockOf('stock_items', ITEM)).toBe(4);
    const [sale] = await rows(`SELECT * FROM item_sales`);
    expect(sale).toMatchObject({
      businessId: STORE_A,
      branchId: 'branch-depot',
      stockItemId: ITEM,
      itemName: 'Nails 2"',
      category: 'hardware',
      unit: 'Piece',
      clientName: 'Musa',
      quantity: 6,
      soldQuantity: 1,
      soldUnit: 'box',
      selectedUnitId: 'unit-box',
      conversionToSmallestUnit: 6,
      quantityInSmallestUnit: 6,
      unitPrice: 5500,
      totalAmount: 5500,
      unitCostPrice: 4800,
      totalCostPrice: 4800,
      profit: 700,
      staffName: 'Owner',
      staffUid: ownerA,
      device_id: 'web',
      deletedAt: null,
    });
    expect(sale!.idempotencyKey).toMatch(/^web_stock_sale_[0-9a-f-]{36}$/);
    expect(sale!.client_transaction_id).toBe(sale!.idempotencyKey);
    expect(sale!.server_received_at).toEqual(expect.any(String));
  });

  it('prices a unit name that matches no sellable unit at the item price, factor 1', async () => {
    await sellStockItemCloud(STORE_A, ITEM, '', 2, 'Owner', ownerA, 2, 'Crate');
    expect(
      await rows(`SELECT "unitPrice", "totalAmount", "conversionToSmallestUnit",
                              "selectedUnitId", profit FROM item_sales`),
    ).toEqual([
      {
        unitPrice: 1000,
        totalAmount: 2000,
        conversionToSmallestUnit: 1,
        selectedUnitId: null,
        profit: 400,
      },
    ]);
  });

  it('answers a sale the stock cannot cover with a stock conflict and writes nothing', async () => {
    await expect(sellStockItemCloud(STORE_A, ITEM, '', 11, 'Owner', ownerA)).rejects.toThrow(
      STOCK_CONFLICT_MESSAGE,
    );
    expect(await stockOf('stock_items', ITEM)).toBe(10);
    expect(await sql(`SELECT count(*) FROM item_sales`)).toBe('0');
  });

  it('records five racing calls with one key as one sale and one deduction', async () => {
    const calls = Array.from({ length: 5 }, () =>
      sellStockItemCloud(STORE_A, ITEM, '', 6, 'Owner', ownerA, 1, 'Box', null, 'cart-7:line-1'),
    );
    await Promise.all(calls);

    expect(await stockOf('stock_items', ITEM)).toBe(4);
    expect(await rows(`SELECT "idempotencyKey", quantity FROM item_sales`)).toEqual([
      { idempotencyKey: 'cart-7:line-1', quantity: 6 },
    ]);
  });

  it('takes a replayed desktop sale under its local id exactly once', async () => {
    const replay = {
      p_business_id: STORE_A,
      p_stock_item_id: ITEM,
      p_client_name: '',
      p_quantity: 3,
      p_staff_name: 'Cashier',
      p_staff_uid: 'u-desk',
      p_sold_quantity: 3,
      p_sold_unit: null,
      p_branch_id: null,
      p_idempotency_key: 'desk-key',
      p_client_transaction_id: 'desk-key',
      p_device_id: 'device-9',
      p_client_created_at: '2024-06-10T09:30:00.000Z',
      p_user_id: 'u-desk',
      p_sale_id: 'local-sale-1',
      p_metadata: { source: 'desktop_sync', queue_id: 4, batch_id: null },
    };
    expect(await callFunction(SELL_STOCK_ITEM_FUNCTION, replay)).toMatchObject({
      status: 'ok',
      sale_id: 'local-sale-1',
    });
    expect(await callFunction(SELL_STOCK_ITEM_FUNCTION, replay)).toMatchObject({
      status: 'duplicate',
      sale_id: 'local-sale-1',
    });

    expect(await stockOf('stock_items', ITEM)).toBe(7);
    expect(await rows(`SELECT id, "timestamp", device_id, "unitPrice" FROM item_sales`)).toEqual([
      {
        id: 'local-sale-1',
        timestamp: '2024-06-10T09:30:00.000Z',
        device_id: 'device-9',
        unitPrice: 1000,
      },
    ]);
  });

  it('refuses a quantity that is not above zero', async () => {
    await expect(sellStockItemCloud(STORE_A, ITEM, '', -5, 'Owner', ownerA)).rejects.toThrow(
      'Sale quantity must be a positive number.',
    );
    expect(await stockOf('stock_items', ITEM)).toBe(10);
  });

  // Called straight through the API: the screen never sends these, a hand-made request can.
  it.each([
    ['a negative sold quantity', { p_sold_quantity: -2 }],
    ['a sold quantity of zero', { p_sold_quantity: 0 }],
    [
      'a replay charged a negative total',
      { p_metadata: { source: 'desktop_sync', charged: { totalAmount: -5000 } } },
    ],
    [
      'a replay charged a negative unit price',
      { p_metadata: { source: 'desktop_sync', charged: { unitPrice: -1000 } } },
    ],
  ])('refuses a line with %s and writes nothing', async (_case, change) => {
    const call = {
      p_business_id: STORE_A,
      p_stock_item_id: ITEM,
      p_quantity: 2,
      p_sold_quantity: 2,
      p_staff_uid: ownerA,
      p_idempotency_key: 'hand-made',
      p_client_transaction_id: 'hand-made',
      p_metadata: { source: 'web' },
      ...change,
    };
    await expect(callFunction(SELL_STOCK_ITEM_FUNCTION, call)).rejects.toThrow(/amounts_sound/);
    expect(await stockOf('stock_items', ITEM)).toBe(10);
    expect(await sql(`SELECT count(*) FROM item_sales`)).toBe('0');
  });
});

describe('who may sell', () => {
  it.each([
    ['the owner of another store, naming store A', OWNER_B, STORE_A, /access/],
    ['the owner of another store, naming their own', OWNER_B, STORE_B, /^Item not found$/],
    ['a cashier of another branch of the same store', CASHIER_A, STORE_A, /access/],
  ])('refuses %s and changes nothing', async (_who, email, businessId, message) => {
    await signInAs(email);
    await expect(sellStockItemCloud(businessId, ITEM, '', 1, 'Intruder', 'u-x')).rejects.toThrow(
      message,
    );
    expect(await stockOf('stock_items', ITEM)).toBe(10);
    expect(await sql(`SELECT count(*) FROM item_sales`)).toBe('0');
  });
});

describe('product sales', () => {
  it('sells strips of a product and deducts them', async () => {
    await recordProductSaleCloud(STORE_A, PRODUCT, 'Ward 3', 2, 'Owner', ownerA);

    expect(await stockOf('products', PRODUCT)).toBe(3);
    const [sale] = await rows(`SELECT * FROM product_sales`);
    expect(sale).toMatchObject({
      productId: PRODUCT,
      productName: 'Amoxil 250mg',
      unitType: 'Strip',
      soldQuantity: 2,
      soldUnit: 'Strip',
      sellingPrice: 500,
      totalAmount: 1000,
      totalCostPrice: 600,
      profit: 400,
    });
    expect(sale!.idempotencyKey).toMatch(/^web_product_sale_/);
  });

  it.each([
    ['an expired product', `"expiryDate" = '2020-01-01T00:00:00.000Z'`, 1, /expired/],
    ['a product without an expiry date', `"expiryDate" = ''`, 1, /expired/],
    ['a deleted product', `"deletedAt" = '2024-01-01T00:00:00.000Z'`, 1, /deleted/],
    ['more than the stock', `quantity = 5`, 6, new RegExp(STOCK_CONFLICT_MESSAGE)],
  ])('refuses %s and changes nothing', async (_case, change, quantity, message) => {
    await sql(`UPDATE products SET ${change} WHERE id = '${PRODUCT}'`);
    await expect(
      recordProductSaleCloud(STORE_A, PRODUCT, '', quantity, 'Owner', ownerA),
    ).rejects.toThrow(message);
    expect(await stockOf('products', PRODUCT)).toBe(5);
    expect(await sql(`SELECT count(*) FROM product_sales`)).toBe('0');
  });

  it('refuses a negative sold quantity sent through the API', async () => {
    await expect(
      recordProductSaleCloud(STORE_A, PRODUCT, '', 1, 'Owner', ownerA, -1),
    ).rejects.toThrow(/amounts_sound/);
    expect(await stockOf('products', PRODUCT)).toBe(5);
    expect(await sql(`SELECT count(*) FROM product_sales`)).toBe('0');
  });
});

describe('service sales', () => {
  it('records the fee as a one-off sale of a deleted service item, once per key', async () => {
    for (let attempt = 0; attempt < 2; attempt += 1) {
      await recordServiceSaleCloud(
        STORE_A,
        '  Cutting  ',
        5000,
        'Musa',
        'Owner',
        ownerA,
        null,
        'svc-1',
      );
    }

    const sales = await rows(`SELECT * FROM item_sales`);
    expect(sales).toEqual([
      expect.objectContaining({
        itemName: 'Cutting',
        category: 'service',
        quantity: 1,
        unitPrice: 5000,
        totalAmount: 5000,
        totalCostPrice: 0,
        profit: 5000,
        idempotencyKey: 'svc-1',
      }),
    ]);
    expect(
      await rows(`SELECT name, category, quantity, "deletedAt" IS NOT NULL AS deleted
                  FROM stock_items WHERE id = '${String(sales[0]!.stockItemId)}'`),
    ).toEqual([{ name: 'Cutting', category: 'service', quantity: 0, deleted: true }]);
  });

  it.each([
    ['   ', 5000, SERVICE_NAME_REQUIRED],
    ['Delivery', 0, SERVICE_FEE_INVALID],
    ['Delivery', Number.NaN, SERVICE_FEE_INVALID],
  ])('checks name %j and fee %d before calling the cloud', async (name, fee, message) => {
    await expect(recordServiceSaleCloud(STORE_A, name, fee, '', 'Owner', ownerA)).rejects.toThrow(
      new RegExp(`^${message.replace('.', '\\.')}$`),
    );
    expect(await sql(`SELECT count(*) FROM item_sales`)).toBe('0');
  });
});
