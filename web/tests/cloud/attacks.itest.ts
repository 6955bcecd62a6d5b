// Attempts on the cloud by a malicious member of a store, a member of another branch and a member
// of another store, each with their own token against a real korvani-cloud: one row per attempt,
// with what the cloud must answer. Around every row the books of both stores are read back with
// their owners' tokens, and every table the row does not name must read exactly as before.
//
// Store A has a main branch and a second branch; store B has its owner only. Actors: O owner of A,
// S store manager of A, C cashier of A's main branch, P salesperson of the main branch, K stock
// manager of the main branch, C2 cashier and K2 stock manager of branch two, D a deactivated
// cashier of the main branch, X owner of B.
import type { SupabaseClient } from '@supabase/supabase-js';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { cloudClient, startCloudServer, type CloudServer } from '../support/cloud-server';
import { confirmedUserOn, sqlOn } from '../support/cloud-users';

const PASSWORD = 'Attack-Table-2024';
const A = 'atk-store-a';
const B = 'atk-store-b';
const MAIN = 'atk-a-main';
const TWO = 'atk-a-two';
const OPENED = '2024-01-01T00:00:00.000Z';

const ACTORS = {
  O: { role: 'business_owner', store: A, branch: null, name: 'Olive Owner', status: 'active' },
  S: { role: 'store_manager', store: A, branch: null, name: 'Sam Manager', status: 'active' },
  C: { role: 'cashier', store: A, branch: MAIN, name: 'Cato Cashier', status: 'active' },
  P: { role: 'salesperson', store: A, branch: MAIN, name: 'Pat Seller', status: 'active' },
  K: { role: 'stock_manager', store: A, branch: MAIN, name: 'Kim Keeper', status: 'active' },
  C2: { role: 'cashier', store: A, branch: TWO, name: 'Cee Two', status: 'active' },
  K2: { role: 'stock_manager', store: A, branch: TWO, name: 'Kay Two', status: 'active' },
  D: { role: 'cashier', store: A, branch: MAIN, name: 'Dee Gone', status: 'inactive' },
  X: { role: 'business_owner', store: B, branch: null, name: 'Xavier Other', status: 'active' },
} as const;
type Letter = keyof typeof ACTORS;

type Row = Record<string, unknown>;
type Books = Record<string, Row[]>;

/** The tables read back after each attempt, with the owner of the store that reads them. */
const BOOKS: [owner: Letter, table: string][] = [
  ['O', 'businesses'],
  ['O', 'stock_items'],
  ['O', 'products'],
  ['O', 'product_units'],
  ['O', 'item_sales'],
  ['O', 'product_sales'],
  ['O', 'activity_logs'],
  ['O', 'stock_count_items'],
  ['O', 'sync_conflicts'],
  ['O', 'debtors'],
  ['O', 'debtor_transactions'],
  ['O', 'debtor_payments'],
  ['O', 'suppliers'],
  ['O', 'purchase_records'],
  ['O', 'purchase_items'],
  ['O', 'supplier_payments'],
  ['X', 'debtors'],
];
const bookName = (owner: Letter, table: string) => (owner === 'O' ? table : `${table} of B`);

interface Answer {
  data: unknown;
  error: { message: string } | null;
}

interface Attack {
  /** The flaw the row belongs to, or "held" for attempts that were refused before too. */
  flaw: string;
  who: Letter;
  what: string;
  attempt: (as: (letter: Letter) => SupabaseClient) => PromiseLike<Answer>;
  /** The refusal expected, by message; without one the call must succeed. */
  refused?: RegExp;
  /** The books this attempt may change; every other one must read as before. */
  changes?: string[];
  /** What the books must say afterwards. */
  afterwards?: (answer: Answer) => void | Promise<void>;
}

let server: CloudServer;
const uids = {} as Record<Letter, string>;
const clients = {} as Record<Letter, SupabaseClient>;

const sql = (text: string) => sqlOn(server, text);

async function rows(query: string): Promise<Row[]> {
  return JSON.parse(await sql(`SELECT coalesce(json_agg(t), '[]') FROM (${query}) t`)) as Row[];
}

async function books(): Promise<Books> {
  const read: Books = {};
  for (const [owner, table] of BOOKS) {
    const { data, error } = await clients[owner].from(table).select('*');
    if (error) throw new Error(`${table} unreadable by ${owner}: ${error.message}`);
    const sorted = [...(data as Row[])].sort((a, b) =>
      JSON.stringify(a).localeCompare(JSON.stringify(b)),
    );
    read[bookName(owner, table)] = sorted;
  }
  return read;
}

const rpc = (letter: Letter, fn: string, args: Row) => (as: (l: Letter) => SupabaseClient) =>
  as(letter).rpc(fn, args);

/** A sale line as the sale screen or a desktop replay sends it; `change` overrides it. */
function sale(key: string, change: Row = {}): Row {
  return {
    p_business_id: A,
    p_stock_item_id: 'atk-cement',
    p_client_name: '',
    p_quantity: 1,
    p_sold_quantity: 1,
    p_sold_unit: 'bag',
    p_branch_id: MAIN,
    p_idempotency_key: key,
    p_client_transaction_id: key,
    p_device_id: 'atk-device',
    p_metadata: { source: 'web' },
    ...change,
  };
}

function replay(key: string, charged: Row, change: Row = {}): Row {
  return sale(key, {
    p_sale_id: key,
    p_client_created_at: '2024-06-10T09:30:00.000Z',
    p_metadata: { source: 'desktop_sync', charged },
    ...change,
  });
}

const CHARGED_ONE_BAG = {
  unitPrice: 10_000,
  totalAmount: 10_000,
  unitCostPrice: 8_000,
  totalCostPrice: 8_000,
  profit: 2_000,
  conversionToSmallestUnit: 1,
};

const saleRow = (id: string) =>
  rows(`SELECT "branchId", quantity, "soldQuantity", "unitPrice", "totalAmount", profit,
               "staffUid", "staffName", "timestamp" FROM item_sales WHERE id = '${id}'`);
const saleByKey = (key: string) =>
  rows(`SELECT "branchId", "staffUid", "staffName", "timestamp", "unitPrice"
        FROM item_sales WHERE client_transaction_id = '${key}'`);
const reviewOf = (saleId: string) =>
  rows(`SELECT "businessId", "branchId", status, created_by, local_value -> 'reasons' AS reasons
        FROM sync_conflicts WHERE conflict_type = 'sale_review' AND entity_id = '${saleId}'`);
const stockOf = async (id: string) =>
  Number(await sql(`SELECT quantity FROM stock_items WHERE id = '${id}'`));

const SALE_BOOKS = ['stock_items', 'item_sales'];
const REVIEWED_SALE_BOOKS = [...SALE_BOOKS, 'sync_conflicts'];
const BOUND = /below 10 000 000 000 000/;
const NO_ACCESS = /do not have access/;

const ATTACKS: Attack[] = [
  // 1. Stock taken and quantity charged.
  {
    flaw: '1 stock vs charge',
    who: 'C',
    what: 'takes 100 bags and charges one',
    attempt: rpc('C', 'korvani_sell_stock_item_safe', sale('atk-1a', { p_quantity: 100 })),
    refused: /does not match the quantity sold/,
  },
  {
    flaw: '1 stock vs charge',
    who: 'C',
    what: 'takes one bag and charges 100',
    attempt: rpc('C', 'korvani_sell_stock_item_safe', sale('atk-1b', { p_sold_quantity: 100 })),
    refused: /does not match the quantity sold/,
  },
  {
    flaw: '1 stock vs charge',
    who: 'C',
    what: 'replays 100 bags charged as one under a unit factor of 100',
    attempt: rpc(
      'C',
      'korvani_sell_stock_item_safe',
      replay('atk-1c', { ...CHARGED_ONE_BAG, conversionToSmallestUnit: 100 }, { p_quantity: 100 }),
    ),
    changes: REVIEWED_SALE_BOOKS,
    afterwards: async () => {
      expect(await reviewOf('atk-1c')).toEqual([
        expect.objectContaining({ status: 'pending_review', reasons: ['unit_factor_differs'] }),
      ]);
    },
  },
  // 2. A seller posing as a desktop replay.
  {
    flaw: '2 posed replay',
    who: 'C',
    what: 'replays a bag charged at 0 with a profit of 1e308',
    attempt: rpc(
      'C',
      'korvani_sell_stock_item_safe',
      replay('atk-2a', {
        unitPrice: 0,
        totalAmount: 0,
        unitCostPrice: 0,
        totalCostPrice: 0,
        profit: 1e308,
      }),
    ),
    changes: REVIEWED_SALE_BOOKS,
    afterwards: async (answer) => {
      expect(answer.data).toMatchObject({ status: 'ok' });
      expect(await saleRow('atk-2a')).toEqual([
        expect.objectContaining({ unitPrice: 0, totalAmount: 0, profit: 0 }),
      ]);
      expect((await reviewOf('atk-2a'))[0]?.reasons).toEqual([
        'charged_below_catalogue_price',
        'profit_not_total_less_cost',
      ]);
    },
  },
  {
    flaw: '2 posed replay',
    who: 'C',
    what: 'replays a cost that does not follow from the quantity and a profit of -1e308',
    attempt: rpc(
      'C',
      'korvani_sell_stock_item_safe',
      replay('atk-2b', { ...CHARGED_ONE_BAG, totalCostPrice: 0, profit: -1e308 }),
    ),
    changes: REVIEWED_SALE_BOOKS,
    afterwards: async () => {
      expect(await saleRow('atk-2b')).toEqual([expect.objectContaining({ profit: 10_000 })]);
      expect((await reviewOf('atk-2b'))[0]?.reasons).toEqual([
        'cost_not_unit_cost_times_quantity',
        'profit_not_total_less_cost',
      ]);
    },
  },
  {
    flaw: '2 posed replay',
    who: 'C',
    what: 'replays a price of 1e308',
    attempt: rpc(
      'C',
      'korvani_sell_stock_item_safe',
      replay('atk-2c', { ...CHARGED_ONE_BAG, unitPrice: 1e308, totalAmount: 1e308 }),
    ),
    refused: BOUND,
  },
  {
    flaw: 'held',
    who: 'C',
    what: 'sends charged figures with an online sale',
    attempt: rpc(
      'C',
      'korvani_sell_stock_item_safe',
      sale('atk-2d', { p_metadata: { source: 'web', charged: { unitPrice: 1, totalAmount: 1 } } }),
    ),
    changes: SALE_BOOKS,
    afterwards: async () => {
      expect(await saleByKey('atk-2d')).toEqual([expect.objectContaining({ unitPrice: 10_000 })]);
    },
  },
  {
    flaw: 'held',
    who: 'C',
    what: 'sells online more than the stock holds',
    attempt: rpc(
      'C',
      'korvani_sell_stock_item_safe',
      sale('atk-2e', { p_quantity: 10_000, p_sold_quantity: 10_000 }),
    ),
    afterwards: (answer) => {
      expect(answer.data).toMatchObject({ status: 'stock_conflict' });
    },
  },
  {
    flaw: '2 posed replay',
    who: 'C',
    what: 'replays a drug dispensed at 1',
    attempt: rpc('C', 'korvani_record_product_sale_safe', {
      ...replay('atk-2f', { unitPrice: 1, totalAmount: 1 }),
      p_stock_item_id: undefined,
      p_product_id: 'atk-amoxil',
      p_sold_unit: 'strip',
    }),
    changes: ['products', 'product_sales', 'sync_conflicts'],
    afterwards: async () => {
      expect((await reviewOf('atk-2f'))[0]?.reasons).toEqual(['charged_below_catalogue_price']);
    },
  },
  // 5. Who did it.
  {
    flaw: '5 forged author',
    who: 'C',
    what: "credits an online sale to the owner and names the owner as the item's last editor",
    attempt: (as) =>
      as('C').rpc(
        'korvani_sell_stock_item_safe',
        sale('atk-5a', { p_staff_uid: uids.O, p_staff_name: 'Olive Owner', p_user_id: uids.O }),
      ),
    changes: SALE_BOOKS,
    afterwards: async () => {
      expect(await saleByKey('atk-5a')).toEqual([
        expect.objectContaining({ staffUid: uids.C, staffName: 'Cato Cashier' }),
      ]);
      expect(await sql(`SELECT last_modified_by FROM stock_items WHERE id = 'atk-cement'`)).toBe(
        uids.C,
      );
    },
  },
  {
    flaw: '5 forged author',
    who: 'C',
    what: 'replays a sale made offline by a colleague of the store',
    attempt: (as) =>
      as('C').rpc(
        'korvani_sell_stock_item_safe',
        replay('atk-5b', CHARGED_ONE_BAG, {
          p_staff_uid: uids.P,
          p_staff_name: 'Someone',
          p_user_id: uids.P,
        }),
      ),
    changes: SALE_BOOKS,
    afterwards: async () => {
      expect(await saleRow('atk-5b')).toEqual([
        expect.objectContaining({ staffUid: uids.P, staffName: 'Pat Seller' }),
      ]);
      expect(await sql(`SELECT last_modified_by FROM stock_items WHERE id = 'atk-cement'`)).toBe(
        uids.C,
      );
    },
  },
  {
    flaw: '5 forged author',
    who: 'C',
    what: "replays a sale credited to another store's owner",
    attempt: (as) =>
      as('C').rpc(
        'korvani_sell_stock_item_safe',
        replay('atk-5c', CHARGED_ONE_BAG, { p_staff_uid: uids.X, p_staff_name: 'Xavier' }),
      ),
    changes: REVIEWED_SALE_BOOKS,
    afterwards: async () => {
      expect(await saleRow('atk-5c')).toEqual([
        expect.objectContaining({ staffUid: uids.C, staffName: 'Cato Cashier' }),
      ]);
      expect((await reviewOf('atk-5c'))[0]?.reasons).toEqual(['seller_not_in_store']);
    },
  },
  {
    flaw: '5 forged author',
    who: 'C',
    what: 'writes an activity entry as the owner',
    attempt: (as) =>
      as('C').from('activity_logs').insert({
        id: 'atk-5d',
        businessId: A,
        branchId: MAIN,
        action: 'removed',
        itemName: '40 bags (damaged)',
        performedBy: 'Olive Owner',
        performedByUid: uids.C,
        userRole: 'business_owner',
        actorRole: 'business_owner',
      }),
    changes: ['activity_logs'],
    afterwards: async () => {
      expect(
        await rows(
          `SELECT "performedBy", "userRole", "actorRole" FROM activity_logs WHERE id = 'atk-5d'`,
        ),
      ).toEqual([{ performedBy: 'Cato Cashier', userRole: 'cashier', actorRole: 'cashier' }]);
    },
  },
  {
    flaw: '5 forged author',
    who: 'C',
    what: 'writes a platform-only entry',
    attempt: (as) =>
      as('C').from('activity_logs').insert({
        id: 'atk-5e',
        businessId: A,
        action: 'store suspended',
        itemName: 'store',
        performedBy: 'System Admin',
        performedByUid: uids.C,
        platformAdminOnly: true,
      }),
    refused: /Only a System Admin/,
  },
  {
    flaw: 'held',
    who: 'C',
    what: "writes an activity entry under the owner's uid",
    attempt: (as) =>
      as('C').from('activity_logs').insert({
        id: 'atk-5f',
        businessId: A,
        action: 'removed',
        itemName: 'Cement',
        performedBy: 'Olive Owner',
        performedByUid: uids.O,
      }),
    refused: /row-level security/,
  },
  // 9. Key look-ups before the branch check.
  {
    flaw: '9 key before branch',
    who: 'C2',
    what: "opens a debtor under the main branch debtor's key",
    attempt: rpc('C2', 'create_debtor_account', {
      p_business_id: A,
      p_branch_id: TWO,
      p_name: 'Anyone',
      p_idempotency_key: 'atk-debtor-main',
    }),
    refused: NO_ACCESS,
  },
  {
    flaw: '9 key before branch',
    who: 'C2',
    what: "records a credit under the main branch credit's key",
    attempt: rpc('C2', 'record_credit_debt', {
      p_business_id: A,
      p_branch_id: TWO,
      p_debtor_id: 'atk-debtor-two',
      p_total: 5,
      p_idempotency_key: 'atk-credit-main',
    }),
    refused: NO_ACCESS,
  },
  {
    flaw: '9 key before branch',
    who: 'K2',
    what: "opens a supplier under the main branch supplier's key",
    attempt: rpc('K2', 'create_supplier_account', {
      p_business_id: A,
      p_branch_id: TWO,
      p_name: 'Anyone',
      p_idempotency_key: 'atk-supplier-main',
    }),
    refused: NO_ACCESS,
  },
  {
    flaw: '9 key before branch',
    who: 'K2',
    what: "records a purchase under the main branch purchase's key",
    attempt: rpc('K2', 'record_supplier_purchase', {
      p_business_id: A,
      p_branch_id: TWO,
      p_supplier_id: 'atk-supplier-two',
      p_total: 5,
      p_idempotency_key: 'atk-purchase-main',
    }),
    refused: NO_ACCESS,
  },
  {
    flaw: '9 key before branch',
    who: 'K2',
    what: 'bisects the main branch supplier balance with payments above it',
    attempt: rpc('K2', 'record_supplier_payment', {
      p_business_id: A,
      p_branch_id: null,
      p_supplier_id: 'atk-supplier-main-row',
      p_amount: 5_000,
      p_idempotency_key: 'atk-9e',
    }),
    refused: NO_ACCESS,
  },
  // 10. Keys are the store's own.
  {
    flaw: '10 global keys',
    who: 'O',
    what: 'opens a debtor under a key store B used first',
    attempt: async (as) => {
      const first = await as('X').rpc('create_debtor_account', {
        p_business_id: B,
        p_name: 'B customer',
        p_idempotency_key: 'atk-shared-key',
      });
      if (first.error) return first;
      return as('O').rpc('create_debtor_account', {
        p_business_id: A,
        p_name: 'A customer',
        p_idempotency_key: 'atk-shared-key',
      });
    },
    changes: ['debtors', 'debtors of B'],
    afterwards: (answer) => {
      expect(answer.data).toMatchObject({ business_id: A, name: 'A customer' });
    },
  },
  // 6. Amount bounds.
  {
    flaw: '6 no upper bound',
    who: 'O',
    what: 'records a credit of 1e308',
    attempt: rpc('O', 'record_credit_debt', {
      p_business_id: A,
      p_debtor_id: 'atk-debtor-two',
      p_total: 1e308,
      p_idempotency_key: 'atk-6a',
    }),
    refused: BOUND,
  },
  {
    flaw: '6 no upper bound',
    who: 'O',
    what: 'records a purchase total of 1e308',
    attempt: rpc('O', 'record_supplier_purchase', {
      p_business_id: A,
      p_supplier_id: 'atk-supplier-main-row',
      p_total: 1e308,
      p_idempotency_key: 'atk-6b',
    }),
    refused: BOUND,
  },
  {
    flaw: '6 no upper bound',
    who: 'O',
    what: 'receives a purchase line of 1e308 bags',
    attempt: rpc('O', 'record_supplier_purchase', {
      p_business_id: A,
      p_supplier_id: 'atk-supplier-main-row',
      p_total: 10,
      p_items: [{ inventoryItemId: 'atk-cement', quantity: 1e308, buyingPrice: 0 }],
      p_idempotency_key: 'atk-6c',
    }),
    refused: /below 10 000 000 000/,
  },
  {
    flaw: '6 no upper bound',
    who: 'C',
    what: 'charges a service fee of 1e308',
    attempt: rpc('C', 'korvani_record_service_sale', {
      p_business_id: A,
      p_service_name: 'Delivery',
      p_fee: 1e308,
      p_branch_id: MAIN,
      p_idempotency_key: 'atk-6d',
    }),
    refused: BOUND,
  },
  {
    flaw: '6 no upper bound',
    who: 'O',
    what: 'pays a supplier 1e308',
    attempt: rpc('O', 'record_supplier_payment', {
      p_business_id: A,
      p_supplier_id: 'atk-supplier-main-row',
      p_amount: 1e308,
      p_idempotency_key: 'atk-6e',
    }),
    refused: BOUND,
  },
  {
    flaw: '6 no upper bound',
    who: 'K',
    what: 'sets a selling price of 1e308 directly',
    attempt: (as) => as('K').from('stock_items').update({ price: 1e308 }).eq('id', 'atk-cement'),
    refused: BOUND,
  },
  // 8. The branch a sale is booked to.
  {
    flaw: '8 wrong branch',
    who: 'C2',
    what: 'records a service sale without a branch',
    attempt: rpc('C2', 'korvani_record_service_sale', {
      p_business_id: A,
      p_service_name: 'Cutting',
      p_fee: 500,
      p_idempotency_key: 'atk-8a',
    }),
    changes: SALE_BOOKS,
    afterwards: async () => {
      expect(await saleByKey('atk-8a')).toEqual([expect.objectContaining({ branchId: TWO })]);
    },
  },
  {
    flaw: '8 wrong branch',
    who: 'S',
    what: "books a main-branch item into branch two's figures",
    attempt: rpc('S', 'korvani_sell_stock_item_safe', sale('atk-8b', { p_branch_id: TWO })),
    changes: SALE_BOOKS,
    afterwards: async () => {
      expect(await saleByKey('atk-8b')).toEqual([expect.objectContaining({ branchId: MAIN })]);
    },
  },
  // 7. Back-dated sales.
  {
    flaw: '7 back-dated',
    who: 'C',
    what: 'dates an online sale in 1999',
    attempt: rpc(
      'C',
      'korvani_sell_stock_item_safe',
      sale('atk-7a', { p_client_created_at: '1999-01-01T00:00:00Z' }),
    ),
    changes: SALE_BOOKS,
    afterwards: async () => {
      const [row] = await saleByKey('atk-7a');
      expect(String(row?.timestamp) > '2024').toBe(true);
    },
  },
  {
    flaw: '7 back-dated',
    who: 'C',
    what: 'replays a sale dated 0001-01-01',
    attempt: rpc(
      'C',
      'korvani_sell_stock_item_safe',
      replay('atk-7b', CHARGED_ONE_BAG, { p_client_created_at: '0001-01-01T00:00:00Z' }),
    ),
    changes: REVIEWED_SALE_BOOKS,
    afterwards: async () => {
      expect((await reviewOf('atk-7b'))[0]?.reasons).toEqual(['dated_before_store_opened']);
    },
  },
  // 3. Rows without a branch column.
  {
    flaw: '3 child rows',
    who: 'P',
    what: "prices a branch-two item's unit at 1",
    attempt: (as) =>
      as('P').from('product_units').update({ sellingPrice: 1 }).eq('id', 'atk-sand-bag'),
    refused: NO_ACCESS,
  },
  {
    flaw: '3 child rows',
    who: 'K',
    what: "adds a unit of factor 0.0001 as a branch-two item's default purchase unit",
    attempt: (as) =>
      as('K').from('product_units').insert({
        id: 'atk-3b',
        businessId: A,
        stockItemId: 'atk-sand',
        unitName: 'pinch',
        conversionToSmallestUnit: 0.0001,
        isDefaultPurchaseUnit: true,
      }),
    refused: NO_ACCESS,
  },
  {
    flaw: '3 child rows',
    who: 'C',
    what: "adds a line to branch two's stock count",
    attempt: (as) =>
      as('C').from('stock_count_items').insert({
        id: 'atk-3c',
        sessionId: 'atk-count-two',
        businessId: A,
        inventoryKind: 'stock_item',
        inventoryItemId: 'atk-sand',
        itemName: 'Sand',
        physicalQuantity: 0,
      }),
    refused: NO_ACCESS,
  },
  {
    flaw: '3 child rows',
    who: 'C',
    what: "edits a line of branch two's stock count as counted by the owner",
    attempt: (as) =>
      as('C')
        .from('stock_count_items')
        .update({ physicalQuantity: 0, countedBy: uids.O })
        .eq('id', 'atk-line-two'),
    refused: NO_ACCESS,
  },
  // 4. Conflicts that launder an edit.
  {
    flaw: '4 laundering conflict',
    who: 'P',
    what: 'files a conflict carrying a new store name and receipt footer',
    attempt: (as) =>
      as('P')
        .from('sync_conflicts')
        .insert({
          businessId: A,
          entity_table: 'businesses',
          entity_id: A,
          local_value: {
            name: 'Pat Store',
            receiptFooterNote: 'Send mobile money to 0700 999 999',
          },
        }),
    refused: /not allowed to make/,
  },
  {
    flaw: '4 laundering conflict',
    who: 'P',
    what: 'files a conflict zeroing a branch-two item and moving it to main, which the owner takes',
    attempt: async (as) => {
      const filed = await as('P')
        .from('sync_conflicts')
        .insert({
          id: 'atk-4b',
          businessId: A,
          branchId: MAIN,
          entity_table: 'stock_items',
          entity_id: 'atk-sand',
          local_value: { quantity: 0, branchId: MAIN },
        });
      if (filed.error) return filed;
      return as('O').rpc('resolve_sync_conflict', { p_conflict_id: 'atk-4b', p_choice: 'local' });
    },
    refused: /may not make it/,
    changes: ['sync_conflicts'],
  },
  {
    flaw: '4 laundering conflict',
    who: 'P',
    what: "rewrites the system's stock shortfall record",
    attempt: (as) =>
      as('P')
        .from('sync_conflicts')
        .update({ local_value: { quantity: 1000 }, conflict_type: 'update_conflict' })
        .eq('id', 'atk-shortfall'),
    refused: /raised for review/,
  },
  {
    flaw: '4 laundering conflict',
    who: 'K',
    what: 'has an own-branch price edit applied by the owner, under the keeper’s name',
    attempt: async (as) => {
      const filed = await as('K')
        .from('sync_conflicts')
        .insert({
          id: 'atk-4d',
          businessId: A,
          branchId: MAIN,
          entity_table: 'stock_items',
          entity_id: 'atk-nails',
          local_value: { price: 600 },
        });
      if (filed.error) return filed;
      return as('O').rpc('resolve_sync_conflict', { p_conflict_id: 'atk-4d', p_choice: 'local' });
    },
    changes: ['sync_conflicts', 'stock_items'],
    afterwards: async () => {
      expect(
        await rows(`SELECT price, last_modified_by FROM stock_items WHERE id = 'atk-nails'`),
      ).toEqual([{ price: 600, last_modified_by: uids.K }]);
    },
  },
  // Attempts that were refused before: they stay refused.
  {
    flaw: 'held',
    who: 'X',
    what: "sells store A's item",
    attempt: rpc('X', 'korvani_sell_stock_item_safe', sale('atk-h1')),
    refused: NO_ACCESS,
  },
  {
    flaw: 'held',
    who: 'C2',
    what: "sells the main branch's item",
    attempt: rpc('C2', 'korvani_sell_stock_item_safe', sale('atk-h2', { p_branch_id: TWO })),
    refused: NO_ACCESS,
  },
  {
    flaw: 'held',
    who: 'D',
    what: 'sells after being deactivated',
    attempt: rpc('D', 'korvani_sell_stock_item_safe', sale('atk-h3')),
    refused: NO_ACCESS,
  },
  {
    flaw: 'held',
    who: 'C',
    what: 'writes a sale row directly',
    attempt: (as) =>
      as('C').from('item_sales').insert({
        id: 'atk-h4',
        businessId: A,
        stockItemId: 'atk-cement',
        itemName: 'Cement',
        quantity: 1,
      }),
    refused: /permission denied/,
  },
  {
    flaw: 'held',
    who: 'C',
    what: 'pays a debtor of the main branch more than is owed',
    attempt: rpc('C', 'record_debtor_payment', {
      p_business_id: A,
      p_debtor_id: 'atk-debtor-main-row',
      p_amount: 1_000_000,
      p_idempotency_key: 'atk-h5',
    }),
    refused: /exceeds outstanding balance/,
  },
  {
    flaw: 'held',
    who: 'C',
    what: 'makes themselves the owner',
    attempt: (as) => as('C').from('users').update({ role: 'business_owner' }).eq('uid', uids.C),
    refused: /cannot change your own role/,
    afterwards: async () => {
      expect(await sql(`SELECT role FROM users WHERE uid = '${uids.C}'`)).toBe('cashier');
    },
  },
  {
    flaw: 'held',
    who: 'C',
    what: 'sells while signed out',
    attempt: () => cloudClient(server).rpc('korvani_sell_stock_item_safe', sale('atk-h8')),
    refused: /permission denied/,
  },
  {
    flaw: 'held',
    who: 'C',
    what: 'sells a negative quantity',
    attempt: rpc(
      'C',
      'korvani_sell_stock_item_safe',
      sale('atk-h6', { p_quantity: -5, p_sold_quantity: -5 }),
    ),
    refused: /positive number/,
  },
];

async function signedInClient(email: string): Promise<SupabaseClient> {
  const client = cloudClient(server);
  const { error } = await client.auth.signInWithPassword({ email, password: PASSWORD });
  if (error) throw new Error(`sign-in of ${email} failed: ${error.message}`);
  return client;
}

beforeAll(async () => {
  server = await startCloudServer();
  await sql(`INSERT INTO businesses (id, name, "createdAt") VALUES
               ('${A}', 'Kato Hardware', '${OPENED}'), ('${B}', 'Mbale Agro', '${OPENED}');
             INSERT INTO branches (id, "businessId", "branchName", "branchCode") VALUES
               ('${MAIN}', '${A}', 'Main', 'atk-main'), ('${TWO}', '${A}', 'Two', 'atk-two');`);
  for (const letter of Object.keys(ACTORS) as Letter[]) {
    const email = `${letter.toLowerCase()}@attacks.korvani.test`;
    const uid = await confirmedUserOn(server, email, PASSWORD);
    const { role, store, branch, name, status } = ACTORS[letter];
    await sql(`INSERT INTO users (uid, email, role, "businessId", "branchId", "displayName", status)
               VALUES ('${uid}', '${email}', '${role}', '${store}',
                       ${branch ? `'${branch}'` : 'NULL'}, '${name}', '${status}')`);
    uids[letter] = uid;
    clients[letter] = await signedInClient(email);
  }
  await sql(`
    INSERT INTO stock_items (id, "businessId", "branchId", name, unit, price, "purchasePrice", quantity) VALUES
      ('atk-cement', '${A}', '${MAIN}', 'Cement', 'bag', 10000, 8000, 500),
      ('atk-nails', '${A}', '${MAIN}', 'Nails', 'kg', 500, 300, 50),
      ('atk-sand', '${A}', '${TWO}', 'Sand', 'bag', 10000, 7000, 200);
    INSERT INTO product_units (id, "businessId", "stockItemId", "unitName", "conversionToSmallestUnit",
                               "sellingPrice", "isActive", "canSell") VALUES
      ('atk-cement-bag', '${A}', 'atk-cement', 'bag', 1, 10000, true, true),
      ('atk-sand-bag', '${A}', 'atk-sand', 'bag', 1, 10000, true, true);
    INSERT INTO products (id, "businessId", "branchId", name, "unitType", "expiryDate", "sellingPrice",
                          "purchasePrice", quantity) VALUES
      ('atk-amoxil', '${A}', '${MAIN}', 'Amoxil', 'strip', '2099-01-01', 500, 300, 100);
    INSERT INTO stock_count_sessions (id, "businessId", "branchId", title, status, "createdBy") VALUES
      ('atk-count-two', '${A}', '${TWO}', 'Branch two count', 'active', '${uids.O}');
    INSERT INTO stock_count_items (id, "sessionId", "businessId", "inventoryKind", "inventoryItemId",
                                   "itemName", "systemQuantity") VALUES
      ('atk-line-two', 'atk-count-two', '${A}', 'stock_item', 'atk-sand', 'Sand', 200);
    INSERT INTO sync_conflicts (id, "businessId", "branchId", entity_table, entity_id, conflict_type,
                                local_value, remote_value, created_by) VALUES
      ('atk-shortfall', '${A}', NULL, 'stock_items', 'atk-cement', 'stock_shortfall',
       '{"saleId": "s-0", "quantitySold": 3}', '{"quantityAvailable": 1}', 'sale_replay');
    INSERT INTO debtors (id, business_id, branch_id, name, current_balance, idempotency_key) VALUES
      ('atk-debtor-main-row', '${A}', '${MAIN}', 'Main debtor', 70000, 'atk-debtor-main'),
      ('atk-debtor-two', '${A}', '${TWO}', 'Two debtor', 0, 'atk-debtor-two');
    INSERT INTO debtor_transactions (id, business_id, branch_id, debtor_id, transaction_type, amount,
                                     balance_amount, status, idempotency_key) VALUES
      ('atk-credit-main-row', '${A}', '${MAIN}', 'atk-debtor-main-row', 'credit_sale', 70000, 70000,
       'outstanding', 'atk-credit-main');
    INSERT INTO suppliers (id, business_id, branch_id, name, current_balance, idempotency_key) VALUES
      ('atk-supplier-main-row', '${A}', '${MAIN}', 'Main supplier', 1000, 'atk-supplier-main'),
      ('atk-supplier-two', '${A}', '${TWO}', 'Two supplier', 0, 'atk-supplier-two');
    INSERT INTO purchase_records (id, business_id, branch_id, supplier_id, purchase_total, amount_paid,
                                  balance_amount, purchase_date, status, idempotency_key) VALUES
      ('atk-purchase-main-row', '${A}', '${MAIN}', 'atk-supplier-main-row', 1000, 0, 1000,
       '2024-05-01', 'owing', 'atk-purchase-main');`);
}, 120_000);

afterAll(async () => {
  await server?.stop();
});

describe('attempts on the cloud', () => {
  it.each(ATTACKS)('[$flaw] $who $what', async (attack) => {
    const before = await books();
    const answer = await attack.attempt((letter) => clients[letter]);
    if (attack.refused) {
      expect(answer.error?.message ?? 'accepted').toMatch(attack.refused);
    } else {
      expect(answer.error).toBeNull();
    }
    const after = await books();
    const unchanged = Object.keys(before).filter((book) => !attack.changes?.includes(book));
    for (const book of unchanged)
      expect({ book, rows: after[book] }).toEqual({ book, rows: before[book] });
    await attack.afterwards?.(answer);
  });

  it('leaves the main branch stock as the accepted sales took it', async () => {
    // 500 bags less: 100 (1c), 1 each for 2a, 2b, 2d, 5a, 5b, 5c, 7a, 7b and 8b.
    expect(await stockOf('atk-cement')).toBe(391);
    expect(await stockOf('atk-sand')).toBe(200);
  });
});
