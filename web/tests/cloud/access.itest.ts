// Who may read and write what in the cloud store, through supabase-js against korvani-cloud: the
// anonymous caller, the owner of store A, the owner of store B and the platform administrator, on
// every table of the public schema. The property under test is that nothing leaks across stores;
// each table also shows that its own store's users do reach their rows, so the rules are not
// simply closed.
import type { SupabaseClient } from '@supabase/supabase-js';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  cloudClient,
  followLink,
  lastMailTo,
  linkIn,
  startCloudServer,
  type CloudServer,
} from '../support/cloud-server';
import { insertRowStatement, sqlOn } from '../support/cloud-users';

const PASSWORD = 'Shelf-Count-2024';
const STORE_A = 'store-a';
const STORE_B = 'store-b';

type Row = Record<string, unknown>;

interface TableSpec {
  name: string;
  key: string;
  /** The column naming the row's store; none for platform-wide tables. */
  store: string | null;
  /** A text column that an update may change without side effects. */
  touch: string;
  /** A valid new row of `store` with primary key `id`. */
  row(store: string, id: string): Row;
}

const day = '2024-05-01';

const TABLES: TableSpec[] = [
  {
    name: 'businesses',
    key: 'id',
    store: 'id',
    touch: 'name',
    row: (_store, id) => ({ id, name: 'Store' }),
  },
  {
    name: 'branches',
    key: 'id',
    store: 'businessId',
    touch: 'branchName',
    row: (store, id) => ({ id, businessId: store, branchName: 'Branch', branchCode: id }),
  },
  {
    name: 'users',
    key: 'uid',
    store: 'businessId',
    touch: 'displayName',
    row: (store, id) => ({ uid: id, email: `${id}@x.test`, role: 'cashier', businessId: store }),
  },
  {
    name: 'system',
    key: 'key',
    store: null,
    touch: 'by',
    row: (_store, id) => ({ key: id, by: 'someone' }),
  },
  {
    name: 'products',
    key: 'id',
    store: 'businessId',
    touch: 'name',
    row: (store, id) => ({ id, businessId: store, name: 'Nails', unitType: 'kg', expiryDate: '' }),
  },
  {
    name: 'stock_items',
    key: 'id',
    store: 'businessId',
    touch: 'name',
    row: (store, id) => ({ id, businessId: store, name: 'Cement' }),
  },
  {
    name: 'product_units',
    key: 'id',
    store: 'businessId',
    touch: 'unitName',
    row: (store, id) => ({ id, businessId: store, unitName: 'bag', conversionToSmallestUnit: 1 }),
  },
  {
    name: 'product_sales',
    key: 'id',
    store: 'businessId',
    touch: 'productName',
    row: (store, id) => ({
      id,
      businessId: store,
      productId: 'p',
      productName: 'Nails',
      quantity: 1,
    }),
  },
  {
    name: 'item_sales',
    key: 'id',
    store: 'businessId',
    touch: 'itemName',
    row: (store, id) => ({
      id,
      businessId: store,
      stockItemId: 's',
      itemName: 'Cement',
      quantity: 1,
    }),
  },
  {
    name: 'activity_logs',
    key: 'id',
    store: 'businessId',
    touch: 'itemName',
    row: (store, id) => ({
      id,
      businessId: store,
      action: 'added',
      itemName: 'Cement',
      performedBy: 'Ann',
      performedByUid: 'u',
    }),
  },
  {
    name: 'debtors',
    key: 'id',
    store: 'business_id',
    touch: 'name',
    row: (store, id) => ({ id, business_id: store, name: 'Okello', idempotency_key: id }),
  },
  {
    name: 'debtor_transactions',
    key: 'id',
    store: 'business_id',
    touch: 'notes',
    row: (store, id) => ({
      id,
      business_id: store,
      debtor_id: 'd',
      transaction_type: 'credit_sale',
      amount: 10,
      status: 'open',
      idempotency_key: id,
    }),
  },
  {
    name: 'debtor_payments',
    key: 'id',
    store: 'business_id',
    touch: 'notes',
    row: (store, id) => ({
      id,
      business_id: store,
      debtor_id: 'd',
      amount: 5,
      payment_method: 'cash',
      payment_date: day,
      received_by: 'u',
      idempotency_key: id,
    }),
  },
  {
    name: 'suppliers',
    key: 'id',
    store: 'business_id',
    touch: 'name',
    row: (store, id) => ({ id, business_id: store, name: 'Roofings Ltd', idempotency_key: id }),
  },
  {
    name: 'purchase_records',
    key: 'id',
    store: 'business_id',
    touch: 'notes',
    row: (store, id) => ({
      id,
      business_id: store,
      supplier_id: 's',
      purchase_total: 100,
      amount_paid: 40,
      balance_amount: 60,
      purchase_date: day,
      status: 'partial',
      idempotency_key: id,
    }),
  },
  {
    name: 'purchase_items',
    key: 'id',
    store: 'business_id',
    touch: 'item_name',
    row: (store, id) => ({
      id,
      business_id: store,
      purchase_id: 'p',
      inventory_item_id: 'i',
      item_name: 'Cement',
      quantity: 2,
      unit: 'bag',
      buying_price: 50,
      total_cost: 100,
    }),
  },
  {
    name: 'supplier_payments',
    key: 'id',
    store: 'business_id',
    touch: 'notes',
    row: (store, id) => ({
      id,
      business_id: store,
      supplier_id: 's',
      amount: 60,
      payment_method: 'cash',
      payment_date: day,
      paid_by: 'u',
      idempotency_key: id,
    }),
  },
  {
    name: 'stock_count_sessions',
    key: 'id',
    store: 'businessId',
    touch: 'title',
    row: (store, id) => ({ id, businessId: store, title: 'May count', createdBy: 'u' }),
  },
  {
    name: 'stock_count_items',
    key: 'id',
    store: 'businessId',
    touch: 'itemName',
    row: (store, id) => ({
      id,
      sessionId: `count-${store}`,
      businessId: store,
      inventoryKind: 'stock_item',
      inventoryItemId: 'i',
      itemName: 'Cement',
    }),
  },
  {
    name: 'sync_conflicts',
    key: 'id',
    store: 'businessId',
    touch: 'created_by',
    row: (store, id) => ({ id, businessId: store, entity_table: 'products', entity_id: id }),
  },
];

interface Actor {
  name: string;
  uid: string | null;
  /** The store the actor belongs to; none for the anonymous caller and the administrator. */
  store: string | null;
  admin: boolean;
  client: SupabaseClient;
}

// Sales and the debtor and supplier ledgers are written by their server functions only, for
// every role (see roles.itest.ts).
const WRITTEN_BY_FUNCTIONS = new Set([
  'product_sales',
  'item_sales',
  'debtors',
  'debtor_transactions',
  'debtor_payments',
  'suppliers',
  'purchase_records',
  'purchase_items',
  'supplier_payments',
]);

let server: CloudServer;
const actors: Actor[] = [];

function sql(text: string): Promise<string> {
  return sqlOn(server, text);
}

/** Every stored row of a table as key → the given column's text, read past every rule. */
async function stored(table: TableSpec, column: string): Promise<Record<string, string | null>> {
  const text = await sql(
    `SELECT coalesce(json_object_agg("${table.key}", "${column}"::text), '{}') FROM public.${table.name}`,
  );
  return JSON.parse(text) as Record<string, string | null>;
}

/** The seeded row of a table for a store: the store itself for `businesses`. */
function seededId(table: TableSpec, store: string): string {
  return table.name === 'businesses' ? store : `${table.name}-${store}`;
}

async function signedInUser(name: string): Promise<{ uid: string; client: SupabaseClient }> {
  const email = `${name}@access.korvani.test`;
  const { data, error } = await cloudClient(server).auth.signUp({ email, password: PASSWORD });
  if (error || !data.user) throw new Error(`sign-up of ${email} failed: ${error?.message}`);
  await followLink(linkIn(await lastMailTo(server, email)));
  const client = cloudClient(server);
  const signIn = await client.auth.signInWithPassword({ email, password: PASSWORD });
  if (signIn.error) throw new Error(`sign-in of ${email} failed: ${signIn.error.message}`);
  return { uid: data.user.id, client };
}

beforeAll(async () => {
  server = await startCloudServer();
  const seeds = [
    `INSERT INTO businesses (id, name) VALUES ('${STORE_A}', 'A'), ('${STORE_B}', 'B');`,
    `INSERT INTO system (key, "by") VALUES ('system-all', 'setup');`,
  ];
  for (const store of [STORE_A, STORE_B]) {
    seeds.push(`INSERT INTO stock_count_sessions (id, "businessId", title, "createdBy")
                VALUES ('count-${store}', '${store}', 'Count', 'u');`);
    for (const table of TABLES) {
      if (table.store && table.name !== 'businesses') {
        seeds.push(insertRowStatement(table.name, table.row(store, seededId(table, store))));
      }
    }
  }
  await sql(seeds.join('\n'));

  // Profiles are set by the platform operator; the test writes them directly.
  const ownerA = await signedInUser('owner-a');
  const ownerB = await signedInUser('owner-b');
  const admin = await signedInUser('platform-admin');
  await sql(`INSERT INTO users (uid, email, role, "businessId") VALUES
             ('${ownerA.uid}', 'owner-a@access.korvani.test', 'business_owner', '${STORE_A}'),
             ('${ownerB.uid}', 'owner-b@access.korvani.test', 'business_owner', '${STORE_B}'),
             ('${admin.uid}', 'platform-admin@access.korvani.test', 'master_admin', NULL)`);
  actors.push(
    { name: 'anonymous', uid: null, store: null, admin: false, client: cloudClient(server) },
    { name: 'owner of A', uid: ownerA.uid, store: STORE_A, admin: false, client: ownerA.client },
    { name: 'owner of B', uid: ownerB.uid, store: STORE_B, admin: false, client: ownerB.client },
    { name: 'platform admin', uid: admin.uid, store: null, admin: true, client: admin.client },
  );
});

afterAll(async () => {
  await server?.stop();
});

/** Stores whose rows an actor must not touch. */
function foreignStores(actor: Actor): string[] {
  if (actor.admin) return [];
  return [STORE_A, STORE_B].filter((store) => store !== actor.store);
}

let counter = 0;
function freshId(table: TableSpec): string {
  counter += 1;
  return `${table.name}-new-${counter}`;
}

describe.each(TABLES)('$name', (table) => {
  it('shows each actor only the rows of their own store', async () => {
    for (const actor of actors) {
      const columns =
        table.store && table.store !== table.key ? `${table.key},${table.store}` : table.key;
      const { data, error } = await actor.client.from(table.name).select(columns);
      const rows = (data ?? []) as unknown as Row[];
      const stores = rows.map((row) => (table.store ? row[table.store] : 'platform'));
      if (actor.admin) {
        expect(error, actor.name).toBeNull();
        if (table.store)
          expect(stores, actor.name).toEqual(expect.arrayContaining([STORE_A, STORE_B]));
        else expect(rows.length, actor.name).toBeGreaterThan(0);
        continue;
      }
      if (!actor.store) {
        expect(rows, actor.name).toEqual([]);
        continue;
      }
      expect(error, actor.name).toBeNull();
      if (!table.store) {
        expect(rows, actor.name).toEqual([]);
        continue;
      }
      expect(stores, actor.name).toContain(actor.store);
      expect(new Set(stores), actor.name).toEqual(new Set([actor.store]));
    }
  });

  it('refuses inserts into another store', async () => {
    const refused: string[] = [];
    for (const actor of actors.filter((a) => !a.admin)) {
      // Platform-wide rows belong to no store: every caller but the administrator is refused.
      const targets = table.store && actor.store ? foreignStores(actor) : [STORE_A];
      for (const store of targets) {
        const id = freshId(table);
        const { error } = await actor.client.from(table.name).insert(table.row(store, id));
        expect(error, `${actor.name} → ${store}`).not.toBeNull();
        refused.push(id);
      }
    }
    const keys = Object.keys(await stored(table, table.key));
    expect(keys.filter((key) => refused.includes(key))).toEqual([]);
  });

  it.skipIf(WRITTEN_BY_FUNCTIONS.has(table.name))(
    'lets the store owner and the administrator insert where they manage the data',
    async () => {
      const accepted: string[] = [];
      for (const actor of actors.filter((a) => a.admin || a.store)) {
        // Stores are created by the administrator only; platform-wide rows likewise.
        if (!actor.admin && (table.name === 'businesses' || !table.store)) continue;
        const id = freshId(table);
        const row = table.row(actor.store ?? STORE_B, id);
        // Activity entries are written in the writer's own name only.
        if (table.name === 'activity_logs') row.performedByUid = actor.uid;
        const { error } = await actor.client.from(table.name).insert(row);
        expect(error, actor.name).toBeNull();
        accepted.push(id);
      }
      expect(Object.keys(await stored(table, table.key))).toEqual(expect.arrayContaining(accepted));
    },
  );

  it('refuses updates and deletes of another store’s rows', async () => {
    const before = await stored(table, table.touch);
    for (const actor of actors) {
      const targets = actor.store ? foreignStores(actor) : actor.admin ? [] : [STORE_A, STORE_B];
      for (const store of targets) {
        const id = table.store ? seededId(table, store) : 'system-all';
        await actor.client
          .from(table.name)
          .update({ [table.touch]: 'taken over' })
          .eq(table.key, id);
        await actor.client.from(table.name).delete().eq(table.key, id);
      }
    }
    expect(await stored(table, table.touch)).toEqual(before);
  });

  it.skipIf(!table.store || table.store === table.key)(
    'refuses an update that moves an own row to another store',
    async () => {
      const store = table.store as string;
      for (const actor of actors.filter((a) => a.store)) {
        const id = seededId(table, actor.store as string);
        const [other] = foreignStores(actor);
        const { error } = await actor.client
          .from(table.name)
          .update({ [store]: other })
          .eq(table.key, id);
        // Refused by the access rules, or first by the guard that keeps a row in its parent's store.
        expect(['42501', '23503'], actor.name).toContain(error?.code);
        expect((await stored(table, store))[id], actor.name).toBe(actor.store);
      }
    },
  );
});

describe('the public schema', () => {
  it('has row-level security on every table', async () => {
    const unprotected = await sql(`SELECT string_agg(c.relname, ', ') FROM pg_class c
      JOIN pg_namespace n ON n.oid = c.relnamespace
      WHERE n.nspname = 'public' AND c.relkind IN ('r', 'p') AND NOT c.relrowsecurity`);
    expect(unprotected).toBe('');
  });

  it('has no table that this matrix leaves out', async () => {
    const tables = (
      await sql(`SELECT string_agg(c.relname, ',' ORDER BY c.relname) FROM pg_class c
        JOIN pg_namespace n ON n.oid = c.relnamespace
        WHERE n.nspname = 'public' AND c.relkind IN ('r', 'p')`)
    ).split(',');
    expect(tables.sort()).toEqual(TABLES.map((table) => table.name).sort());
  });
});
