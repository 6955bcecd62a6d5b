// The pull against a real korvani-cloud on PostgreSQL and a real korvani-desktop bridge
// server with its SQLite file: what each role brings home, what queued work holds back,
// paging, rows the local schema refuses, revoked offline sessions, and what a screen
// reading during a pull can see.
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import type { MockInstance } from 'vitest';
import { startBridgeServer, type BridgeServer } from '../../tests/support/bridge-server';
import {
  cloudClient as harnessClient,
  followLink,
  lastMailTo,
  linkIn,
  startCloudServer,
  type CloudServer,
} from '../../tests/support/cloud-server';
import { eventNames, installWebView, type WebView } from '../../tests/support/web-view';
import { authCall } from '../platform/cloud/auth';
import { DATA_CHANGED_EVENT } from '../platform/window-events';
import { DEVICE_ID_KEY } from '../platform/device-id';
// Offline sessions of accounts the pull finds deleted are cleared by identity's listener.
import '../identity/offline-session';
import { execute, selectAll, selectOne } from '../store/db';
import {
  SnapshotHeldError,
  bootstrapPull,
  clearLocalSnapshots,
  fetchTable,
  pullAll,
  replaceSnapshot,
} from './pull';
import { enqueue, markFailedTerminal, markSynced } from '../platform/queue/queue';

const run = promisify(execFile);
const PASSWORD = 'Counter-Top-42';
const DEVICE = '5f0c2a8e-1b7d-4c3e-9a6f-2d8b1e0c7a45';

const ROOT = 'root@korvani.example';
const OWNER_A = 'owner@kato.example';
const CASHIER_A = 'till@kato.example';
const OWNER_B = 'owner@mbale.example';
const OWNER_C = 'owner@jinja.example';
const STORE_A = 'store-kato';
const STORE_B = 'store-mbale';
const STORE_C = 'store-jinja';
const BRANCH_A1 = 'branch-kato-1';
const BRANCH_A2 = 'branch-kato-2';

const STORE_TABLES = 16;
const MASTER_TABLES = 10;

let server: CloudServer;
let bridge: BridgeServer;
let view: WebView;
let uids: Record<string, string>;
let infos: MockInstance<(...parts: unknown[]) => void>;
let warnings: MockInstance<(...parts: unknown[]) => void>;
let errors: MockInstance<(...parts: unknown[]) => void>;
const requests: URL[] = [];
const realFetch = globalThis.fetch;

async function cloudSql(text: string): Promise<string> {
  const args = ['--no-psqlrc', '-v', 'ON_ERROR_STOP=1', '-qAt', '-d', server.databaseUrl];
  const { stdout } = await run('psql', [...args, '-c', text]);
  return stdout.trim();
}

async function confirmedUser(email: string): Promise<string> {
  const { data, error } = await harnessClient(server).auth.signUp({ email, password: PASSWORD });
  if (error || !data.user) throw new Error(`sign-up failed: ${error?.message}`);
  await followLink(linkIn(await lastMailTo(server, email)));
  return data.user.id;
}

async function signInAs(email: string): Promise<void> {
  await authCall((auth) => auth.signOut({ scope: 'local' }));
  const { error } = await authCall((auth) =>
    auth.signInWithPassword({ email, password: PASSWORD }),
  );
  if (error) throw new Error(`sign-in of ${email} failed: ${error.message}`);
}

async function localIds(table: string, key = 'id'): Promise<string[]> {
  const rows = await selectAll<{ k: string }>(`SELECT "${key}" AS k FROM ${table} ORDER BY 1`);
  return rows.map((row) => row.k);
}

function logged(spy: MockInstance<(...parts: unknown[]) => void>): string[] {
  return spy.mock.calls.map((parts) => parts.map(String).join(' '));
}

function product(id: string, business: string, branch: string | null, name = id): string {
  const branchSql = branch === null ? 'NULL' : `'${branch}'`;
  return `('${id}', '${business}', ${branchSql}, '${name}', 'piece', '2030-01-01T00:00:00.000Z', 10)`;
}

const PRODUCT_COLUMNS = `(id, "businessId", "branchId", name, "unitType", "expiryDate", quantity)`;

const LOCAL_TABLES = [
  'businesses',
  'branches',
  'users',
  'products',
  'stock_items',
  'product_units',
  'product_sales',
  'item_sales',
  'activity_logs',
  'system',
  'debtors',
  'sync_queue',
  'offline_sessions',
];

beforeAll(async () => {
  // supabase-js wants a WebSocket class even when no realtime channel is opened.
  if (typeof WebSocket === 'undefined') {
    (globalThis as { WebSocket?: unknown }).WebSocket = class {};
  }
  // Every cloud request is recorded on its way out. Assigned rather than stubbed: the web
  // view of each test removes stubbed globals when it goes, and this must stay for the file.
  globalThis.fetch = (input: RequestInfo | URL, init?: RequestInit) => {
    const url = typeof input === 'string' || input instanceof URL ? input : input.url;
    requests.push(new URL(url));
    return realFetch(input, init);
  };
  bridge = await startBridgeServer();
  server = await startCloudServer();
  vi.stubEnv('VITE_KORVANI_CLOUD_URL', server.url);
  vi.stubEnv('VITE_KORVANI_CLOUD_KEY', server.publishableKey);

  uids = {};
  for (const email of [ROOT, OWNER_A, CASHIER_A, OWNER_B, OWNER_C]) {
    uids[email] = await confirmedUser(email);
  }
  await cloudSql(`
    INSERT INTO businesses (id, name, "createdAt") VALUES
      ('${STORE_A}', 'Kato Hardware', '2024-01-01T00:00:00.000Z'),
      ('${STORE_B}', 'Mbale Agro', '2024-01-01T00:00:00.000Z'),
      ('${STORE_C}', 'Jinja Depot', '2024-01-01T00:00:00.000Z');
    INSERT INTO branches (id, "businessId", "branchName", "branchCode") VALUES
      ('${BRANCH_A1}', '${STORE_A}', 'Kato One', 'K1'),
      ('${BRANCH_A2}', '${STORE_A}', 'Kato Two', 'K2');
    INSERT INTO users (uid, email, role, "businessId", "branchId") VALUES
      ('${uids[ROOT]}', '${ROOT}', 'master_admin', NULL, NULL),
      ('${uids[OWNER_A]}', '${OWNER_A}', 'business_owner', '${STORE_A}', NULL),
      ('${uids[CASHIER_A]}', '${CASHIER_A}', 'cashier', '${STORE_A}', '${BRANCH_A1}'),
      ('${uids[OWNER_B]}', '${OWNER_B}', 'business_owner', '${STORE_B}', NULL),
      ('${uids[OWNER_C]}', '${OWNER_C}', 'business_owner', '${STORE_C}', NULL);
    INSERT INTO products ${PRODUCT_COLUMNS} VALUES
      ${product('a-shared', STORE_A, null)}, ${product('a-one', STORE_A, BRANCH_A1)},
      ${product('a-two', STORE_A, BRANCH_A2)}, ${product('b-shared', STORE_B, null)};
    INSERT INTO activity_logs (id, "businessId", action, "itemName", "performedBy",
        "performedByUid", "userRole", "actionType", "platformAdminOnly", scope) VALUES
      ('log-a', '${STORE_A}', 'sale', 'Nails', 'Till', 'u', 'cashier', 'sale', false, 'business'),
      ('log-a-platform', '${STORE_A}', 'store reviewed', '-', 'Root', 'u', 'master_admin',
        'master_admin_review', true, 'system'),
      ('log-b', '${STORE_B}', 'sale', 'Seeds', 'Till', 'u', 'cashier', 'sale', false, 'business');
    INSERT INTO system (key, "by") VALUES ('initialized', 'root');
    INSERT INTO products ${PRODUCT_COLUMNS}
      SELECT 'c-' || lpad(n::text, 4, '0'), '${STORE_C}', NULL, 'Bulk ' || n, 'piece',
             '2030-01-01T00:00:00.000Z', n
      FROM generate_series(1, 1000) AS n;`);
});

afterAll(async () => {
  globalThis.fetch = realFetch;
  await server?.stop();
  await bridge?.stop();
});

beforeEach(async () => {
  view = installWebView();
  view.storage.setItem(DEVICE_ID_KEY, DEVICE);
  infos = vi.spyOn(console, 'info').mockImplementation(() => undefined);
  warnings = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
  errors = vi.spyOn(console, 'error').mockImplementation(() => undefined);
  for (const table of LOCAL_TABLES) await execute(`DELETE FROM ${table}`);
  requests.length = 0;
});

afterEach(() => {
  view.restore();
  vi.restoreAllMocks();
});

describe('what each role pulls', () => {
  it.each([
    {
      who: CASHIER_A,
      tables: STORE_TABLES,
      products: ['a-one', 'a-shared'],
      businesses: [STORE_A],
      users: [CASHIER_A],
      activity: ['log-a'],
      system: [],
    },
    {
      who: OWNER_A,
      tables: STORE_TABLES,
      products: ['a-one', 'a-shared', 'a-two'],
      businesses: [STORE_A],
      users: [CASHIER_A, OWNER_A],
      activity: ['log-a'],
      system: [],
    },
    {
      who: ROOT,
      tables: MASTER_TABLES,
      products: null, // every store's, store C's thousand included
      businesses: [STORE_C, STORE_A, STORE_B], // in id order
      users: [CASHIER_A, OWNER_A, OWNER_C, OWNER_B, ROOT],
      activity: ['log-a-platform'],
      system: ['initialized'],
    },
  ])('$who', async (expected) => {
    await signInAs(expected.who);
    expect(await pullAll()).toEqual({ pulled: expected.tables, failed: 0, skipped: 0 });

    if (expected.products !== null) expect(await localIds('products')).toEqual(expected.products);
    else expect(await localIds('products')).toHaveLength(1004);
    expect(await localIds('businesses')).toEqual(expected.businesses);
    const emails = (await selectAll<{ email: string }>('SELECT email FROM users')).map(
      (row) => row.email,
    );
    expect(emails.sort()).toEqual([...expected.users].sort());
    expect(await localIds('activity_logs')).toEqual(expected.activity);
    expect(await localIds('system', 'key')).toEqual(expected.system);

    // Store users read their own store by filter, never another's rows.
    const productReads = requests.filter((url) => url.pathname.endsWith('/rest/v1/products'));
    const filter = productReads[0]?.searchParams.get('businessId');
    expect(filter).toBe(expected.who === ROOT ? null : `eq.${STORE_A}`);
  });

  it('does nothing without a signed-in user', async () => {
    await authCall((auth) => auth.signOut({ scope: 'local' }));
    await execute(`INSERT INTO products (id, businessId, name, unitType, expiryDate)
                   VALUES ('kept', 'x', 'Kept', 'piece', '2030-01-01')`);
    expect(await pullAll()).toEqual({ pulled: 0, failed: 0, skipped: 0 });
    expect(await localIds('products')).toEqual(['kept']);
  });
});

describe('tables with queued local changes', () => {
  it('keeps them until their last change is synced, a final failure included', async () => {
    await signInAs(OWNER_A);
    await execute(`INSERT INTO products (id, businessId, name, unitType, expiryDate, sellingPrice)
                   VALUES ('a-shared', '${STORE_A}', 'Edited offline', 'piece', '2030-01-01', 99)`);
    await enqueue('UPDATE_PRODUCT', 'products', 'a-shared', { id: 'a-shared', sellingPrice: 99 });
    await enqueue('RECORD_PRODUCT_SALE', 'product_sales', 'sale-1', { id: 'sale-1' });
    const [update, sale] = await selectAll<{ id: number }>('SELECT id FROM sync_queue ORDER BY id');

    expect(await pullAll()).toEqual({ pulled: STORE_TABLES - 2, failed: 0, skipped: 2 });
    expect(await localIds('products')).toEqual(['a-shared']);
    expect(await localIds('businesses')).toEqual([STORE_A]);
    expect(logged(infos)).toContain(
      '[sync-engine] pull skip products: retryable local writes pending; will refresh next cycle',
    );

    await markSynced(update!.id);
    await markFailedTerminal(sale!.id, '[terminal] Stock changed while you were offline.');
    expect((await pullAll()).skipped).toBe(2);
    expect(await selectOne('SELECT name FROM products')).toEqual({ name: 'Edited offline' });

    await markSynced(sale!.id);
    expect(await pullAll()).toEqual({ pulled: STORE_TABLES, failed: 0, skipped: 0 });
    expect(await localIds('products')).toEqual(['a-one', 'a-shared', 'a-two']);
    expect(await selectOne(`SELECT name FROM products WHERE id = 'a-shared'`)).toEqual({
      name: 'a-shared',
    });
  });

  it('keeps a table whose change was queued while its rows were being read', async () => {
    await signInAs(OWNER_A);
    await execute(`INSERT INTO products (id, businessId, name, unitType, expiryDate)
                   VALUES ('local-new', '${STORE_A}', 'Added offline', 'piece', '2030-01-01')`);
    const rows = await fetchTable('products', { businessId: STORE_A, isMaster: false });
    expect(rows).toHaveLength(3);
    await enqueue('ADD_PRODUCT', 'products', 'local-new', { id: 'local-new' });

    await expect(replaceSnapshot('products', rows)).rejects.toBeInstanceOf(SnapshotHeldError);
    expect(await localIds('products')).toEqual(['local-new']);
  });

  it('clears only the snapshots nothing is waiting for', async () => {
    await execute(`INSERT INTO products (id, businessId, name, unitType, expiryDate)
                   VALUES ('p', 'x', 'P', 'piece', '2030-01-01')`);
    await execute(`INSERT INTO users (uid, email) VALUES ('u', 'u@x')`);
    await execute(`INSERT INTO branches (id, businessId) VALUES ('br', 'x')`);
    await execute(`INSERT INTO activity_logs (id, businessId, action, itemName, performedBy,
                     performedByUid, timestamp) VALUES ('l', 'x', 'a', 'i', 'p', 'u', 't')`);
    await enqueue('UPDATE_PRODUCT', 'products', 'p', { id: 'p' });
    await clearLocalSnapshots();

    expect(await localIds('products')).toEqual(['p']);
    expect(await localIds('users', 'uid')).toEqual([]);
    expect(await localIds('activity_logs')).toEqual([]);
    expect(await localIds('branches')).toEqual(['br']);
    expect(eventNames(view)).toContain(DATA_CHANGED_EVENT);
    expect(logged(infos).some((line) => /preserved products/.test(line))).toBe(true);
  });
});

describe('columns both stores have', () => {
  it('keeps a unit’s manual price and a branch’s currency through ten pulls', async () => {
    await cloudSql(`
      INSERT INTO product_units (id, "businessId", "unitName", "conversionToSmallestUnit",
        "sellingPrice", "autoCalculatedPrice", "manualOverridePrice", "finalSellingPrice",
        "isPriceOverridden", "pricingMode", "conversionToParent")
      VALUES ('unit-box-manual', '${STORE_A}', 'Box', 6, 6000, 6000, 5500, 5500, true, 'manual', 6);
      UPDATE branches SET "currencyCode" = 'KES', "currencySymbol" = 'KSh'
      WHERE id = '${BRANCH_A1}'`);
    await signInAs(OWNER_A);
    for (let pull = 0; pull < 10; pull += 1) expect((await pullAll()).failed).toBe(0);

    expect(
      await selectOne(
        `SELECT manualOverridePrice, finalSellingPrice, isPriceOverridden, pricingMode,
                conversionToParent FROM product_units WHERE id = 'unit-box-manual'`,
      ),
    ).toEqual({
      manualOverridePrice: 5500,
      finalSellingPrice: 5500,
      isPriceOverridden: 1,
      pricingMode: 'manual',
      conversionToParent: 6,
    });
    expect(
      await selectOne(`SELECT currencyCode, currencySymbol FROM branches WHERE id = ?`, [
        BRANCH_A1,
      ]),
    ).toEqual({ currencyCode: 'KES', currencySymbol: 'KSh' });
  });
});

describe('reading a table in pages', () => {
  it('reads exactly 1000 rows with a second, empty page, in key order', async () => {
    await signInAs(OWNER_C);
    expect((await pullAll()).failed).toBe(0);

    const pages = requests
      .filter((url) => url.pathname.endsWith('/rest/v1/products'))
      .map((url) => [url.searchParams.get('offset') ?? '0', url.searchParams.get('order')]);
    expect(pages).toEqual([
      ['0', 'id.asc'],
      ['1000', 'id.asc'],
    ]);
    const local = await localIds('products');
    expect(local).toHaveLength(1000);
    expect(new Set(local).size).toBe(1000);
  });

  it('never shows a reader a partly replaced table', async () => {
    await signInAs(OWNER_C);
    for (let i = 0; i < 300; i += 1) {
      await execute(
        `INSERT INTO products (id, businessId, name, unitType, expiryDate)
                     VALUES (?, '${STORE_C}', 'Old', 'piece', '2030-01-01')`,
        [`old-${i}`],
      );
    }
    const counts = new Set<number>();
    let done = false;
    const pulling = pullAll().finally(() => {
      done = true;
    });
    while (!done) {
      const row = await selectOne<{ n: number }>('SELECT count(*) AS n FROM products');
      counts.add(Number(row?.n));
    }
    expect((await pulling).failed).toBe(0);
    counts.add(Number((await selectOne<{ n: number }>('SELECT count(*) AS n FROM products'))?.n));
    expect([...counts].sort((a, b) => a - b)).toEqual([300, 1000]);
  });
});

describe('rows the local store refuses', () => {
  it('skips them and writes the rest of the table', async () => {
    // A cloud database with a looser column than the local schema.
    await cloudSql(`ALTER TABLE products ALTER COLUMN "unitType" DROP NOT NULL;
                    INSERT INTO products (id, "businessId", name, "unitType", "expiryDate")
                    VALUES ('a-bad', '${STORE_A}', 'No unit', NULL, '2030-01-01')`);
    try {
      await signInAs(OWNER_A);
      expect(await pullAll()).toEqual({ pulled: STORE_TABLES, failed: 0, skipped: 0 });
      expect(await localIds('products')).toEqual(['a-one', 'a-shared', 'a-two']);
      const warned = logged(warnings);
      expect(
        warned.some((line) => line.startsWith('[sync-engine] skipped bad products row:')),
      ).toBe(true);
      expect(warned).toContain('[sync-engine] products: inserted 3, skipped 1');
    } finally {
      await cloudSql(`DELETE FROM products WHERE id = 'a-bad';
                      ALTER TABLE products ALTER COLUMN "unitType" SET NOT NULL`);
    }
  });
});

describe('a cloud database without the newer sale columns', () => {
  it('reads sales again without the optional columns', async () => {
    await cloudSql(`INSERT INTO product_sales (id, "businessId", "productId", "productName", quantity,
                      profit) VALUES ('sale-old', '${STORE_A}', 'a-shared', 'Nails', 2, 5);
                    ALTER TABLE product_sales DROP COLUMN profit, DROP COLUMN "unitCostPrice"`);
    try {
      await signInAs(OWNER_A);
      expect(await pullAll()).toEqual({ pulled: STORE_TABLES, failed: 0, skipped: 0 });
      expect(await selectAll('SELECT id, quantity, profit FROM product_sales')).toEqual([
        { id: 'sale-old', quantity: 2, profit: null },
      ]);
      const selects = requests
        .filter((url) => url.pathname.endsWith('/rest/v1/product_sales'))
        .map((url) => (url.searchParams.get('select') ?? '').split(','));
      expect(selects).toHaveLength(2);
      expect(selects[0]).toContain('profit');
      expect(selects[1]).not.toContain('profit');
      expect(selects[1]).not.toContain('idempotencyKey');
      expect(selects[1]).toContain('productName');
    } finally {
      await cloudSql(`ALTER TABLE product_sales ADD COLUMN profit double precision,
                        ADD COLUMN "unitCostPrice" double precision;
                      DELETE FROM product_sales WHERE id = 'sale-old'`);
    }
  });
});

describe('offline sessions of deleted users', () => {
  async function offlineSession(uid: string, email: string): Promise<void> {
    await execute(
      `INSERT INTO offline_sessions (user_id, email, business_id, password_hash, password_salt,
         device_id, created_at, expires_at) VALUES (?, ?, ?, 'h', 's', ?, ?, ?)`,
      [uid, email, STORE_A, DEVICE, '2024-01-01T00:00:00Z', '2099-01-01T00:00:00Z'],
    );
  }

  it('removes the session of a user the cloud marks deleted, and only that one', async () => {
    await offlineSession(uids[CASHIER_A]!, CASHIER_A);
    await offlineSession(uids[OWNER_A]!, OWNER_A);
    await cloudSql(`UPDATE users SET status = 'deleted' WHERE email = '${CASHIER_A}'`);
    try {
      await signInAs(OWNER_A);
      expect((await pullAll()).failed).toBe(0);
      expect(await localIds('offline_sessions', 'user_id')).toEqual([uids[OWNER_A]]);
      expect(logged(infos)).toContain('[sync-engine] User deleted → access revoked for 1 user(s)');
    } finally {
      await cloudSql(`UPDATE users SET status = 'active' WHERE email = '${CASHIER_A}'`);
    }
  });
});

describe('the first pull after sign-in', () => {
  it('pulls and raises the change event, and never fails its caller', async () => {
    await signInAs(OWNER_B);
    await bootstrapPull();
    expect(await localIds('products')).toEqual(['b-shared']);
    expect(eventNames(view)).toEqual([DATA_CHANGED_EVENT]);
    expect(errors).not.toHaveBeenCalled();
  });
});
