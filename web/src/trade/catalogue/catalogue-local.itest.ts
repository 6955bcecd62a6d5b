// The catalogue in desktop mode: the local variants against a real korvani-desktop bridge
// server and its SQLite file, checking the rows, the records read back and the queued changes.
import { describe, expect, it, vi } from 'vitest';
import { openDesktopSessions } from '../../../tests/support/desktop-session';
import { execute, selectAll, selectOne } from '../../store/db';
import { readPayload, type SyncQueueRow } from '../../platform/queue/queue';
import { localCatalogue as catalogue, type UnitInput } from './index';

const DEVICE = '7a1e4c2b-9d3f-4e5a-8b6c-0f1d2e3a4b5c';
const STORE = 'store-kato';
const OTHER_STORE = 'store-mbale';
const T0 = Date.parse('2024-06-10T09:30:00.000Z');
const T0_ISO = '2024-06-10T09:30:00.000Z';
const T1 = Date.parse('2024-06-11T08:00:00.000Z');
const T1_ISO = '2024-06-11T08:00:00.000Z';

const desktop = openDesktopSessions({
  device: DEVICE,
  emptyTables: ['stock_items', 'products', 'product_units', 'sync_queue'],
});

function atTime(ms: number): void {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(ms);
}

async function queued(): Promise<SyncQueueRow[]> {
  return selectAll<SyncQueueRow>('SELECT * FROM sync_queue ORDER BY id');
}

async function lastChange() {
  const change = (await queued()).at(-1);
  if (!change) throw new Error('no change was queued');
  return { ...change, body: readPayload(change) };
}

/** Renames a table away for the duration of `work`, so that statements on it fail. */
async function withoutTable(table: string, work: () => Promise<void>): Promise<void> {
  await execute(`ALTER TABLE ${table} RENAME TO ${table}_away`);
  try {
    await work();
  } finally {
    await execute(`ALTER TABLE ${table}_away RENAME TO ${table}`);
  }
}

describe('stock items', () => {
  it('adds an item with its defaults, lists it and queues the given fields', async () => {
    atTime(T0);
    const id = await catalogue.addStockItem(STORE, {
      name: 'Cement 50kg',
      price: 38000,
      unit: 'Bag',
      barcode: '',
      allowUnitConversion: true,
      expiryDate: '2025-01-31',
      branchId: 'branch-main',
    });

    const [item] = await catalogue.getStockItems(STORE);
    expect(item).toEqual({
      id,
      businessId: STORE,
      branchId: 'branch-main',
      name: 'Cement 50kg',
      category: 'other',
      barcode: null,
      purchasePrice: 0,
      price: 38000,
      quantity: 0,
      unit: 'Bag',
      baseUnit: 'Bag',
      allowUnitConversion: true,
      alternateUnit: null,
      conversionRate: null,
      sourceProductId: null,
      lowStockThreshold: null,
      supplier: null,
      batchNumber: null,
      expiryDate: '2025-01-31T00:00:00.000Z',
      notes: null,
      createdAt: T0_ISO,
      updatedAt: T0_ISO,
      deletedAt: null,
      conflictStatus: 'clean',
      units: [],
    });
    const change = await lastChange();
    expect(change).toMatchObject({ type: 'ADD_STOCK_ITEM', table_name: 'stock_items', row_id: id });
    expect(change.body).toEqual({
      id,
      businessId: STORE,
      branchId: 'branch-main',
      name: 'Cement 50kg',
      barcode: null,
      price: 38000,
      unit: 'Bag',
      allowUnitConversion: true,
      expiryDate: '2025-01-31T00:00:00.000Z',
      createdAt: T0_ISO,
      updatedAt: T0_ISO,
      device_id: DEVICE,
      client_created_at: T0_ISO,
      client_transaction_id: `ADD_STOCK_ITEM:stock_items:${id}`,
    });
  });

  it.each([
    ['zero', 0],
    ['missing', undefined],
    ['negative', -5],
    ['not a number', 'free'],
  ])('refuses a %s selling price and writes nothing', async (_case, price) => {
    await expect(catalogue.addStockItem(STORE, { name: 'Nails', price })).rejects.toThrow(
      'Selling price is required.',
    );
    expect(await selectAll('SELECT id FROM stock_items')).toEqual([]);
    expect(await queued()).toEqual([]);
  });

  it('keeps the caller’s id, and a repeat with that id fails instead of adding a second item', async () => {
    await catalogue.addStockItem(STORE, { name: 'Nails', price: 500 }, 'item-nails');
    const repeat = catalogue.addStockItem(STORE, { name: 'Nails', price: 500 }, 'item-nails');
    // SQLite's primary-key refusal is a conflict, as the cloud's unique violation is.
    await expect(repeat).rejects.toThrow(/UNIQUE/);
    await expect(repeat).rejects.toMatchObject({
      kind: 'conflict',
      sqliteCode: 'SQLITE_CONSTRAINT_PRIMARYKEY',
    });
    expect(await selectAll('SELECT id FROM stock_items')).toEqual([{ id: 'item-nails' }]);
    expect(await queued()).toHaveLength(1);
  });

  it('lists one store’s live items by name, in a sane window', async () => {
    for (const name of ['Wire', 'Bolt', 'Hinge', 'Anchor']) {
      await catalogue.addStockItem(STORE, { name, price: 100 });
    }
    await catalogue.addStockItem(OTHER_STORE, { name: 'Axe', price: 100 });
    const hinge = (await catalogue.getStockItems(STORE)).find((item) => item.name === 'Hinge');
    await catalogue.deleteStockItem(hinge!.id);

    const names = async (limit?: number, offset?: number) =>
      (await catalogue.getStockItems(STORE, limit, offset)).map((item) => item.name);
    expect(await names()).toEqual(['Anchor', 'Bolt', 'Wire']);
    expect(await names(0, -3)).toEqual(['Anchor', 'Bolt', 'Wire']);
    expect(await names(2.9, 1.5)).toEqual(['Bolt', 'Wire']);
    expect(await names(5000, 2)).toEqual(['Wire']);
  });

  it('edits the given fields with the row’s version and queues them', async () => {
    atTime(T0);
    const id = await catalogue.addStockItem(STORE, { name: 'Paint', price: 9000, notes: 'old' });
    await execute(
      `UPDATE stock_items SET record_version = 4, conflict_status = 'pending_review' WHERE id = ?`,
      [id],
    );
    atTime(T1);

    await catalogue.updateStockItem(id, {
      name: 'Paint 4L',
      quantity: 12,
      notes: undefined,
      expiryDate: '2026-03-01T10:00:00+03:00',
    });

    const row = await selectOne('SELECT * FROM stock_items WHERE id = ?', [id]);
    expect(row).toMatchObject({
      name: 'Paint 4L',
      price: 9000,
      quantity: 12,
      notes: null,
      expiryDate: '2026-03-01T07:00:00.000Z',
      updatedAt: T1_ISO,
      record_version: 4,
      conflict_status: 'clean',
      last_modified_source: 'desktop',
    });
    const change = await lastChange();
    expect(change.type).toBe('UPDATE_STOCK_ITEM');
    expect(change.body).toMatchObject({
      id,
      name: 'Paint 4L',
      quantity: 12,
      notes: null,
      expiryDate: '2026-03-01T07:00:00.000Z',
      updatedAt: T1_ISO,
      record_version: 4,
      conflict_status: 'clean',
      last_modified_source: 'desktop',
    });
    expect(change.body).not.toHaveProperty('price');
  });

  it('refuses an edit of a removed or unknown item, or to a zero price, and queues nothing', async () => {
    const id = await catalogue.addStockItem(STORE, { name: 'Glue', price: 2500 });
    await catalogue.deleteStockItem(id);
    const before = (await queued()).length;

    await expect(catalogue.updateStockItem(id, { name: 'Glue 2' })).rejects.toThrow(
      'Item update was not applied because the item was not found.',
    );
    await expect(catalogue.updateStockItem('no-such-item', { quantity: 1 })).rejects.toThrow(
      'Item update was not applied because the item was not found.',
    );
    const live = await catalogue.addStockItem(STORE, { name: 'Tape', price: 800 });
    await expect(catalogue.updateStockItem(live, { price: 0 })).rejects.toThrow(
      'Selling price is required.',
    );
    expect((await queued()).length).toBe(before + 1);
    expect(await selectOne('SELECT price FROM stock_items WHERE id = ?', [live])).toEqual({
      price: 800,
    });
  });

  it('removes softly: the row stays with its removal time and the change is queued', async () => {
    const id = await catalogue.addStockItem(STORE, { name: 'Saw', price: 15000 });
    atTime(T1);
    await catalogue.deleteStockItem(id);

    expect(
      await selectOne('SELECT deletedAt, updatedAt FROM stock_items WHERE id = ?', [id]),
    ).toEqual({ deletedAt: T1_ISO, updatedAt: T1_ISO });
    expect(await catalogue.getStockItems(STORE)).toEqual([]);
    const change = await lastChange();
    expect(change).toMatchObject({ type: 'DELETE_STOCK_ITEM', row_id: id });
    expect(change.body).toMatchObject({ id, deletedAt: T1_ISO });
  });

  it('reports a storage failure with the operation’s name and a log line', async () => {
    await withoutTable('stock_items', async () => {
      await expect(catalogue.getStockItems(STORE)).rejects.toThrow(/no such table: stock_items/);
      await expect(catalogue.addStockItem(STORE, { name: 'Rope', price: 300 })).rejects.toThrow(
        /no such table: stock_items/,
      );
    });
    const lines = desktop.errors.mock.calls.map((call) => String(call[0]));
    expect(lines).toContain('[desktop-db.getStockItems] failed:');
    expect(lines).toContain('[desktop-db.addStockItem] failed:');
    expect(await queued()).toEqual([]);
  });

  // A write and its queued change commit together: a write whose change cannot be queued
  // leaves nothing behind that a pull could later overwrite unnoticed.
  it('writes nothing when its change cannot be queued: add, edit and removal', async () => {
    await catalogue.addStockItem(STORE, { name: 'Nails', price: 100 }, 'item-nails');
    await withoutTable('sync_queue', async () => {
      await expect(
        catalogue.addStockItem(STORE, { name: 'Rope', price: 300 }, 'item-rope'),
      ).rejects.toThrow(/sync_queue/);
      await expect(catalogue.updateStockItem('item-nails', { price: 150 })).rejects.toThrow(
        /sync_queue/,
      );
      await expect(catalogue.deleteStockItem('item-nails')).rejects.toThrow(/sync_queue/);
    });
    expect(await selectAll('SELECT id, price, deletedAt FROM stock_items')).toEqual([
      { id: 'item-nails', price: 100, deletedAt: null },
    ]);
    expect((await queued()).map((change) => change.type)).toEqual(['ADD_STOCK_ITEM']);
  });
});

describe('products', () => {
  it('adds with defaults, lists with units, edits, removes, and queues each step', async () => {
    atTime(T0);
    const id = await catalogue.addProduct(STORE, {
      name: 'Amoxicillin 250mg',
      unitType: 'Strip',
      category: '',
      sellingPrice: 1500,
      unitsPerPackage: 10,
    });
    await execute(
      `INSERT INTO product_units (id, businessId, productId, unitName, conversionToSmallestUnit,
         isSmallestUnit, isActive)
       VALUES ('pu-strip', ?, ?, 'Strip', 1, 1, 1), ('pu-old', ?, ?, 'Box', 10, 0, 0)`,
      [STORE, id, STORE, id],
    );

    const [product] = await catalogue.getProducts(STORE);
    expect(product).toMatchObject({
      id,
      name: 'Amoxicillin 250mg',
      category: 'other',
      unitType: 'Strip',
      baseUnit: 'Strip',
      batchNumber: '',
      expiryDate: T0_ISO,
      unitsPerPackage: 10,
      sellingPrice: 1500,
      purchasePrice: 0,
    });
    expect(product?.units.map((unit) => unit.id)).toEqual(['pu-strip']);
    expect((await lastChange()).body).toMatchObject({
      id,
      businessId: STORE,
      category: null,
      unitType: 'Strip',
      expiryDate: T0_ISO,
      createdAt: T0_ISO,
    });

    atTime(T1);
    await catalogue.updateProduct(id, { sellingPrice: 1600, batchNumber: 'B-17' });
    expect(await selectOne('SELECT sellingPrice, batchNumber, updatedAt FROM products')).toEqual({
      sellingPrice: 1600,
      batchNumber: 'B-17',
      updatedAt: T1_ISO,
    });
    expect(await lastChange()).toMatchObject({ type: 'UPDATE_PRODUCT', row_id: id });

    await catalogue.deleteProduct(id);
    expect(await catalogue.getProducts(STORE)).toEqual([]);
    const removal = await lastChange();
    expect(removal).toMatchObject({ type: 'DELETE_PRODUCT', row_id: id });
    expect(removal.body).toMatchObject({ id, deletedAt: T1_ISO });

    await expect(catalogue.updateProduct(id, { sellingPrice: 1 })).rejects.toThrow(
      'Product update was not applied because the product was not found.',
    );
    expect(desktop.errors.mock.calls.map((call) => String(call[0]))).toContain(
      '[desktop-db.updateProduct] failed:',
    );
  });
});

describe('replacing an item’s units', () => {
  const hierarchy = (): UnitInput[] => [
    {
      unitName: ' Piece ',
      conversionToSmallestUnit: 1,
      isSmallestUnit: true,
      isDefaultSalesUnit: true,
    },
    { unitName: 'Box', unitLabel: ' ', conversionToSmallestUnit: 6, barcode: ' 600100 ' },
    { unitName: 'Carton', conversionToSmallestUnit: 24, isDefaultPurchaseUnit: true },
  ];

  async function unitRows(itemId: string) {
    return selectAll(
      `SELECT id, unitName, unitLabel, barcode, conversionToSmallestUnit, isActive, createdAt,
         updatedAt FROM product_units WHERE stockItemId = ? ORDER BY conversionToSmallestUnit`,
      [itemId],
    );
  }

  it('writes the units, attaches them to the item and queues the whole set with its key', async () => {
    const id = await catalogue.addStockItem(STORE, { name: 'Tiles', price: 500 });
    atTime(T0);
    await catalogue.replaceStockItemUnits(STORE, id, hierarchy());

    expect(await unitRows(id)).toEqual([
      expect.objectContaining({ unitName: 'Piece', unitLabel: 'Piece', isActive: 1 }),
      expect.objectContaining({ unitName: 'Box', unitLabel: 'Box', barcode: '600100' }),
      expect.objectContaining({ unitName: 'Carton', createdAt: T0_ISO, updatedAt: T0_ISO }),
    ]);
    const [item] = await catalogue.getStockItems(STORE);
    expect(item?.units.map((unit) => unit.unitName).sort()).toEqual(['Box', 'Carton', 'Piece']);

    const change = await lastChange();
    expect(change).toMatchObject({
      type: 'REPLACE_STOCK_ITEM_UNITS',
      table_name: 'product_units',
      row_id: id,
    });
    const key = `replace_stock_item_units_${id}_${T0_ISO}`;
    expect(change.body).toMatchObject({
      businessId: STORE,
      stockItemId: id,
      idempotencyKey: key,
      client_transaction_id: key,
    });
    expect(change.body.units).toEqual(
      (await unitRows(id)).map((row): unknown =>
        expect.objectContaining({ id: row.id, unitName: row.unitName, isActive: true }),
      ),
    );
  });

  it('keeps a unit passed again as the same row and leaves a dropped one inactive', async () => {
    const id = await catalogue.addStockItem(STORE, { name: 'Tiles', price: 500 });
    atTime(T0);
    await catalogue.replaceStockItemUnits(STORE, id, hierarchy());
    const [piece, box, carton] = (await catalogue.getStockItems(STORE))[0]!.units.sort(
      (a, b) => a.conversionToSmallestUnit - b.conversionToSmallestUnit,
    );
    atTime(T1);

    await catalogue.replaceStockItemUnits(STORE, id, [
      { ...piece!, isDefaultPurchaseUnit: true },
      { ...box!, conversionToSmallestUnit: 8 },
    ]);

    expect(await unitRows(id)).toEqual([
      expect.objectContaining({ id: piece!.id, isActive: 1, createdAt: T0_ISO, updatedAt: T1_ISO }),
      expect.objectContaining({ id: box!.id, conversionToSmallestUnit: 8, isActive: 1 }),
      expect.objectContaining({ id: carton!.id, isActive: 0, updatedAt: T1_ISO }),
    ]);
    const [item] = await catalogue.getStockItems(STORE);
    expect(item?.units.map((unit) => unit.id).sort()).toEqual([piece!.id, box!.id].sort());
  });

  it('refuses to take over a unit row of another item', async () => {
    const tiles = await catalogue.addStockItem(STORE, { name: 'Tiles', price: 500 });
    const grout = await catalogue.addStockItem(STORE, { name: 'Grout', price: 500 });
    await catalogue.replaceStockItemUnits(STORE, tiles, hierarchy());
    await catalogue.replaceStockItemUnits(STORE, grout, hierarchy());
    const [tilesPiece] = (await unitRows(tiles)) as { id: string }[];
    const before = await unitRows(grout);

    const units = hierarchy();
    units[0] = { ...units[0], id: tilesPiece!.id };
    await expect(catalogue.replaceStockItemUnits(STORE, grout, units)).rejects.toThrow(
      /^A unit of another item cannot be reused here\.$/,
    );
    expect(await unitRows(grout)).toEqual(before);
    expect(
      await selectOne('SELECT stockItemId FROM product_units WHERE id = ?', [tilesPiece!.id]),
    ).toEqual({ stockItemId: tiles });
  });

  it.each<[string, (units: UnitInput[]) => UnitInput[], string]>([
    ['no units', () => [], 'At least one unit is required.'],
    [
      'Box and box',
      (units) => [
        units[0]!,
        { ...units[1]!, unitName: ' box ' },
        { ...units[2]!, unitName: 'Box' },
      ],
      'Unit names must be unique.',
    ],
    [
      'two smallest units',
      (units) => [units[0]!, { ...units[1]!, isSmallestUnit: true }, units[2]!],
      'Select exactly one smallest unit.',
    ],
    [
      'a smallest unit of factor 2',
      (units) => [{ ...units[0]!, conversionToSmallestUnit: 2 }, units[1]!, units[2]!],
      'The smallest unit conversion factor must be 1.',
    ],
  ])('refuses %s unprefixed, writing and queueing nothing', async (_case, change, message) => {
    const id = await catalogue.addStockItem(STORE, { name: 'Grout', price: 500 });
    await catalogue.replaceStockItemUnits(STORE, id, hierarchy());
    const before = await unitRows(id);
    const queuedBefore = (await queued()).length;

    await expect(catalogue.replaceStockItemUnits(STORE, id, change(hierarchy()))).rejects.toThrow(
      new RegExp(`^${message.replace('.', '\\.')}$`),
    );
    expect(await unitRows(id)).toEqual(before);
    expect(await queued()).toHaveLength(queuedBefore);
  });
});
