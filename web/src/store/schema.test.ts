import { describe, expect, it } from 'vitest';
import {
  COLUMN_MIGRATIONS,
  LOCAL_INDEXES,
  LOCAL_TABLES,
  SYNCED_TABLE_NAMES,
  currentColumns,
  syncedColumns,
} from './schema';

describe('local schema', () => {
  it('creates the 21 tables in dependency-safe order', () => {
    expect(LOCAL_TABLES.map((table) => table.name)).toEqual([
      'businesses',
      'branches',
      'users',
      'products',
      'product_sales',
      'stock_items',
      'product_units',
      'item_sales',
      'activity_logs',
      'system',
      'offline_sessions',
      'sync_queue',
      'stock_count_sessions',
      'stock_count_items',
      'debtors',
      'debtor_transactions',
      'debtor_payments',
      'suppliers',
      'purchase_records',
      'purchase_items',
      'supplier_payments',
    ]);
  });

  it('has 26 uniquely named indexes, each over columns its table ends up with', () => {
    expect(LOCAL_INDEXES).toHaveLength(26);
    expect(new Set(LOCAL_INDEXES.map((index) => index.name)).size).toBe(26);
    for (const index of LOCAL_INDEXES) {
      const columns = currentColumns(index.table);
      for (const part of index.columns.split(',')) {
        const column = part.trim().replace(/ DESC$/, '');
        expect(columns, `${index.name} uses ${index.table}.${column}`).toContain(column);
      }
    }
  });

  it('migrates only tables it creates, and no column twice', () => {
    const tables = new Set(LOCAL_TABLES.map((table) => table.name));
    const seen = new Set<string>();
    for (const { table, column } of COLUMN_MIGRATIONS) {
      expect(tables, `migration of ${table}.${column}`).toContain(table);
      expect(seen, `${table}.${column} migrated twice`).not.toContain(`${table}.${column}`);
      seen.add(`${table}.${column}`);
    }
  });
});

describe('synced columns', () => {
  // Every column both stores have travels both ways: a column left out is reset by every pull
  // (a unit's manual price went back to automatic that way).
  it.each(['branches', 'product_units', 'activity_logs', 'debtors'])(
    'are every column of %s',
    (table) => {
      expect(syncedColumns(table)).toEqual(currentColumns(table));
    },
  );

  it('exist only for tables with a cloud twin', () => {
    expect(SYNCED_TABLE_NAMES).not.toContain('sync_queue');
    expect(SYNCED_TABLE_NAMES).not.toContain('offline_sessions');
    expect(() => syncedColumns('sync_queue')).toThrow('Not a synced table: sync_queue');
  });
});
