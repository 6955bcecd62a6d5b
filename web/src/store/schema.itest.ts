import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import {
  installedBridge,
  recordCommands,
  startBridgeServer,
  type BridgeServer,
} from '../../tests/support/bridge-server';
import { freshStore, linesAt, type Store } from '../../tests/support/store';
import { LOCAL_DATABASE } from './db';
import { LOCAL_INDEXES, LOCAL_TABLES, currentColumns } from './schema';

let server: BridgeServer;

beforeEach(async () => {
  server = await startBridgeServer();
});

afterEach(async () => {
  await server.stop();
});

/** Runs statements on the database file before the store has opened it. */
async function prepareFile(...statements: string[]): Promise<void> {
  const bridge = installedBridge();
  const db = await bridge.invoke('plugin:sql|load', { db: LOCAL_DATABASE });
  for (const query of statements) {
    await bridge.invoke('plugin:sql|execute', { db, query, values: [] });
  }
}

async function namesOf(store: Store, type: 'table' | 'index'): Promise<string[]> {
  const rows = await store.selectAll<{ name: string }>(
    "SELECT name FROM sqlite_master WHERE type = ? AND name NOT LIKE 'sqlite_%' ORDER BY rowid",
    [type],
  );
  return rows.map((row) => row.name);
}

async function columnsOf(store: Store, table: string) {
  return store.selectAll<{ name: string; dflt_value: string | null }>(
    'SELECT name, dflt_value FROM pragma_table_info(?) ORDER BY cid',
    [table],
  );
}

describe('a new database', () => {
  it('gets every table, column and index, and a second open changes and reports nothing', async () => {
    const store = await freshStore();

    expect(await namesOf(store, 'table')).toEqual(LOCAL_TABLES.map((table) => table.name));
    expect(await namesOf(store, 'index')).toEqual(LOCAL_INDEXES.map((index) => index.name));
    for (const { name } of LOCAL_TABLES) {
      const columns = await columnsOf(store, name);
      expect(
        columns.map((column) => column.name),
        name,
      ).toEqual(currentColumns(name));
    }
    // The table statement's defaults win over those of the repeated migrations.
    const units = await columnsOf(store, 'product_units');
    expect(units.find((column) => column.name === 'isPriceOverridden')?.dflt_value).toBe('0');
    expect(units.find((column) => column.name === 'pricingMode')?.dflt_value).toBe("'auto'");
    const layout = await store.selectAll('SELECT type, name, sql FROM sqlite_master ORDER BY name');

    const again = await freshStore();
    await again.getDb();
    expect(
      await again.selectAll('SELECT type, name, sql FROM sqlite_master ORDER BY name'),
    ).toEqual(layout);
    for (const opened of [store, again]) {
      expect(linesAt(opened.log, 'warn')).toEqual([]);
      expect(linesAt(opened.log, 'error')).toEqual([]);
    }
  });
});

describe('an older database', () => {
  it('gains the sale columns it lacks, then the indexes on them, keeping its rows', async () => {
    await prepareFile(
      `CREATE TABLE product_sales (
         id TEXT PRIMARY KEY, businessId TEXT NOT NULL, productId TEXT NOT NULL,
         productName TEXT NOT NULL, unitType TEXT NOT NULL DEFAULT '', clientName TEXT NOT NULL DEFAULT '',
         quantity REAL NOT NULL, sellingPrice REAL NOT NULL DEFAULT 0, totalAmount REAL NOT NULL DEFAULT 0,
         staffName TEXT NOT NULL DEFAULT '', staffUid TEXT NOT NULL DEFAULT '', timestamp TEXT NOT NULL)`,
      `INSERT INTO product_sales (id, businessId, productId, productName, quantity, timestamp)
       VALUES ('old-1', 'b1', 'p1', 'Rice', 2, '2024-01-01T00:00:00.000Z')`,
    );
    const store = await freshStore();

    const columns = (await columnsOf(store, 'product_sales')).map((column) => column.name);
    expect(columns).toEqual(
      expect.arrayContaining([
        'client_transaction_id',
        'device_id',
        'client_created_at',
        'branchId',
      ]),
    );
    expect(
      await store.selectAll(
        "SELECT name FROM sqlite_master WHERE tbl_name = 'product_sales' AND type = 'index' AND sql IS NOT NULL ORDER BY name",
      ),
    ).toEqual([
      { name: 'idx_product_sales_business_time' },
      { name: 'idx_product_sales_client_transaction' },
      { name: 'idx_product_sales_device_time' },
    ]);
    await expect(store.selectOne('SELECT id, device_id FROM product_sales')).resolves.toEqual({
      id: 'old-1',
      device_id: null,
    });
    expect(linesAt(store.log, 'warn')).toEqual([]);
  });

  it('marks existing unit rows as manually priced when the pricing columns arrive', async () => {
    await prepareFile(
      `CREATE TABLE product_units (id TEXT PRIMARY KEY, businessId TEXT NOT NULL, productId TEXT,
         stockItemId TEXT, unitName TEXT NOT NULL, conversionToSmallestUnit REAL NOT NULL)`,
      `INSERT INTO product_units VALUES ('u1', 'b1', 'p1', NULL, 'box', 12)`,
    );
    const store = await freshStore();
    await expect(
      store.selectOne('SELECT isPriceOverridden, pricingMode FROM product_units'),
    ).resolves.toEqual({ isPriceOverridden: 1, pricingMode: 'manual' });
  });
});

describe('schema failures', () => {
  it('aborts the open when an index cannot be made, and tries again on the next call', async () => {
    await prepareFile("CREATE VIEW branches AS SELECT 'x' AS id, 'b1' AS businessId");
    const commands = recordCommands();
    const store = await freshStore();

    const failure = await store.getDb().catch((error: unknown) => error);
    expect(failure).toBeInstanceOf(Error);
    expect((failure as Error).message).toMatch(/views may not be indexed/);
    expect(linesAt(store.log, 'error')).toEqual([
      '[sqlite-client] schema statement failed: CREATE INDEX IF NOT EXISTS idx_branches_business ON branches (businessId)',
      '[sqlite-client] schema initialisation failed',
    ]);

    await expect(store.selectAll('SELECT 1')).rejects.toThrow(/views may not be indexed/);
    expect(commands.filter((cmd) => cmd === 'plugin:sql|load')).toHaveLength(2);
  });

  it('goes on past a migration that fails for another reason than an existing column', async () => {
    await prepareFile("CREATE VIEW businesses AS SELECT 'b1' AS id, 'Shop' AS name");
    const store = await freshStore();

    await expect(store.getDb()).resolves.toBeDefined();
    const warnings = linesAt(store.log, 'warn');
    expect(warnings[0]).toMatch(
      /^\[sqlite-client\] migration skipped: businesses\.updatedAt — .*view/i,
    );
    expect(warnings.every((line) => line.includes('businesses.'))).toBe(true);
    expect(await namesOf(store, 'index')).toHaveLength(LOCAL_INDEXES.length);
  });
});

describe('constraints', () => {
  it('deletes the lines of a stock count together with the count', async () => {
    const store = await freshStore();
    const now = '2024-05-01T08:30:00.000Z';
    for (const id of ['s1', 's2']) {
      await store.execute(
        'INSERT INTO stock_count_sessions (id, businessId, title, createdBy, createdAt, updatedAt) VALUES (?, ?, ?, ?, ?, ?)',
        [id, 'b1', `Count ${id}`, 'u1', now, now],
      );
    }
    for (const [id, session] of [
      ['i1', 's1'],
      ['i2', 's1'],
      ['i3', 's2'],
    ]) {
      await store.execute(
        'INSERT INTO stock_count_items (id, sessionId, businessId, inventoryKind, inventoryItemId, itemName, createdAt, updatedAt) VALUES (?, ?, ?, ?, ?, ?, ?, ?)',
        [id, session, 'b1', 'product', 'p1', 'Rice', now, now],
      );
    }

    await store.execute('DELETE FROM stock_count_sessions WHERE id = ?', ['s1']);

    await expect(store.selectAll('SELECT id FROM stock_count_items')).resolves.toEqual([
      { id: 'i3' },
    ]);
  });

  it('refuses a second sale line with the same store and client transaction id only', async () => {
    const store = await freshStore();
    const insert = (id: string, businessId: string, clientTransactionId: string | null) =>
      store.execute(
        'INSERT INTO item_sales (id, businessId, stockItemId, itemName, quantity, timestamp, client_transaction_id) VALUES (?, ?, ?, ?, ?, ?, ?)',
        [id, businessId, 'item-1', 'Soap', 1, '2024-05-01T08:30:00.000Z', clientTransactionId],
      );

    await insert('a', 'b1', 'tx-1');
    await expect(insert('b', 'b1', 'tx-1')).rejects.toThrow(/UNIQUE constraint failed/);
    await insert('c', 'b2', 'tx-1');
    await insert('d', 'b1', null);
    await insert('e', 'b1', null);

    await expect(store.selectAll('SELECT id FROM item_sales ORDER BY id')).resolves.toEqual([
      { id: 'a' },
      { id: 'c' },
      { id: 'd' },
      { id: 'e' },
    ]);
  });
});
