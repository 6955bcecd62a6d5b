// The cloud client against a real korvani-cloud and PostgreSQL: one store with a small stock
// list, its owner signed in through the client's own auth calls.
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { startCloudServer, type CloudServer } from '../../../tests/support/cloud-server';
import { cachedAccessToken } from './access-token';
import { authCall, readSession } from './auth';
import { errorKind } from '../../lib/errors';
import { CloudError } from './errors';
import { callFunction } from './rpc';
import { readRow, readTable, type TableReadOptions } from './table-read';
import {
  deleteRows,
  insertRowReturningId,
  insertRows,
  updateRows,
  upsertRows,
} from './table-write';
import { confirmedUserOn, sqlOn } from '../../../tests/support/cloud-users';

const OWNER = { email: 'owner@hardware.example', password: 'Counter-Top-42' };
const STORE = 'store-hardware';
const OTHER_STORE = 'store-elsewhere';

let server: CloudServer;

function sql(text: string): Promise<string> {
  return sqlOn(server, text);
}

/** Signs up through the auth API and confirms the address through the mailed link. */

const STOCK = [
  { name: 'Cement 50kg', quantity: 3, category: 'building', notes: null },
  { name: 'Iron sheet (gauge 30)', quantity: 10, category: 'roofing', notes: null },
  { name: 'Roofing nails 3"', quantity: 7, category: 'roofing', notes: 'per kg' },
  { name: 'White cement', quantity: 0, category: 'building', notes: 'bag' },
  { name: 'PVC pipe', quantity: 12, category: 'plumbing', notes: null },
];

beforeAll(async () => {
  // Node 20 has no WebSocket, which the cloud client wants to exist; no test here opens one.
  if (typeof WebSocket === 'undefined') vi.stubGlobal('WebSocket', class {});
  server = await startCloudServer();
  vi.stubEnv('VITE_KORVANI_CLOUD_URL', server.url);
  vi.stubEnv('VITE_KORVANI_CLOUD_KEY', server.publishableKey);

  const uid = await confirmedUserOn(server, OWNER.email, OWNER.password);
  // Stores are created by the platform operator; the test does it directly in the database.
  // The other store's cement never appears below: reads run as the signed-in owner.
  await sql(`INSERT INTO businesses (id, name) VALUES ('${STORE}', 'Hardware'), ('${OTHER_STORE}', 'Elsewhere');
             INSERT INTO users (uid, email, role, "businessId")
               VALUES ('${uid}', '${OWNER.email}', 'business_owner', '${STORE}');
             INSERT INTO stock_items ("businessId", name) VALUES ('${OTHER_STORE}', 'Cement elsewhere')`);

  const { error } = await authCall((auth) => auth.signInWithPassword(OWNER));
  if (error) throw new Error(`sign-in failed: ${error.message}`);
  await insertRows(
    'stock_items',
    STOCK.map((item) => ({ ...item, businessId: STORE })),
  );
});

afterAll(async () => {
  await server?.stop();
});

const names = (rows: { name?: unknown }[]) => rows.map((row) => row.name);

describe('readTable', () => {
  const byName = { column: 'name' } as const;

  it.each<[string, TableReadOptions, string[]]>([
    ['equal', { equal: { category: 'plumbing' } }, ['PVC pipe']],
    [
      'not equal',
      { notEqual: { category: 'roofing' } },
      ['Cement 50kg', 'PVC pipe', 'White cement'],
    ],
    ['is null', { isNull: ['notes'] }, ['Cement 50kg', 'Iron sheet (gauge 30)', 'PVC pipe']],
    [
      'at least and at most',
      { atLeast: { quantity: 3 }, atMost: { quantity: 10 } },
      ['Cement 50kg', 'Iron sheet (gauge 30)', 'Roofing nails 3"'],
    ],
    [
      'search ignoring case',
      { search: { columns: ['name'], text: 'CEMENT' } },
      ['Cement 50kg', 'White cement'],
    ],
    [
      'search over several columns',
      { search: { columns: ['name', 'notes'], text: 'bag' } },
      ['White cement'],
    ],
    [
      'search without wildcards and separators',
      { search: { columns: ['name'], text: 'ce%m_e,nt' } },
      ['Cement 50kg', 'White cement'],
    ],
    [
      'search with an unbalanced bracket',
      { search: { columns: ['name'], text: '(gauge 30' } },
      ['Iron sheet (gauge 30)'],
    ],
    [
      'search with a double quote',
      { search: { columns: ['name'], text: 'nails 3"' } },
      ['Roofing nails 3"'],
    ],
    [
      'search with nothing left to search for',
      { search: { columns: ['name'], text: ' %_ ' } },
      STOCK.map((s) => s.name).sort(),
    ],
    [
      'filters and search together',
      { equal: { category: 'building' }, search: { columns: ['name', 'notes'], text: 'e' } },
      ['Cement 50kg', 'White cement'],
    ],
  ])('%s', async (_name, options, expected) => {
    const { rows, count } = await readTable('stock_items', {
      ...options,
      columns: ['name'],
      order: byName,
    });
    expect(names(rows)).toEqual(expected);
    expect(count).toBeNull();
  });

  it('reads rows offset to offset + limit - 1 and counts every match', async () => {
    const { rows, count } = await readTable('stock_items', {
      columns: ['name', 'quantity'],
      order: { column: 'quantity', ascending: false },
      offset: 1,
      limit: 2,
      exactCount: true,
    });
    expect(rows).toEqual([
      { name: 'Iron sheet (gauge 30)', quantity: 10 },
      { name: 'Roofing nails 3"', quantity: 7 },
    ]);
    expect(count).toBe(STOCK.length);
  });

  it('counts without reading rows', async () => {
    const result = await readTable('stock_items', {
      equal: { category: 'roofing' },
      limit: 0,
      exactCount: true,
    });
    expect(result).toEqual({ rows: [], count: 2 });
  });
});

describe('readRow', () => {
  it('returns the one matching row, or null when none matches', async () => {
    await expect(
      readRow('stock_items', { columns: ['name', 'quantity'], equal: { name: 'PVC pipe' } }),
    ).resolves.toEqual({
      name: 'PVC pipe',
      quantity: 12,
    });
    await expect(readRow('stock_items', { equal: { name: 'Garden hose' } })).resolves.toBeNull();
  });

  it('fails when more than one row matches', async () => {
    await expect(readRow('stock_items', { equal: { category: 'building' } })).rejects.toThrow(
      CloudError,
    );
  });
});

describe('writes', () => {
  it('inserts returning the new id, updates, upserts and deletes by equality', async () => {
    const id = await insertRowReturningId('stock_items', {
      businessId: STORE,
      name: 'Tile grout',
      quantity: 4,
    });
    const read = () =>
      readRow('stock_items', { columns: ['name', 'quantity', 'record_version'], equal: { id } });
    await expect(read()).resolves.toEqual({ name: 'Tile grout', quantity: 4, record_version: 1 });

    await updateRows('stock_items', { quantity: 6 }, { id, businessId: STORE });
    await expect(read()).resolves.toEqual({ name: 'Tile grout', quantity: 6, record_version: 2 });

    await upsertRows('stock_items', [
      { id, businessId: STORE, name: 'Tile grout 5kg', quantity: 6 },
    ]);
    await expect(read()).resolves.toMatchObject({ name: 'Tile grout 5kg', record_version: 3 });

    await deleteRows('stock_items', { id });
    await expect(read()).resolves.toBeNull();
  });

  it('upserts on another unique key, updating the existing row or leaving it alone', async () => {
    const count = { businessId: STORE, title: 'May count', createdBy: 'u', idempotencyKey: 'may' };
    // Keys are unique per store.
    const onKey = { onConflict: ['businessId', 'idempotencyKey'] };
    await upsertRows('stock_count_sessions', count, onKey);
    await upsertRows('stock_count_sessions', { ...count, notes: 'Shelf A first' }, onKey);
    await upsertRows(
      'stock_count_sessions',
      { ...count, notes: 'Shelf B first' },
      { ...onKey, ignoreDuplicates: true },
    );
    const { rows } = await readTable('stock_count_sessions', { columns: ['title', 'notes'] });
    expect(rows).toEqual([{ title: 'May count', notes: 'Shelf A first' }]);
  });

  it.each([
    ['an update without a row filter', () => updateRows('stock_items', { quantity: 0 }, {})],
    ['a delete without a row filter', () => deleteRows('stock_items', {})],
    [
      'a delete whose filter has no value',
      () => deleteRows('stock_items', { id: undefined as unknown as string }),
    ],
  ])('refuses %s and changes nothing', async (_name, write) => {
    await expect(write()).rejects.toThrow(CloudError);
    const { count } = await readTable('stock_items', { limit: 0, exactCount: true });
    expect(count).toBe(STOCK.length);
  });
});

describe('callFunction', () => {
  it('calls a server function as the signed-in user, with named parameters', async () => {
    await expect(callFunction('korvani_current_business_id')).resolves.toBe(STORE);
    await expect(
      callFunction('korvani_can_access', { business_id: STORE, branch_id: null }),
    ).resolves.toBe(true);
    await expect(
      callFunction('korvani_can_access', { business_id: OTHER_STORE, branch_id: null }),
    ).resolves.toBe(false);
  });
});

describe('missing tables and columns', () => {
  it.each<[string, () => Promise<unknown>, 'table' | 'column' | 'neither']>([
    ['reading a missing table', () => readTable('stock_count_archive'), 'table'],
    [
      'reading a missing column',
      () => readTable('stock_items', { columns: ['id', 'legacyCode'] }),
      'column',
    ],
    [
      'filtering on a missing column',
      () => readTable('stock_items', { equal: { legacyCode: 'x' } }),
      'column',
    ],
    [
      'inserting a missing column',
      () => insertRows('stock_items', { businessId: STORE, name: 'x', legacyCode: 'x' }),
      'column',
    ],
    [
      'updating a missing column',
      () => updateRows('stock_items', { legacyCode: 'x' }, { name: 'PVC pipe' }),
      'column',
    ],
    ['calling a missing function', () => callFunction('no_such_function'), 'neither'],
  ])('%s', async (_name, call, missing) => {
    const error = await call().then(
      () => null,
      (reason: unknown) => reason,
    );
    expect(error).toBeInstanceOf(CloudError);
    expect(errorKind(error) === 'missing-table').toBe(missing === 'table');
    expect(errorKind(error) === 'missing-column').toBe(missing === 'column');
  });
});

describe('sign-in state', () => {
  it('caches the session token on every session change and forgets it after sign-out', async () => {
    const session = await readSession();
    expect(session?.user.email).toBe(OWNER.email);
    expect(cachedAccessToken()).toBe(session?.access_token);

    const { error } = await authCall((auth) => auth.signOut({ scope: 'local' }));
    expect(error).toBeNull();
    expect(cachedAccessToken()).toBeNull();
    await expect(readSession()).resolves.toBeNull();
    // Without a sign-in the access rules show nothing of the store.
    await expect(readTable('stock_items')).rejects.toThrow(CloudError);
  });
});
