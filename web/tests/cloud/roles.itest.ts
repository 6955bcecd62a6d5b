// Who may do what in the cloud, by role, tried through the API with each user's own token: every
// table with each operation and every server function, by one user of each role in store A, a
// deactivated member of A, and the owner of store B. The expected answers are written out here
// by hand, so that they and the cloud's own rules check each other.
import type { SupabaseClient } from '@supabase/supabase-js';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { cloudClient, startCloudServer, type CloudServer } from '../support/cloud-server';
import { confirmedUserOn, insertRowStatement, sqlLiteral, sqlOn } from '../support/cloud-users';

const PASSWORD = 'Role-Rules-2024';
const A = 'roles-store-a';
const B = 'roles-store-b';
const MAIN_A = 'roles-a-main';

type Row = Record<string, unknown>;

/**
 * The actors, one letter each: M master_admin (no store), O business_owner, S store_manager,
 * B branch_manager, K stock_manager, C cashier, P salesperson, V viewer (all of store A; the
 * branch-bound ones assigned to A's main branch), D a deactivated cashier of A, X the owner of
 * store B.
 */
const ACTORS = {
  M: { role: 'master_admin', store: null, branch: null, status: 'active' },
  O: { role: 'business_owner', store: A, branch: null, status: 'active' },
  S: { role: 'store_manager', store: A, branch: null, status: 'active' },
  B: { role: 'branch_manager', store: A, branch: MAIN_A, status: 'active' },
  K: { role: 'stock_manager', store: A, branch: MAIN_A, status: 'active' },
  C: { role: 'cashier', store: A, branch: MAIN_A, status: 'active' },
  P: { role: 'salesperson', store: A, branch: MAIN_A, status: 'active' },
  V: { role: 'viewer', store: A, branch: null, status: 'active' },
  D: { role: 'cashier', store: A, branch: MAIN_A, status: 'inactive' },
  X: { role: 'business_owner', store: B, branch: null, status: 'active' },
} as const;
type Letter = keyof typeof ACTORS;
const LETTERS = Object.keys(ACTORS) as Letter[];

interface Actor {
  letter: Letter;
  uid: string;
  client: SupabaseClient;
}

type Operation = 'read' | 'insert' | 'update' | 'delete';
const OPERATIONS: Operation[] = ['read', 'insert', 'update', 'delete'];

/** Who succeeds at each operation on a row of store A: the actors' letters, in ACTORS order. */
type Expected = Record<Operation, string>;

const MEMBERS = 'OSBKCPV';
const STOCK_KEEPERS = 'OSBKP';
const DEBTOR_VIEWERS = 'OSBCPV';
const SUPPLIER_VIEWERS = 'OSBKV';

const money: Expected = { read: `M${MEMBERS}`, insert: '', update: '', delete: 'M' };
const debtorLedger: Expected = { read: `M${DEBTOR_VIEWERS}`, insert: '', update: '', delete: 'M' };
const supplierLedger: Expected = {
  read: `M${SUPPLIER_VIEWERS}`,
  insert: '',
  update: '',
  delete: 'M',
};
const catalogue: Expected = {
  read: `M${MEMBERS}`,
  insert: `M${STOCK_KEEPERS}`,
  update: `M${STOCK_KEEPERS}`,
  delete: `M${STOCK_KEEPERS}`,
};

interface TableCase {
  name: string;
  key: string;
  /** A text column an update may change without side effects. */
  touch: string;
  expected: Expected;
  /** A valid new row of store A with key `id`, written by `actor`. */
  row(id: string, actor: Actor): Row;
}

const day = '2024-05-01';

const TABLES: TableCase[] = [
  {
    name: 'businesses',
    key: 'id',
    touch: 'name',
    expected: { read: `M${MEMBERS}`, insert: 'M', update: 'MOS', delete: 'M' },
    row: (id) => ({ id, name: 'Another store' }),
  },
  {
    name: 'branches',
    key: 'id',
    touch: 'branchName',
    expected: { read: `M${MEMBERS}`, insert: 'MOS', update: 'MOS', delete: 'MOS' },
    row: (id) => ({ id, businessId: A, branchName: 'Jinja', branchCode: id }),
  },
  {
    name: 'users',
    key: 'uid',
    touch: 'displayName',
    expected: { read: 'MOS', insert: 'MOS', update: 'MOS', delete: 'MOS' },
    row: (id) => ({ uid: id, email: `${id}@x.test`, role: 'cashier', businessId: A }),
  },
  {
    name: 'system',
    key: 'key',
    touch: 'by',
    expected: { read: 'M', insert: 'M', update: 'M', delete: 'M' },
    row: (id) => ({ key: id, by: 'someone' }),
  },
  {
    name: 'products',
    key: 'id',
    touch: 'name',
    expected: catalogue,
    row: (id) => ({ id, businessId: A, name: 'Nails', unitType: 'kg', expiryDate: '' }),
  },
  {
    name: 'stock_items',
    key: 'id',
    touch: 'name',
    expected: catalogue,
    row: (id) => ({ id, businessId: A, name: 'Cement' }),
  },
  {
    name: 'product_units',
    key: 'id',
    touch: 'unitName',
    expected: catalogue,
    row: (id) => ({ id, businessId: A, unitName: 'bag', conversionToSmallestUnit: 1 }),
  },
  {
    name: 'product_sales',
    key: 'id',
    touch: 'productName',
    expected: money,
    row: (id) => ({ id, businessId: A, productId: 'p', productName: 'Nails', quantity: 1 }),
  },
  {
    name: 'item_sales',
    key: 'id',
    touch: 'itemName',
    expected: money,
    row: (id) => ({ id, businessId: A, stockItemId: 's', itemName: 'Cement', quantity: 1 }),
  },
  {
    name: 'activity_logs',
    key: 'id',
    touch: 'itemName',
    expected: { read: `M${MEMBERS}`, insert: `M${MEMBERS}`, update: '', delete: 'M' },
    row: (id, actor) => ({
      id,
      businessId: A,
      action: 'added',
      itemName: 'Cement',
      performedBy: 'Ann',
      performedByUid: actor.uid,
    }),
  },
  {
    name: 'stock_count_sessions',
    key: 'id',
    touch: 'title',
    expected: { read: `M${MEMBERS}`, insert: 'MOS', update: `M${MEMBERS}`, delete: 'MOS' },
    row: (id) => ({ id, businessId: A, title: 'May count', createdBy: 'u' }),
  },
  {
    name: 'stock_count_items',
    key: 'id',
    touch: 'itemName',
    expected: { read: `M${MEMBERS}`, insert: `M${MEMBERS}`, update: `M${MEMBERS}`, delete: 'MOS' },
    row: (id) => ({
      id,
      sessionId: 'roles-count-a',
      businessId: A,
      inventoryKind: 'stock_item',
      inventoryItemId: 'i',
      itemName: 'Cement',
    }),
  },
  {
    name: 'sync_conflicts',
    key: 'id',
    touch: 'created_by',
    expected: {
      read: `M${STOCK_KEEPERS}`,
      insert: `M${STOCK_KEEPERS}`,
      update: `M${STOCK_KEEPERS}`,
      delete: 'MOS',
    },
    row: (id) => ({ id, businessId: A, entity_table: 'products', entity_id: id }),
  },
  {
    name: 'debtors',
    key: 'id',
    touch: 'name',
    expected: debtorLedger,
    row: (id) => ({ id, business_id: A, name: 'Okello', idempotency_key: id }),
  },
  {
    name: 'debtor_transactions',
    key: 'id',
    touch: 'notes',
    expected: debtorLedger,
    row: (id) => ({
      id,
      business_id: A,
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
    touch: 'notes',
    expected: debtorLedger,
    row: (id) => ({
      id,
      business_id: A,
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
    touch: 'name',
    expected: supplierLedger,
    row: (id) => ({ id, business_id: A, name: 'Roofings Ltd', idempotency_key: id }),
  },
  {
    name: 'purchase_records',
    key: 'id',
    touch: 'notes',
    expected: supplierLedger,
    row: (id) => ({
      id,
      business_id: A,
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
    touch: 'item_name',
    expected: supplierLedger,
    row: (id) => ({
      id,
      business_id: A,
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
    touch: 'notes',
    expected: supplierLedger,
    row: (id) => ({
      id,
      business_id: A,
      supplier_id: 's',
      amount: 60,
      payment_method: 'cash',
      payment_date: day,
      paid_by: 'u',
      idempotency_key: id,
    }),
  },
];

let server: CloudServer;
const actors = {} as Record<Letter, Actor>;

function sql(text: string): Promise<string> {
  return sqlOn(server, text);
}

async function signedInClient(email: string): Promise<SupabaseClient> {
  const client = cloudClient(server);
  const { error } = await client.auth.signInWithPassword({ email, password: PASSWORD });
  if (error) throw new Error(`sign-in of ${email} failed: ${error.message}`);
  return client;
}

const emailOf = (letter: Letter) => `${letter.toLowerCase()}@roles.korvani.test`;

/** The row an actor reads, updates or deletes: store A's own for `businesses`. */
function targetId(table: TableCase, purpose: 'read' | 'update' | 'delete', letter: Letter) {
  if (table.name === 'businesses') {
    // The platform operator deletes a store of its own making, so store A stays for the rest.
    return purpose === 'delete' && letter === 'M' ? 'roles-store-doomed' : A;
  }
  return purpose === 'read' ? `${table.name}-read` : `${table.name}-${purpose}-${letter}`;
}

beforeAll(async () => {
  server = await startCloudServer();
  await sql(`INSERT INTO businesses (id, name) VALUES ('${A}', 'A'), ('${B}', 'B');
             INSERT INTO branches (id, "businessId", "branchName", "branchCode")
               VALUES ('${MAIN_A}', '${A}', 'Main', 'roles-main');`);
  for (const letter of LETTERS) {
    const email = emailOf(letter);
    const uid = await confirmedUserOn(server, email, PASSWORD);
    const { role, store, branch, status } = ACTORS[letter];
    await sql(`INSERT INTO users (uid, email, role, "businessId", "branchId", status)
               VALUES ('${uid}', '${email}', '${role}', ${store ? `'${store}'` : 'NULL'},
                       ${branch ? `'${branch}'` : 'NULL'}, '${status}')`);
    actors[letter] = { letter, uid, client: await signedInClient(email) };
  }

  const seeds = [
    `INSERT INTO businesses (id, name) VALUES ('roles-store-doomed', 'Doomed');`,
    `INSERT INTO stock_count_sessions (id, "businessId", title, "createdBy")
       VALUES ('roles-count-a', '${A}', 'Count', 'u');`,
  ];
  await sql(seeds.join('\n'));
  for (const table of TABLES) {
    if (table.name === 'businesses') continue;
    const rows: string[] = [];
    const ids = [`${table.name}-read`];
    for (const letter of LETTERS)
      ids.push(`${table.name}-update-${letter}`, `${table.name}-delete-${letter}`);
    for (const id of ids) rows.push(insertRowStatement(table.name, table.row(id, actors.O)));
    await sql(rows.join('\n'));
  }
}, 120_000);

afterAll(async () => {
  await server?.stop();
});

/** Whether `id` is stored, read past every rule, and the text of its `column`. */
async function storedRows(table: TableCase, ids: string[]): Promise<Map<string, string | null>> {
  const text = await sql(
    `SELECT coalesce(json_object_agg("${table.key}", "${table.touch}"::text), '{}')
     FROM public.${table.name} WHERE "${table.key}" IN (${ids.map(sqlLiteral).join(', ')})`,
  );
  return new Map(Object.entries(JSON.parse(text) as Record<string, string | null>));
}

const letters = (found: Letter[]) => LETTERS.filter((letter) => found.includes(letter)).join('');
const inOrder = (expected: string) => letters([...expected] as Letter[]);

describe.each(TABLES)('$name', (table) => {
  it('lets exactly the expected roles read, insert, update and delete a row of store A', async () => {
    const succeeded: Record<Operation, Letter[]> = { read: [], insert: [], update: [], delete: [] };
    const inserted = new Map<Letter, string>();
    for (const letter of LETTERS) {
      const { client } = actors[letter];
      const { data } = await client
        .from(table.name)
        .select(table.key)
        .eq(table.key, targetId(table, 'read', letter));
      if ((data ?? []).length === 1) succeeded.read.push(letter);

      const id = `${table.name}-new-${letter}`;
      inserted.set(letter, id);
      await client.from(table.name).insert(table.row(id, actors[letter]));
      await client
        .from(table.name)
        .update({ [table.touch]: `touched by ${letter}` })
        .eq(table.key, targetId(table, 'update', letter));
      // Every actor updates the same store row, so each update is judged before the next one.
      if (table.name === 'businesses') {
        const now = await storedRows(table, [A]);
        if (now.get(A) === `touched by ${letter}`) succeeded.update.push(letter);
      }
      await client
        .from(table.name)
        .delete()
        .eq(table.key, targetId(table, 'delete', letter));
    }

    const ids = LETTERS.flatMap((letter) => [
      inserted.get(letter) as string,
      targetId(table, 'update', letter),
      targetId(table, 'delete', letter),
    ]);
    const rows = await storedRows(table, ids);
    for (const letter of LETTERS) {
      if (rows.has(inserted.get(letter) as string)) succeeded.insert.push(letter);
      const updated = rows.get(targetId(table, 'update', letter)) === `touched by ${letter}`;
      if (updated && table.name !== 'businesses') {
        succeeded.update.push(letter);
      }
      if (!rows.has(targetId(table, 'delete', letter))) succeeded.delete.push(letter);
    }

    const observed = Object.fromEntries(OPERATIONS.map((op) => [op, letters(succeeded[op])]));
    const expected = Object.fromEntries(OPERATIONS.map((op) => [op, inOrder(table.expected[op])]));
    expect(observed).toEqual(expected);
  });
});

describe('the matrix', () => {
  it('covers every table of the public schema', async () => {
    const tables = (
      await sql(`SELECT string_agg(c.relname, ',' ORDER BY c.relname) FROM pg_class c
        JOIN pg_namespace n ON n.oid = c.relnamespace
        WHERE n.nspname = 'public' AND c.relkind IN ('r', 'p')`)
    ).split(',');
    expect(tables.sort()).toEqual(TABLES.map((table) => table.name).sort());
  });
});

// ---------------------------------------------------------------------------------------------
// Server functions

interface FunctionCase {
  name: string;
  /** Who may call it for store A. */
  expected: string;
  /** Arguments of a valid call by `letter` (each call its own, where a key must differ). */
  args(letter: Letter): Row;
}

const FUNCTIONS: FunctionCase[] = [
  {
    name: 'korvani_sell_stock_item_safe',
    expected: 'MOSBCP',
    args: (letter) => ({
      p_business_id: A,
      p_stock_item_id: 'fn-stock',
      p_quantity: 1,
      p_idempotency_key: `fn-stock-sale-${letter}`,
    }),
  },
  {
    name: 'korvani_record_product_sale_safe',
    expected: 'MOSBCP',
    args: (letter) => ({
      p_business_id: A,
      p_product_id: 'fn-product',
      p_quantity: 1,
      p_idempotency_key: `fn-product-sale-${letter}`,
    }),
  },
  {
    name: 'korvani_record_service_sale',
    expected: 'MOSBCP',
    args: (letter) => ({
      p_business_id: A,
      p_service_name: 'Delivery',
      p_fee: 5,
      p_idempotency_key: `fn-service-sale-${letter}`,
    }),
  },
  {
    name: 'update_stock_item',
    expected: 'MOSBKP',
    args: (letter) => ({ p_item_id: 'fn-stock', p_updates: { notes: `noted by ${letter}` } }),
  },
  {
    name: 'replace_stock_item_units_atomic',
    expected: 'MOSBKP',
    args: () => ({
      p_business_id: A,
      p_stock_item_id: 'fn-stock',
      p_units: [
        {
          unitName: 'piece',
          conversionToSmallestUnit: 1,
          sellingPrice: 10,
          isSmallestUnit: true,
          isDefaultSalesUnit: true,
          isDefaultPurchaseUnit: true,
        },
      ],
    }),
  },
  {
    name: 'resolve_sync_conflict',
    expected: 'MOS',
    args: (letter) => ({ p_conflict_id: `fn-conflict-${letter}`, p_choice: 'dismiss' }),
  },
];

describe('server functions', () => {
  beforeAll(async () => {
    const conflicts = LETTERS.map(
      (letter) => `('fn-conflict-${letter}', '${A}', 'products', 'fn-product-${letter}')`,
    );
    await sql(`
      INSERT INTO stock_items (id, "businessId", name, price, quantity, unit)
        VALUES ('fn-stock', '${A}', 'Cement', 10, 1000, 'piece');
      INSERT INTO products (id, "businessId", name, "unitType", "expiryDate", "sellingPrice", quantity)
        VALUES ('fn-product', '${A}', 'Paint', 'tin', '2999-01-01T00:00:00.000Z', 20, 1000);
      INSERT INTO sync_conflicts (id, "businessId", entity_table, entity_id) VALUES ${conflicts.join(', ')};`);
  });

  it.each(FUNCTIONS)('$name answers the expected roles and refuses the others', async (fn) => {
    const allowed: Letter[] = [];
    const wrongRefusals: string[] = [];
    for (const letter of LETTERS) {
      const result = await actors[letter].client.rpc(fn.name, fn.args(letter));
      const error = result.error;
      const answer = result.data as { status?: string } | null;
      if (!error && answer?.status !== 'stock_conflict') {
        allowed.push(letter);
        continue;
      }
      // A member of store A is told plainly; B's owner may also just not find A's rows.
      const plain = error?.code === '42501' && /^(You |Only )/.test(error.message);
      if (letter !== 'X' && !plain)
        wrongRefusals.push(`${letter}: ${error?.code} ${error?.message}`);
    }
    expect(letters(allowed)).toBe(inOrder(fn.expected));
    expect(wrongRefusals).toEqual([]);
  });

  it('tells a refused role what it may not do', async () => {
    const { error } = await actors.V.client.rpc('update_stock_item', {
      p_item_id: 'fn-stock',
      p_updates: { price: 1 },
    });
    expect(error?.message).toBe('You are not allowed to change stock items.');
    const sale = await actors.K.client.rpc('korvani_record_service_sale', FUNCTIONS[2]?.args('K'));
    expect(sale.error?.message).toBe('You are not allowed to record sales.');
    expect(await sql(`SELECT price FROM stock_items WHERE id = 'fn-stock'`)).toBe('10');
  });
});

// ---------------------------------------------------------------------------------------------
// The attacks the rules exist for, each shown end to end

describe('a unit row of one store pointed at another store’s item', () => {
  const ITEMS = [
    {
      kind: 'stock item',
      table: 'stock_items',
      parent: 'stockItemId',
      fn: 'korvani_sell_stock_item_safe',
      idArg: 'p_stock_item_id',
      saleTable: 'item_sales',
      row: `INSERT INTO stock_items (id, "businessId", name, price, quantity, unit)
              VALUES ('b-cement', '${B}', 'Cement', 50, 100, 'bag')`,
      id: 'b-cement',
    },
    {
      kind: 'product',
      table: 'products',
      parent: 'productId',
      fn: 'korvani_record_product_sale_safe',
      idArg: 'p_product_id',
      saleTable: 'product_sales',
      row: `INSERT INTO products (id, "businessId", name, "unitType", "expiryDate", "sellingPrice", quantity)
              VALUES ('b-paint', '${B}', 'Paint', 'bag', '2999-01-01T00:00:00.000Z', 50, 100)`,
      id: 'b-paint',
    },
  ];

  it.each(ITEMS)('cannot be written, and if present does not price B’s $kind', async (item) => {
    await sql(item.row);
    const unit = (id: string, store: string) => ({
      id,
      businessId: store,
      [item.parent]: item.id,
      unitName: 'bag',
      conversionToSmallestUnit: 1,
      sellingPrice: 1,
      finalSellingPrice: 1,
    });
    const own = await actors.O.client.from('product_units').insert(unit(`${item.id}-own`, A));
    expect(own.error?.message).toBe('A unit must belong to the store of its item.');
    const foreign = await actors.O.client.from('product_units').insert(unit(`${item.id}-b`, B));
    expect(foreign.error?.code).toBe('42501');

    // A row planted before these rules existed (written here past the triggers).
    await sql(`SET session_replication_role = replica;
               ${insertRowStatement('product_units', unit(`${item.id}-planted`, A))}`);
    const sale = await actors.X.client.rpc(item.fn, {
      p_business_id: B,
      [item.idArg]: item.id,
      p_quantity: 2,
      p_sold_unit: 'bag',
      p_idempotency_key: `planted-${item.id}`,
    });
    expect(sale.error).toBeNull();
    const total = await sql(
      `SELECT "totalAmount" FROM ${item.saleTable} WHERE "idempotencyKey" = 'planted-${item.id}'`,
    );
    expect(total).toBe('100');
  });
});

describe('direct writes the screens never make', () => {
  it('keeps a viewer from changing a price', async () => {
    await actors.V.client.from('stock_items').update({ price: 1 }).eq('id', 'fn-stock');
    await actors.V.client.from('products').update({ sellingPrice: 1 }).eq('id', 'fn-product');
    expect(await sql(`SELECT price FROM stock_items WHERE id = 'fn-stock'`)).toBe('10');
    expect(await sql(`SELECT "sellingPrice" FROM products WHERE id = 'fn-product'`)).toBe('20');
  });

  it('keeps a cashier from inserting a sale or deleting a product', async () => {
    const sale = await actors.C.client.from('item_sales').insert({
      id: 'forged-sale',
      businessId: A,
      stockItemId: 'fn-stock',
      itemName: 'Cement',
      quantity: 1,
    });
    expect(sale.error?.code).toBe('42501');
    await actors.C.client.from('products').delete().eq('id', 'fn-product');
    expect(await sql(`SELECT count(*) FROM item_sales WHERE id = 'forged-sale'`)).toBe('0');
    expect(await sql(`SELECT count(*) FROM products WHERE id = 'fn-product'`)).toBe('1');
  });

  it('keeps the activity log as written: no edits, no entries in another user’s name', async () => {
    const edit = await actors.P.client
      .from('activity_logs')
      .update({ itemName: 'nothing happened' })
      .eq('id', 'activity_logs-read');
    expect(edit.error?.code).toBe('42501');
    const forged = await actors.C.client.from('activity_logs').insert({
      id: 'forged-entry',
      businessId: A,
      action: 'deleted',
      itemName: 'Cement',
      performedBy: 'The owner',
      performedByUid: actors.O.uid,
    });
    expect(forged.error?.code).toBe('42501');
    expect(await sql(`SELECT "itemName" FROM activity_logs WHERE id = 'activity_logs-read'`)).toBe(
      'Cement',
    );
    expect(await sql(`SELECT count(*) FROM activity_logs WHERE id = 'forged-entry'`)).toBe('0');
  });

  it('keeps a store manager from demoting the owner, deactivating a peer or deleting the store', async () => {
    await sql(`INSERT INTO users (uid, email, role, "businessId")
               VALUES ('peer-manager', 'peer@roles.korvani.test', 'store_manager', '${A}')`);
    const S = actors.S.client;
    await S.from('users').update({ role: 'cashier' }).eq('uid', actors.O.uid);
    await S.from('users').update({ status: 'inactive' }).eq('uid', 'peer-manager');
    await S.from('users').delete().eq('uid', 'peer-manager');
    const closed = await S.from('businesses')
      .update({ deletedAt: '2024-05-01T00:00:00.000Z' })
      .eq('id', A);
    expect(closed.error?.message).toBe(
      'Only a System Admin can delete a store or change its identity.',
    );
    const ownerClosing = await actors.O.client
      .from('businesses')
      .update({ deletedAt: '2024-05-01T00:00:00.000Z' })
      .eq('id', A);
    expect(ownerClosing.error?.code).toBe('42501');

    expect(await sql(`SELECT role FROM users WHERE uid = '${actors.O.uid}'`)).toBe(
      'business_owner',
    );
    expect(await sql(`SELECT status FROM users WHERE uid = 'peer-manager'`)).toBe('active');
    expect(
      await sql(`SELECT coalesce("deletedAt", 'open') FROM businesses WHERE id = '${A}'`),
    ).toBe('open');
  });

  it('keeps the staff route from letting a store manager edit a peer', async () => {
    const token = (await actors.S.client.auth.getSession()).data.session?.access_token;
    const answer = await fetch(`${server.url}/api/admin/update-user`, {
      method: 'PATCH',
      headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${token}` },
      body: JSON.stringify({ uid: 'peer-manager', status: 'inactive' }),
    });
    expect(answer.status).toBe(403);
    expect(await sql(`SELECT status FROM users WHERE uid = 'peer-manager'`)).toBe('active');
  });

  it('shows a deactivated member their own profile and nothing else', async () => {
    const own = await actors.D.client.from('users').select('uid, status');
    expect(own.data).toEqual([{ uid: actors.D.uid, status: 'inactive' }]);
    const branches = await actors.D.client.from('branches').select('id');
    expect(branches.data).toEqual([]);
  });
});

describe('a stock count’s way through its states', () => {
  it('lets any member start and submit it, only a reviewer decide it, and nobody reopen it', async () => {
    await sql(`INSERT INTO stock_count_sessions (id, "businessId", title, "createdBy")
                 VALUES ('walk', '${A}', 'Walk-through', 'u');
               INSERT INTO stock_count_items (id, "sessionId", "businessId", "inventoryKind",
                                              "inventoryItemId", "itemName")
                 VALUES ('walk-line', 'walk', '${A}', 'stock_item', 'fn-stock', 'Cement')`);
    const steps: [Letter, string, boolean][] = [
      ['C', 'approved', false],
      ['C', 'active', true],
      ['C', 'submitted', true],
      ['C', 'recheck', false],
      ['O', 'recheck', true],
      ['C', 'submitted', true],
      ['C', 'approved', false],
      ['S', 'approved', true],
      ['O', 'active', false],
      ['M', 'draft', false],
    ];
    const outcomes: string[] = [];
    for (const [letter, status] of steps) {
      const { error } = await actors[letter].client
        .from('stock_count_sessions')
        .update({ status })
        .eq('id', 'walk');
      const now = await sql(`SELECT status FROM stock_count_sessions WHERE id = 'walk'`);
      outcomes.push(`${letter} → ${status}: ${!error && now === status ? 'done' : 'refused'}`);
    }
    expect(outcomes).toEqual(
      steps.map(([letter, status, ok]) => `${letter} → ${status}: ${ok ? 'done' : 'refused'}`),
    );

    const line = await actors.C.client
      .from('stock_count_items')
      .update({ physicalQuantity: 3 })
      .eq('id', 'walk-line');
    expect(line.error?.message).toBe('This stock count is closed; its lines can no longer change.');
  });
});
