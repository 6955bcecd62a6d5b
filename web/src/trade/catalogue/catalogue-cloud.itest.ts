// The catalogue in web mode: the cloud variants against a real korvani-cloud and PostgreSQL,
// signed in as the owners of two separate stores.
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { startCloudServer, type CloudServer } from '../../../tests/support/cloud-server';
import {
  confirmedUserOn,
  signInAs,
  sqlOn,
  useCloudFromApp,
} from '../../../tests/support/cloud-users';
import { callFunction } from '../../platform/cloud/rpc';
import { cloudCatalogue as catalogue, type UnitInput } from './index';

const OWNER_A = 'owner@kato.example';
const OWNER_B = 'owner@mbale.example';
const STORE_A = 'store-kato';
const STORE_B = 'store-mbale';

let server: CloudServer;

// The cloud reads its catalog again on a missed name at most once a second, so a function
// renamed back is only found again after that pause. Waits until a call reaches it.
async function untilCloudFinds(name: string, args: Record<string, unknown>): Promise<void> {
  for (let attempt = 0; attempt < 50; attempt += 1) {
    try {
      await callFunction(name, args);
      return;
    } catch (error) {
      if (!/could not find the function/i.test(String(error))) return;
    }
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  throw new Error(`the cloud never found ${name} again`);
}

function sql(text: string): Promise<string> {
  return sqlOn(server, text);
}

function confirmedUser(email: string): Promise<string> {
  return confirmedUserOn(server, email);
}

/** Box of 6 pieces in a carton of 4 boxes; the piece is sold, the carton bought. */
function boxHierarchy(): UnitInput[] {
  return [
    {
      unitName: ' Piece ',
      conversionToSmallestUnit: 1,
      isSmallestUnit: true,
      isDefaultSalesUnit: true,
    },
    { unitName: 'Box', conversionToSmallestUnit: 6, barcode: ' 600100 ', sellingPrice: 2800 },
    { unitName: 'Carton', conversionToSmallestUnit: 24, isDefaultPurchaseUnit: true },
  ];
}

async function activeUnitNames(itemId: string): Promise<string> {
  return sql(`SELECT string_agg("unitName", ',' ORDER BY "conversionToSmallestUnit")
              FROM product_units WHERE "stockItemId" = '${itemId}' AND "isActive"`);
}

beforeAll(async () => {
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
  server = await startCloudServer();
  useCloudFromApp(server);

  const ownerA = await confirmedUser(OWNER_A);
  const ownerB = await confirmedUser(OWNER_B);
  // The stores and their owners are set up directly; no API call may grant them.
  await sql(`INSERT INTO businesses (id, name, "createdAt") VALUES
               ('${STORE_A}', 'Kato Hardware', '2024-01-01T00:00:00.000Z'),
               ('${STORE_B}', 'Mbale Agro', '2024-01-01T00:00:00.000Z');
             INSERT INTO users (uid, email, role, "businessId") VALUES
               ('${ownerA}', '${OWNER_A}', 'business_owner', '${STORE_A}'),
               ('${ownerB}', '${OWNER_B}', 'business_owner', '${STORE_B}')`);
});

afterAll(async () => {
  await server?.stop();
});

describe('stock items', () => {
  beforeEach(() => signInAs(OWNER_A));

  it('adds an item with its defaults and lists it with its branch', async () => {
    const id = await catalogue.addStockItem(STORE_A, {
      name: 'Cement 50kg',
      price: 38000,
      unit: 'Bag',
      barcode: '',
      expiryDate: '2025-01-31',
      branchId: 'branch-east',
    });

    const items = await catalogue.getStockItems(STORE_A);
    expect(items.find((item) => item.id === id)).toMatchObject({
      businessId: STORE_A,
      branchId: 'branch-east',
      name: 'Cement 50kg',
      category: 'other',
      barcode: null,
      price: 38000,
      quantity: 0,
      unit: 'Bag',
      baseUnit: 'Bag',
      allowUnitConversion: false,
      expiryDate: '2025-01-31T00:00:00.000Z',
      deletedAt: null,
      conflictStatus: 'clean',
      units: [],
    });
  });

  it('returns the same item when an add is retried with its id', async () => {
    const first = await catalogue.addStockItem(
      STORE_A,
      { name: 'Hinge', price: 700 },
      'item-hinge',
    );
    const again = await catalogue.addStockItem(
      STORE_A,
      { name: 'Hinge', price: 700 },
      'item-hinge',
    );

    expect([first, again]).toEqual(['item-hinge', 'item-hinge']);
    expect(await sql(`SELECT count(*) FROM stock_items WHERE id = 'item-hinge'`)).toBe('1');
  });

  it('refuses a zero price before reaching the cloud', async () => {
    await expect(catalogue.addStockItem(STORE_A, { name: 'Free nails', price: 0 })).rejects.toThrow(
      /^Selling price is required\.$/,
    );
    expect(await sql(`SELECT count(*) FROM stock_items WHERE name = 'Free nails'`)).toBe('0');
  });

  it('edits through the server function, and through plain requests when it is missing', async () => {
    const id = await catalogue.addStockItem(STORE_A, { name: 'Paint', price: 9000, notes: 'old' });

    await catalogue.updateStockItem(id, { name: 'Paint 4L', quantity: 12, notes: null });
    expect(
      await sql(`SELECT name, quantity, price, coalesce(notes, '-') FROM stock_items
                      WHERE id = '${id}'`),
    ).toBe('Paint 4L|12|9000|-');

    await sql('ALTER FUNCTION update_stock_item(text, jsonb) RENAME TO update_stock_item_away');
    try {
      await catalogue.updateStockItem(id, { price: 9500, expiryDate: '2026-03-01T10:00:00+03:00' });
    } finally {
      await sql('ALTER FUNCTION update_stock_item_away(text, jsonb) RENAME TO update_stock_item');
      await untilCloudFinds('update_stock_item', { p_item_id: 'none', p_updates: {} });
    }
    expect(await sql(`SELECT price, "expiryDate" FROM stock_items WHERE id = '${id}'`)).toBe(
      '9500|2026-03-01T07:00:00.000Z',
    );
  });

  it('refuses edits of a removed item and of a zero price, with or without the function', async () => {
    const id = await catalogue.addStockItem(STORE_A, { name: 'Glue', price: 2500 });
    await catalogue.deleteStockItem(id);

    await expect(catalogue.updateStockItem(id, { name: 'Glue 2' })).rejects.toThrow(
      'Item update was not applied because the item was not found.',
    );
    await expect(
      callFunction('update_stock_item', { p_item_id: id, p_updates: { price: 0 } }),
    ).rejects.toThrow('Selling price is required.');
    await sql('ALTER FUNCTION update_stock_item(text, jsonb) RENAME TO update_stock_item_away');
    try {
      await expect(catalogue.updateStockItem(id, { name: 'Glue 2' })).rejects.toThrow(
        'Item update was not applied because the item was not found.',
      );
    } finally {
      await sql('ALTER FUNCTION update_stock_item_away(text, jsonb) RENAME TO update_stock_item');
      await untilCloudFinds('update_stock_item', { p_item_id: 'none', p_updates: {} });
    }
    expect(await sql(`SELECT name FROM stock_items WHERE id = '${id}'`)).toBe('Glue');
  });

  it('removes softly and no longer lists the item; its units stay', async () => {
    const id = await catalogue.addStockItem(STORE_A, { name: 'Saw', price: 15000 });
    await catalogue.replaceStockItemUnits(STORE_A, id, boxHierarchy());
    await catalogue.deleteStockItem(id);

    expect((await catalogue.getStockItems(STORE_A, 1000)).map((item) => item.id)).not.toContain(id);
    expect(await sql(`SELECT "deletedAt" IS NOT NULL FROM stock_items WHERE id = '${id}'`)).toBe(
      't',
    );
    expect(await activeUnitNames(id)).toBe('Piece,Box,Carton');
  });
});

describe('products', () => {
  beforeEach(() => signInAs(OWNER_A));

  it('adds, lists, edits and removes a product', async () => {
    const id = await catalogue.addProduct(STORE_A, {
      name: 'Amoxicillin 250mg',
      unitType: 'Strip',
      category: '',
      sellingPrice: 1500,
      unitsPerPackage: 10,
      expiryDate: '2025-06-30',
    });
    const listed = (await catalogue.getProducts(STORE_A)).find((product) => product.id === id);
    expect(listed).toMatchObject({
      name: 'Amoxicillin 250mg',
      unitType: 'Strip',
      baseUnit: 'Strip',
      category: 'other',
      batchNumber: '',
      unitsPerPackage: 10,
      sellingPrice: 1500,
      expiryDate: '2025-06-30T00:00:00.000Z',
      units: [],
    });
    expect(await catalogue.addProduct(STORE_A, { name: 'again', unitType: 'Strip' }, id)).toBe(id);

    await catalogue.updateProduct(id, { sellingPrice: 1600, batchNumber: 'B-17' });
    expect(await sql(`SELECT "sellingPrice", "batchNumber" FROM products WHERE id = '${id}'`)).toBe(
      '1600|B-17',
    );

    await catalogue.deleteProduct(id);
    await catalogue.deleteProduct(id);
    expect((await catalogue.getProducts(STORE_A)).map((product) => product.id)).not.toContain(id);
    await expect(catalogue.updateProduct(id, { sellingPrice: 1 })).rejects.toThrow(
      'Product update was not applied because the product was not found.',
    );
  });
});

describe('older cloud projects', () => {
  beforeEach(() => signInAs(OWNER_A));

  it('lists items without units when the units table is missing', async () => {
    const id = await catalogue.addStockItem(STORE_A, { name: 'Lime', price: 500 });
    await catalogue.replaceStockItemUnits(STORE_A, id, boxHierarchy());

    await sql('ALTER TABLE product_units RENAME TO product_units_away');
    try {
      const items = await catalogue.getStockItems(STORE_A, 1000);
      expect(items.find((item) => item.id === id)?.units).toEqual([]);
    } finally {
      await sql('ALTER TABLE product_units_away RENAME TO product_units');
    }
  });

  it('lists products and removes them for good when products have no removal column', async () => {
    const kept = await catalogue.addProduct(STORE_A, { name: 'Kept', unitType: 'Bottle' });
    const removed = await catalogue.addProduct(STORE_A, { name: 'Gone', unitType: 'Bottle' });

    await sql('ALTER TABLE products RENAME COLUMN "deletedAt" TO "removedAt"');
    try {
      await catalogue.deleteProduct(removed);
      const ids = (await catalogue.getProducts(STORE_A, 1000)).map((product) => product.id);
      expect(ids).toContain(kept);
      expect(ids).not.toContain(removed);
    } finally {
      await sql('ALTER TABLE products RENAME COLUMN "removedAt" TO "deletedAt"');
    }
    expect(await sql(`SELECT count(*) FROM products WHERE id = '${removed}'`)).toBe('0');
  });
});

describe('replacing an item’s units', () => {
  beforeEach(() => signInAs(OWNER_A));

  it('replaces the hierarchy, keeping rows passed again and leaving dropped ones inactive', async () => {
    const id = await catalogue.addStockItem(STORE_A, { name: 'Tiles', price: 500 });
    await catalogue.replaceStockItemUnits(STORE_A, id, boxHierarchy());
    const [item] = (await catalogue.getStockItems(STORE_A, 1000)).filter((row) => row.id === id);
    expect(item?.units).toHaveLength(3);
    const box = item!.units.find((unit) => unit.unitName === 'Box')!;
    expect(box).toMatchObject({
      unitLabel: 'Box',
      barcode: '600100',
      sellingPrice: 2800,
      isActive: true,
    });

    const piece = item!.units.find((unit) => unit.unitName === 'Piece')!;
    await catalogue.replaceStockItemUnits(STORE_A, id, [
      { ...piece, isDefaultPurchaseUnit: true },
      { ...box, conversionToSmallestUnit: 8 },
    ]);

    const [after] = (await catalogue.getStockItems(STORE_A, 1000)).filter((row) => row.id === id);
    expect(
      after?.units.map((unit) => [unit.id, unit.unitName, unit.conversionToSmallestUnit]),
    ).toEqual(
      expect.arrayContaining([
        [piece.id, 'Piece', 1],
        [box.id, 'Box', 8],
      ]),
    );
    expect(after?.units).toHaveLength(2);
    expect(
      await sql(`SELECT count(*) FROM product_units WHERE "stockItemId" = '${id}'
                      AND "unitName" = 'Carton' AND NOT "isActive"`),
    ).toBe('1');
  });

  it.each<[string, UnitInput[], string]>([
    ['no units', [], 'At least one unit is required.'],
    [
      'two blank names',
      [
        { unitName: ' ', conversionToSmallestUnit: 1, isSmallestUnit: true },
        { unitName: '', conversionToSmallestUnit: 2 },
      ],
      'Unit names must be unique.',
    ],
    [
      'Box and box',
      [
        { unitName: 'Box', conversionToSmallestUnit: 1, isSmallestUnit: true },
        { unitName: ' box ', conversionToSmallestUnit: 6 },
      ],
      'Unit names must be unique.',
    ],
    [
      'a smallest unit of factor 2',
      [
        {
          unitName: 'Piece',
          conversionToSmallestUnit: 2,
          isSmallestUnit: true,
          isDefaultSalesUnit: true,
          isDefaultPurchaseUnit: true,
        },
      ],
      'The smallest unit conversion factor must be 1.',
    ],
  ])('refuses %s and keeps the old units', async (_case, units, message) => {
    const id = await catalogue.addStockItem(STORE_A, { name: 'Grout', price: 500 });
    await catalogue.replaceStockItemUnits(STORE_A, id, boxHierarchy());

    await expect(catalogue.replaceStockItemUnits(STORE_A, id, units)).rejects.toThrow(
      new RegExp(`^${message.replace('.', '\\.')}$`),
    );
    expect(await activeUnitNames(id)).toBe('Piece,Box,Carton');
  });

  it('is one transaction: a row that fails part-way leaves the old units active', async () => {
    const id = await catalogue.addStockItem(STORE_A, { name: 'Sealant', price: 500 });
    await catalogue.replaceStockItemUnits(STORE_A, id, boxHierarchy());
    const units = boxHierarchy().map((unit) => ({ ...unit, isActive: true }));

    // Passes every check, then fails when the rows are written, after the old ones went inactive.
    const badRow = [...units.slice(0, 2), { ...units[2], sellingPrice: 'lots' }];
    await expect(
      callFunction('replace_stock_item_units_atomic', {
        p_business_id: STORE_A,
        p_stock_item_id: id,
        p_units: badRow,
      }),
    ).rejects.toThrow(/double precision/);

    expect(await activeUnitNames(id)).toBe('Piece,Box,Carton');
    expect(await sql(`SELECT count(*) FROM product_units WHERE "stockItemId" = '${id}'`)).toBe('3');
  });

  it('refuses to take over a unit row of another item of the same store', async () => {
    const tiles = await catalogue.addStockItem(STORE_A, { name: 'Floor tiles', price: 500 });
    const grout = await catalogue.addStockItem(STORE_A, { name: 'Tile grout', price: 500 });
    await catalogue.replaceStockItemUnits(STORE_A, tiles, boxHierarchy());
    await catalogue.replaceStockItemUnits(STORE_A, grout, boxHierarchy());
    const tilesPiece = await sql(`SELECT id FROM product_units
                                  WHERE "stockItemId" = '${tiles}' AND "unitName" = 'Piece'`);

    const units = boxHierarchy();
    units[0] = { ...units[0], id: tilesPiece };
    await expect(catalogue.replaceStockItemUnits(STORE_A, grout, units)).rejects.toThrow(
      'A unit of another item cannot be reused here.',
    );
    expect(await sql(`SELECT "stockItemId" FROM product_units WHERE id = '${tilesPiece}'`)).toBe(
      tiles,
    );
    expect(await activeUnitNames(grout)).toBe('Piece,Box,Carton');
  });

  it('replaces in two plain requests when the server function is missing', async () => {
    const id = await catalogue.addStockItem(STORE_A, { name: 'Bricks', price: 500 });
    await catalogue.replaceStockItemUnits(STORE_A, id, boxHierarchy());
    await sql(`ALTER FUNCTION replace_stock_item_units_atomic(text, text, jsonb)
               RENAME TO replace_units_away`);
    try {
      await catalogue.replaceStockItemUnits(
        STORE_A,
        id,
        boxHierarchy()
          .slice(0, 1)
          .map((unit) => ({
            ...unit,
            isDefaultPurchaseUnit: true,
          })),
      );
    } finally {
      await sql(`ALTER FUNCTION replace_units_away(text, text, jsonb)
                 RENAME TO replace_stock_item_units_atomic`);
      await untilCloudFinds('replace_stock_item_units_atomic', {
        p_business_id: 'none',
        p_stock_item_id: 'none',
        p_units: [],
      });
    }
    expect(await activeUnitNames(id)).toBe('Piece');
  });
});

describe('stores are kept apart', () => {
  let itemA: string;
  let productA: string;
  let unitOfB: string;

  beforeAll(async () => {
    await signInAs(OWNER_B);
    const itemB = await catalogue.addStockItem(STORE_B, { name: 'Hoe', price: 12000 });
    await catalogue.replaceStockItemUnits(STORE_B, itemB, boxHierarchy());
    unitOfB = await sql(`SELECT id FROM product_units WHERE "stockItemId" = '${itemB}' LIMIT 1`);

    await signInAs(OWNER_A);
    itemA = await catalogue.addStockItem(STORE_A, { name: 'Wheelbarrow', price: 180000 });
    productA = await catalogue.addProduct(STORE_A, { name: 'Seed', unitType: 'Packet' });
    await catalogue.replaceStockItemUnits(STORE_A, itemA, boxHierarchy());
  });

  it('a user of store B neither reads nor writes store A’s items', async () => {
    await signInAs(OWNER_B);

    expect(await catalogue.getStockItems(STORE_A)).toEqual([]);
    expect(await catalogue.getProducts(STORE_A)).toEqual([]);
    await expect(catalogue.updateStockItem(itemA, { price: 1 })).rejects.toThrow(
      'Item update was not applied because the item was not found.',
    );
    await expect(catalogue.deleteStockItem(itemA)).rejects.toThrow(
      'Item removal was not applied. Check that the item still exists and that you have permission to remove it.',
    );
    await expect(catalogue.replaceStockItemUnits(STORE_A, itemA, boxHierarchy())).rejects.toThrow(
      'The item was not found in your store.',
    );
    await expect(catalogue.replaceStockItemUnits(STORE_B, itemA, boxHierarchy())).rejects.toThrow(
      'The item was not found in your store.',
    );
    await expect(catalogue.updateProduct(productA, { sellingPrice: 1 })).rejects.toThrow(
      'Product update was not applied because the product was not found.',
    );
    await expect(catalogue.deleteProduct(productA)).rejects.toThrow(
      'Product removal was not applied. Check that the product still exists and that you have permission to remove it.',
    );
    await expect(catalogue.addStockItem(STORE_A, { name: 'Planted', price: 5 })).rejects.toThrow(
      /row-level security/,
    );

    expect(
      await sql(`SELECT price, "deletedAt" IS NULL FROM stock_items WHERE id = '${itemA}'`),
    ).toBe('180000|t');
    expect(await sql(`SELECT "deletedAt" IS NULL FROM products WHERE id = '${productA}'`)).toBe(
      't',
    );
    expect(await activeUnitNames(itemA)).toBe('Piece,Box,Carton');
    expect(await sql(`SELECT count(*) FROM stock_items WHERE name = 'Planted'`)).toBe('0');
  });

  it('a unit row of another store cannot be taken over; the item keeps its old units', async () => {
    await signInAs(OWNER_A);
    const units = boxHierarchy();
    units[1] = { ...units[1], id: unitOfB };

    await expect(catalogue.replaceStockItemUnits(STORE_A, itemA, units)).rejects.toThrow(
      /row-level security/,
    );
    expect(await activeUnitNames(itemA)).toBe('Piece,Box,Carton');
    expect(await sql(`SELECT "businessId" FROM product_units WHERE id = '${unitOfB}'`)).toBe(
      STORE_B,
    );
  });
});
