// The cart function takes no caller's word for what the cloud can know: each row is one call
// with a member's own token against a real korvani-cloud, and what the books say afterwards.
// Store A has a main branch and a second one; store B has its owner only.
import type { SupabaseClient } from '@supabase/supabase-js';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { cloudClient, startCloudServer, type CloudServer } from '../support/cloud-server';
import { confirmedUserOn, sqlOn } from '../support/cloud-users';

const PASSWORD = 'Cart-Trust-2024';
const A = 'cart-store-a';
const B = 'cart-store-b';
const MAIN = 'cart-a-main';
const TWO = 'cart-a-two';
const ITEM = 'cart-nails';

const ACTORS = {
  owner: { role: 'business_owner', store: A, branch: null, name: 'Olive Owner' },
  cashier: { role: 'cashier', store: A, branch: MAIN, name: 'Cato Cashier' },
  cashierTwo: { role: 'cashier', store: A, branch: TWO, name: 'Cee Two' },
  viewer: { role: 'viewer', store: A, branch: null, name: 'Vic Viewer' },
  other: { role: 'business_owner', store: B, branch: null, name: 'Xavier Other' },
} as const;
type Actor = keyof typeof ACTORS;

type Row = Record<string, unknown>;

let server: CloudServer;
const uids = {} as Record<Actor, string>;
const clients = {} as Record<Actor, SupabaseClient>;
let calls = 0;

async function rows(query: string): Promise<Row[]> {
  const text = await sqlOn(server, `SELECT coalesce(json_agg(t), '[]') FROM (${query}) t`);
  return JSON.parse(text) as Row[];
}

/** Five pieces of nails at 1 000 in the main branch. */
const LINE = {
  mode: 'item',
  itemId: ITEM,
  name: 'Nails',
  quantity: 5,
  soldQuantity: 5,
  soldUnit: 'Piece',
  unitPrice: 1000,
  description: 'Sold 5 Piece of Nails.',
};

const REPLAY = { source: 'desktop_sync' };

function cartCall(fields: Row = {}, line: Row = {}): Row {
  calls += 1;
  return {
    p_business_id: A,
    p_sale_key: `trust_${String(calls)}`,
    p_lines: [{ ...LINE, ...line }],
    p_payment: { paid: 5000 },
    p_customer: { name: 'Walk-in', phone: '' },
    p_branch_id: MAIN,
    p_staff_name: 'Cato Cashier',
    p_staff_uid: null,
    p_device_id: 'desk-1',
    p_client_created_at: new Date().toISOString(),
    p_metadata: {},
    ...fields,
  };
}

beforeAll(async () => {
  server = await startCloudServer();
  for (const actor of Object.keys(ACTORS) as Actor[]) {
    uids[actor] = await confirmedUserOn(server, `${actor}@cart.example`, PASSWORD);
  }
  const users = (Object.keys(ACTORS) as Actor[]).map((actor) => {
    const { role, store, branch, name } = ACTORS[actor];
    const branchSql = branch === null ? 'NULL' : `'${branch}'`;
    return `('${uids[actor]}', '${actor}@cart.example', '${name}', '${role}', '${store}', ${branchSql})`;
  });
  await sqlOn(
    server,
    `INSERT INTO businesses (id, name, "createdAt") VALUES
       ('${A}', 'Store A', '2024-01-01T00:00:00.000Z'), ('${B}', 'Store B', '2024-01-01T00:00:00.000Z');
     INSERT INTO branches (id, "businessId", "branchName", "branchCode") VALUES
       ('${MAIN}', '${A}', 'Counter', 'counter'), ('${TWO}', '${A}', 'Two', 'two');
     INSERT INTO users (uid, email, "displayName", role, "businessId", "branchId") VALUES
       ${users.join(',\n')}`,
  );
  for (const actor of Object.keys(ACTORS) as Actor[]) {
    const client = cloudClient(server);
    const { error } = await client.auth.signInWithPassword({
      email: `${actor}@cart.example`,
      password: PASSWORD,
    });
    if (error) throw new Error(`sign-in of ${actor} failed: ${error.message}`);
    clients[actor] = client;
  }
});

afterAll(async () => {
  await server?.stop();
});

beforeEach(async () => {
  await sqlOn(
    server,
    `DELETE FROM activity_logs; DELETE FROM item_sales; DELETE FROM sync_conflicts;
     DELETE FROM debtor_transactions; DELETE FROM debtors; DELETE FROM stock_items;
     INSERT INTO stock_items (id, "businessId", "branchId", name, category, price, "purchasePrice",
                              quantity, unit)
       VALUES ('${ITEM}', '${A}', '${MAIN}', 'Nails', 'hardware', 1000, 800, 20, 'Piece')`,
  );
});

interface Attempt {
  what: string;
  who: Actor;
  call: Row;
  /** The refusal expected; without one the cart is recorded. */
  refused?: RegExp;
  /** The review reasons the owners must see, for a recorded replay. */
  review?: string[];
  /** What the recorded sale row must hold. */
  sale?: Row;
}

const ATTEMPTS: Attempt[] = [
  {
    what: 'an online cart names a colleague as the seller',
    who: 'cashier',
    call: cartCall({ p_staff_uid: 'owner', p_staff_name: 'Olive Owner' }),
    sale: { staffName: 'Cato Cashier', unitPrice: 1000, totalAmount: 5000 },
  },
  {
    what: 'an online cart sends its own price of nothing',
    who: 'cashier',
    call: cartCall({}, { unitPrice: 0, charged: { unitPrice: 0, totalAmount: 0 } }),
    refused: /The price of Nails is now 1000/,
  },
  {
    what: 'an online cart takes 5 pieces and charges for 1',
    who: 'cashier',
    call: cartCall({}, { soldQuantity: 1 }),
    refused: /Nails: The stock taken \(5\) does not match the quantity sold/,
  },
  {
    what: 'a replay charges nothing',
    who: 'cashier',
    call: cartCall(
      { p_metadata: REPLAY },
      { charged: { unitPrice: 0, totalAmount: 0, unitCostPrice: 800, totalCostPrice: 4000 } },
    ),
    review: ['charged_below_catalogue_price'],
    sale: { unitPrice: 0, totalAmount: 0 },
  },
  {
    what: 'a replay names a stranger as the seller',
    who: 'cashier',
    call: cartCall({ p_metadata: REPLAY, p_staff_uid: 'other', p_staff_name: 'Xavier Other' }),
    review: ['seller_not_in_store'],
    sale: { staffName: 'Cato Cashier' },
  },
  {
    what: 'a replay is dated before the store opened',
    who: 'cashier',
    call: cartCall({ p_metadata: REPLAY, p_client_created_at: '1999-06-01T10:00:00.000Z' }),
    review: ['dated_before_store_opened'],
  },
  {
    what: "another branch's cashier sells the main branch's nails",
    who: 'cashierTwo',
    call: cartCall({ p_branch_id: TWO }),
    refused: /access/i,
  },
  {
    what: 'a viewer records a sale',
    who: 'viewer',
    call: cartCall({ p_branch_id: null }),
    refused: /not allowed|access/i,
  },
  {
    what: "another store's owner sells store A's nails",
    who: 'other',
    call: cartCall({ p_branch_id: null }),
    refused: /access/i,
  },
  {
    what: 'a cart pays a total beyond any sum of money',
    who: 'cashier',
    call: cartCall({ p_payment: { paid: 1e308 } }),
    refused: /Amount paid/,
  },
];

function withUids(call: Row): Row {
  const uid = call.p_staff_uid;
  return typeof uid === 'string' && uid in uids
    ? { ...call, p_staff_uid: uids[uid as Actor] }
    : call;
}

describe('the cart function against a caller who lies', () => {
  it.each(ATTEMPTS)('$what ($who)', async ({ who, call, refused, review, sale }) => {
    const stockBefore = await rows(`SELECT quantity FROM stock_items WHERE id = '${ITEM}'`);
    const answer: { data: unknown; error: { message: string } | null } = await clients[who].rpc(
      'korvani_record_cart_sale',
      withUids(call),
    );
    const { data, error } = answer;
    const sales = await rows(`SELECT * FROM item_sales WHERE "businessId" = '${A}'`);
    const stock = await rows(`SELECT quantity FROM stock_items WHERE id = '${ITEM}'`);
    if (refused) {
      expect(error?.message).toMatch(refused);
      expect(sales).toEqual([]);
      expect(stock).toEqual(stockBefore);
      expect(await rows('SELECT id FROM activity_logs')).toEqual([]);
      return;
    }
    expect(error).toBeNull();
    expect(sales).toHaveLength(1);
    expect(stock).toEqual([{ quantity: 15 }]);
    if (sale) expect(sales[0]).toMatchObject(sale);
    // The seller is always a member of the store, named from their profile.
    expect(sales[0]?.staffUid).toBe(uids.cashier);
    const reviews = await rows(
      `SELECT local_value -> 'reasons' AS reasons FROM sync_conflicts
        WHERE conflict_type = 'sale_review' AND "businessId" = '${A}'`,
    );
    if (review) {
      expect(reviews).toHaveLength(1);
      expect(reviews[0]?.reasons).toEqual(expect.arrayContaining(review));
      expect((data as { review?: unknown }).review).toBeDefined();
    } else {
      expect(reviews).toEqual([]);
    }
  });
});
