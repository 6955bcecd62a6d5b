// The realtime change feed of korvani-cloud through supabase-js: what a subscriber receives,
// what it must never receive (another store's rows), filters, refused joins, a dropped
// connection, and two server processes on one database.
//
// Nothing here waits for time to pass. Changes reach a subscriber in commit order, so "B's
// change was not delivered" is shown by committing B's change first and one of A's after it:
// once A's change has arrived, B's would have arrived before it.
import { spawn, type ChildProcess } from 'node:child_process';
import { createHmac } from 'node:crypto';
import { createRequire } from 'node:module';
import {
  createClient,
  REALTIME_SUBSCRIBE_STATES,
  type RealtimeChannel,
  type RealtimePostgresChangesFilter,
  type RealtimePostgresChangesPayload,
  type SupabaseClient,
  type SupabaseClientOptions,
} from '@supabase/supabase-js';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { cloudBinary, startCloudServer, type CloudServer } from '../support/cloud-server';
import { confirmedUserOn, sqlOn } from '../support/cloud-users';

type Row = Record<string, unknown>;
type Change = RealtimePostgresChangesPayload<Row>;
type Transport = NonNullable<NonNullable<SupabaseClientOptions<'public'>['realtime']>['transport']>;

// Node 20 has no WebSocket of its own; `ws` serves as the realtime transport of these clients.
const WebSocketTransport = createRequire(import.meta.url)('ws') as Transport;
const PASSWORD = 'Shelf-Count-2024';
const STORE_A = 'rt-store-a';
const STORE_B = 'rt-store-b';

/** A server address: its URL and publishable key, as clients need them. */
interface Endpoint {
  url: string;
  publishableKey: string;
}

let server: CloudServer;
let ownerA: SupabaseClient;
let ownerB: SupabaseClient;
let admin: SupabaseClient;
const extraProcesses: ChildProcess[] = [];
const clients: SupabaseClient[] = [];

function sql(text: string): Promise<string> {
  return sqlOn(server, text);
}

/** A supabase-js client of `endpoint` with `ws` as its realtime transport and an in-memory session. */
function realtimeClient(endpoint: Endpoint): SupabaseClient {
  const client = createClient(endpoint.url, endpoint.publishableKey, {
    realtime: { transport: WebSocketTransport },
    auth: { persistSession: false, autoRefreshToken: false, detectSessionInUrl: false },
  });
  clients.push(client);
  return client;
}

function signUp(email: string): Promise<string> {
  return confirmedUserOn(server, email, PASSWORD);
}

async function signIn(endpoint: Endpoint, email: string): Promise<SupabaseClient> {
  const client = realtimeClient(endpoint);
  const { error } = await client.auth.signInWithPassword({ email, password: PASSWORD });
  if (error) throw new Error(`sign-in of ${email} failed: ${error.message}`);
  return client;
}

const emailOf = (name: string) => `${name}@realtime.korvani.test`;

/** Changes received on one channel, in order, with a way to wait for a particular one. */
class Feed {
  readonly changes: Change[] = [];
  readonly statuses: string[] = [];
  private waiters: { match: (change: Change) => boolean; resolve: (change: Change) => void }[] = [];
  private statusWaiters: { match: (status: string) => boolean; resolve: () => void }[] = [];

  constructor(readonly channel: RealtimeChannel) {}

  receive(change: Change): void {
    this.changes.push(change);
    this.waiters = this.waiters.filter((waiter) => {
      if (!waiter.match(change)) return true;
      waiter.resolve(change);
      return false;
    });
  }

  status(status: string): void {
    this.statuses.push(status);
    this.statusWaiters = this.statusWaiters.filter((waiter) => {
      if (!waiter.match(status)) return true;
      waiter.resolve();
      return false;
    });
  }

  /** Resolves once the channel reports a status that `match` accepts. */
  nextStatus(match: (status: string) => boolean): Promise<void> {
    if (this.statuses.some(match)) return Promise.resolve();
    return new Promise((resolve) => this.statusWaiters.push({ match, resolve }));
  }

  /** The first change (already received or still to come) that `match` accepts. */
  next(match: (change: Change) => boolean): Promise<Change> {
    const seen = this.changes.find(match);
    if (seen) return Promise.resolve(seen);
    return new Promise((resolve) => this.waiters.push({ match, resolve }));
  }
}

interface Listen {
  table: string;
  filter?: string;
  event?: '*' | 'INSERT' | 'UPDATE' | 'DELETE';
}

let channelCounter = 0;

function changesFilter(listen: Listen): RealtimePostgresChangesFilter<'*'> {
  // The event kinds share one shape; the overloads of `on` only differ in the payload type.
  return {
    event: (listen.event ?? '*') as '*',
    schema: 'public',
    table: listen.table,
    ...(listen.filter === undefined ? {} : { filter: listen.filter }),
  };
}

/** Opens a channel as the front end does; resolves once the server confirmed the join. */
async function subscribe(client: SupabaseClient, listens: Listen[]): Promise<Feed> {
  channelCounter += 1;
  const channel = client.channel(`realtime-test-${channelCounter}`);
  const feed = new Feed(channel);
  for (const listen of listens) {
    channel.on('postgres_changes', changesFilter(listen), (change: Change) => feed.receive(change));
  }
  await new Promise<void>((resolve, reject) => {
    channel.subscribe((status, error) => {
      feed.status(status);
      if (status === REALTIME_SUBSCRIBE_STATES.SUBSCRIBED) resolve();
      else reject(new Error(`${status}: ${error?.message ?? ''}`));
    });
  });
  return feed;
}

/** The error a refused join reports. */
async function joinError(client: SupabaseClient, listen: Listen): Promise<string> {
  channelCounter += 1;
  const channel = client.channel(`realtime-refused-${channelCounter}`);
  channel.on('postgres_changes', changesFilter(listen), () => undefined);
  const message = await new Promise<string>((resolve) => {
    channel.subscribe((status, error) => resolve(`${status}: ${error?.message ?? ''}`));
  });
  await client.removeChannel(channel);
  return message;
}

let productCounter = 0;
function productId(store: string): string {
  productCounter += 1;
  return `${store}-product-${productCounter}`;
}

async function insertProduct(client: SupabaseClient, store: string, id = productId(store)) {
  const { error } = await client
    .from('products')
    .insert({ id, businessId: store, name: 'Nails', unitType: 'kg', expiryDate: '' });
  if (error) throw new Error(`insert of ${id} failed: ${error.message}`);
  return id;
}

/** The row a change is about: the new row, or the old one for a delete. */
function rowOf(change: Change): Row {
  return change.eventType === 'DELETE' ? change.old : change.new;
}

const isChange = (type: string, id: string) => (change: Change) =>
  change.eventType === type && rowOf(change).id === id;

const summary = (changes: Change[]) =>
  changes.map((change) => `${change.eventType} ${String(rowOf(change).id)}`);

/** An access token of the right shape, signed with a secret other than the server's. */
function forgedToken(): string {
  const part = (value: object) => Buffer.from(JSON.stringify(value)).toString('base64url');
  const input = `${part({ alg: 'HS256', typ: 'JWT' })}.${part({
    sub: '00000000-0000-4000-8000-000000000001',
    role: 'authenticated',
    exp: Math.floor(Date.now() / 1000) + 3600,
  })}`;
  return `${input}.${createHmac('sha256', 'not-the-secret').update(input).digest('base64url')}`;
}

/** Starts one more korvani-cloud on the same database, secret and key as `server`. */
async function startSecondProcess(
  listen = '127.0.0.1:0',
): Promise<{ url: string; child: ChildProcess }> {
  const child = spawn(cloudBinary(), ['--dev', '--listen', listen, '--site-url', server.siteUrl], {
    env: {
      ...process.env,
      KORVANI_CLOUD_DATABASE_URL: server.databaseUrl,
      KORVANI_CLOUD_JWT_SECRET: server.jwtSecret,
      KORVANI_CLOUD_PUBLISHABLE_KEY: server.publishableKey,
    },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  extraProcesses.push(child);
  const url = await new Promise<string>((resolve, reject) => {
    let stdout = '';
    let stderr = '';
    child.stderr?.on('data', (chunk: Buffer) => (stderr += chunk.toString()));
    child.stdout?.on('data', (chunk: Buffer) => {
      stdout += chunk.toString();
      const match = /korvani-cloud listening on (\S+)/.exec(stdout);
      if (match?.[1]) resolve(match[1]);
    });
    child.on('exit', (code) =>
      reject(new Error(`second korvani-cloud exited (${code}): ${stderr}`)),
    );
  });
  return { url, child };
}

function stopProcess(child: ChildProcess): Promise<void> {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  return new Promise((resolve) => {
    child.once('exit', () => resolve());
    child.kill('SIGKILL');
  });
}

beforeAll(async () => {
  server = await startCloudServer();
  await sql(`INSERT INTO businesses (id, name) VALUES ('${STORE_A}', 'A'), ('${STORE_B}', 'B')`);
  const uids = {
    a: await signUp(emailOf('owner-a')),
    b: await signUp(emailOf('owner-b')),
    admin: await signUp(emailOf('admin')),
  };
  // Profiles are set by the platform operator; the test writes them directly.
  await sql(`INSERT INTO users (uid, email, role, "businessId") VALUES
             ('${uids.a}', '${emailOf('owner-a')}', 'business_owner', '${STORE_A}'),
             ('${uids.b}', '${emailOf('owner-b')}', 'business_owner', '${STORE_B}'),
             ('${uids.admin}', '${emailOf('admin')}', 'master_admin', NULL)`);
  ownerA = await signIn(server, emailOf('owner-a'));
  ownerB = await signIn(server, emailOf('owner-b'));
  admin = await signIn(server, emailOf('admin'));
});

afterAll(async () => {
  await Promise.all(clients.map((client) => client.removeAllChannels()));
  await Promise.all(extraProcesses.map(stopProcess));
  await server?.stop();
});

describe('change delivery', () => {
  it('gives each store owner the inserts, updates and deletes of their own store only', async () => {
    const feedA = await subscribe(ownerA, [{ table: 'products' }]);
    const feedB = await subscribe(ownerB, [{ table: 'products' }]);
    const a = productId(STORE_A);
    const b = productId(STORE_B);

    await insertProduct(ownerB, STORE_B, b);
    await insertProduct(ownerA, STORE_A, a);
    await ownerB.from('products').update({ name: 'Screws' }).eq('id', b);
    await ownerA.from('products').update({ name: 'Bolts' }).eq('id', a);
    await ownerB.from('products').delete().eq('id', b);
    await ownerA.from('products').delete().eq('id', a);

    await feedA.next(isChange('DELETE', a));
    await feedB.next(isChange('DELETE', b));
    expect(summary(feedA.changes)).toEqual([`INSERT ${a}`, `UPDATE ${a}`, `DELETE ${a}`]);
    expect(summary(feedB.changes)).toEqual([`INSERT ${b}`, `UPDATE ${b}`, `DELETE ${b}`]);

    const [insert, update, remove] = feedA.changes as [Change, Change, Change];
    expect(insert).toMatchObject({ schema: 'public', table: 'products', errors: null });
    expect(insert.new).toMatchObject({ id: a, businessId: STORE_A, name: 'Nails' });
    expect(update.new).toMatchObject({ id: a, name: 'Bolts' });
    expect(update.old).toEqual({ id: a });
    expect(remove.old).toMatchObject({ id: a, businessId: STORE_A, name: 'Bolts' });
    expect(Date.parse(insert.commit_timestamp)).not.toBeNaN();
  });

  it('converts values by their column types', async () => {
    const feed = await subscribe(ownerA, [{ table: 'products', event: 'INSERT' }]);
    const id = productId(STORE_A);
    await insertProduct(ownerA, STORE_A, id);
    const change = await feed.next(isChange('INSERT', id));
    const stored = JSON.parse(
      await sql(`SELECT to_jsonb(p)::text FROM products p WHERE id = '${id}'`),
    ) as Row;
    expect(change.new).toEqual(stored);
  });

  it('reads back rows too large for one notification, and keeps them from other stores', async () => {
    const feedA = await subscribe(ownerA, [{ table: 'products' }]);
    const feedB = await subscribe(ownerB, [{ table: 'products' }]);
    const large = 'x'.repeat(20_000);
    const id = productId(STORE_A);
    await insertProduct(ownerA, STORE_A, id);
    await ownerA.from('products').update({ name: large }).eq('id', id);
    // The update is read back by key, so the row must still exist when the server reads it.
    const update = await feedA.next(isChange('UPDATE', id));
    expect(rowOf(update).name).toBe(large);
    await ownerA.from('products').delete().eq('id', id);
    const marker = await insertProduct(ownerB, STORE_B);

    const remove = await feedA.next(isChange('DELETE', id));
    expect(remove.old).toMatchObject({ id, businessId: STORE_A });
    await feedB.next(isChange('INSERT', marker));
    expect(summary(feedB.changes)).toEqual([`INSERT ${marker}`]);
  });

  it('sends profile changes of the own store only', async () => {
    const uid = (await ownerA.auth.getUser()).data.user?.id ?? '';
    const feed = await subscribe(ownerA, [{ table: 'users' }]);
    await sql(`UPDATE users SET "displayName" = 'Other' WHERE email = '${emailOf('owner-b')}'`);
    await sql(`UPDATE users SET "displayName" = 'Ann' WHERE uid = '${uid}'`);
    const change = await feed.next((c) => c.eventType === 'UPDATE');
    expect(change.new).toMatchObject({ uid, displayName: 'Ann' });
    expect(feed.changes).toHaveLength(1);
  });
});

describe('delivery by role', () => {
  it('sends ledger rows only to the roles that may read them', async () => {
    const uid = await signUp(emailOf('stock-a'));
    await sql(`INSERT INTO users (uid, email, role, "businessId")
               VALUES ('${uid}', '${emailOf('stock-a')}', 'stock_manager', '${STORE_A}')`);
    const stockManager = await signIn(server, emailOf('stock-a'));
    const ledgers = [{ table: 'debtors' }, { table: 'suppliers' }];
    const stockFeed = await subscribe(stockManager, ledgers);
    const ownerFeed = await subscribe(ownerA, ledgers);

    // Debtors are not for a stock manager; suppliers are. The supplier is committed last.
    await sql(`INSERT INTO debtors (id, business_id, name, idempotency_key)
                 VALUES ('rt-debtor', '${STORE_A}', 'Okello', 'rt-debtor');
               INSERT INTO suppliers (id, business_id, name, idempotency_key)
                 VALUES ('rt-supplier', '${STORE_A}', 'Roofings Ltd', 'rt-supplier')`);

    await stockFeed.next(isChange('INSERT', 'rt-supplier'));
    await ownerFeed.next(isChange('INSERT', 'rt-supplier'));
    expect(summary(stockFeed.changes)).toEqual(['INSERT rt-supplier']);
    expect(summary(ownerFeed.changes)).toEqual(['INSERT rt-debtor', 'INSERT rt-supplier']);
  });
});

describe('filters', () => {
  it('narrows the platform administrator’s feed to the store named in the filter', async () => {
    const feed = await subscribe(admin, [
      { table: 'products', filter: `businessId=eq.${STORE_A}` },
      { table: 'debtors', filter: `business_id=eq.${STORE_A}` },
    ]);
    const b = await insertProduct(admin, STORE_B);
    // Ledger rows are written by server functions only; the test writes them directly.
    await sql(`INSERT INTO debtors (id, business_id, name, idempotency_key) VALUES
                 ('rt-debtor-b', '${STORE_B}', 'Okello', 'rt-debtor-b'),
                 ('rt-debtor-a', '${STORE_A}', 'Okello', 'rt-debtor-a')`);
    const a = await insertProduct(admin, STORE_A);
    await feed.next(isChange('INSERT', a));
    expect(summary(feed.changes)).toEqual(['INSERT rt-debtor-a', `INSERT ${a}`]);
    expect(summary(feed.changes)).not.toContain(`INSERT ${b}`);
  });

  it('delivers only the event kinds asked for', async () => {
    const feed = await subscribe(ownerA, [{ table: 'products', event: 'DELETE' }]);
    const id = await insertProduct(ownerA, STORE_A);
    await ownerA.from('products').update({ name: 'Hinges' }).eq('id', id);
    await ownerA.from('products').delete().eq('id', id);
    await feed.next(isChange('DELETE', id));
    expect(summary(feed.changes)).toEqual([`DELETE ${id}`]);
  });
});

describe('refused joins', () => {
  it.each([
    { case: 'an unknown table', listen: { table: 'no_such_table' }, reason: 'Unknown table' },
    {
      case: 'an unsupported operator',
      listen: { table: 'products', filter: 'price=gt.5' },
      reason: 'only the eq operator',
    },
    {
      case: 'a filter without an operator',
      listen: { table: 'products', filter: 'businessId' },
      reason: 'Invalid filter',
    },
    {
      case: 'a filter on a missing column',
      listen: { table: 'products', filter: 'nope=eq.1' },
      reason: 'no column "nope"',
    },
  ])('reports a channel error for $case', async ({ listen, reason }) => {
    const message = await joinError(ownerA, listen);
    expect(message).toMatch(/^CHANNEL_ERROR: /);
    expect(message).toContain(reason);
  });

  it('reports a channel error for a forged token', async () => {
    const forged = realtimeClient(server);
    await forged.realtime.setAuth(forgedToken());
    const message = await joinError(forged, { table: 'products' });
    expect(message).toMatch(/^CHANNEL_ERROR: Invalid token/);
  });
});

describe('several processes', () => {
  it('lets a subscriber whose server went away subscribe again and receive changes', async () => {
    const second = await startSecondProcess();
    const endpoint = { url: second.url, publishableKey: server.publishableKey };
    const client = await signIn(endpoint, emailOf('owner-a'));
    const first = await subscribe(client, [{ table: 'products' }]);
    await stopProcess(second.child);
    await first.nextStatus((status) => status === 'CHANNEL_ERROR' || status === 'CLOSED');

    // The front end removes a failed channel and opens a new one once the service is back.
    const restarted = await startSecondProcess(new URL(second.url).host);
    expect(restarted.url).toBe(second.url);
    await client.removeChannel(first.channel);
    // Connect at once rather than at the client's next reconnection attempt.
    await client.realtime.disconnect();
    const again = await subscribe(client, [{ table: 'products' }]);
    // A process serves clients only once it listens for changes, so the first change counts.
    const id = await insertProduct(ownerA, STORE_A);
    await again.next(isChange('INSERT', id));
  });

  it('delivers a change committed through one process to subscribers of every process', async () => {
    const second = await startSecondProcess();
    const elsewhere = await signIn(
      { url: second.url, publishableKey: server.publishableKey },
      emailOf('owner-a'),
    );
    const here = await subscribe(ownerA, [{ table: 'products' }]);
    const there = await subscribe(elsewhere, [{ table: 'products' }]);
    const id = await insertProduct(ownerA, STORE_A);
    const [seenHere, seenThere] = await Promise.all([
      here.next(isChange('INSERT', id)),
      there.next(isChange('INSERT', id)),
    ]);
    expect(seenThere.new).toEqual(seenHere.new);
  });
});
