// Two korvani-cloud processes on one database behind haproxy: what one instance decides, the
// other must hold to. Request limits, a signed-out session, a rotated refresh token and a
// realtime change each cross from one instance to the other here, by the instances' own ports.
import { createRequire } from 'node:module';
import {
  createClient,
  REALTIME_SUBSCRIBE_STATES,
  type RealtimePostgresInsertPayload,
  type SupabaseClient,
  type SupabaseClientOptions,
} from '@supabase/supabase-js';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startCloudCluster, type CloudCluster, type CloudInstance } from '../support/cloud-cluster';
import { confirmedUserOn, sqlOn } from '../support/cloud-users';

type Row = Record<string, unknown>;
type Transport = NonNullable<NonNullable<SupabaseClientOptions<'public'>['realtime']>['transport']>;

const WebSocketTransport = createRequire(import.meta.url)('ws') as Transport;
const PASSWORD = 'Two-Tills-2026';
const STORE_A = 'cluster-store-a';
const STORE_B = 'cluster-store-b';
// How long an instance may go on trusting a session another instance ended.
const SIGN_OUT_BOUND_MS = 5_000;

let cluster: CloudCluster;
let a: CloudInstance;
let b: CloudInstance;
const clients: SupabaseClient[] = [];

const emailOf = (name: string) => `${name}@cluster.korvani.test`;

function client(instance: { url: string; publishableKey: string }): SupabaseClient {
  const made = createClient(instance.url, instance.publishableKey, {
    realtime: { transport: WebSocketTransport },
    auth: { persistSession: false, autoRefreshToken: false, detectSessionInUrl: false },
  });
  clients.push(made);
  return made;
}

async function signIn(instance: CloudInstance, email: string) {
  const signedIn = client(instance);
  const { data, error } = await signedIn.auth.signInWithPassword({ email, password: PASSWORD });
  if (error || !data.session) throw new Error(`sign-in of ${email} failed: ${error?.message}`);
  return { client: signedIn, session: data.session };
}

async function post(instance: CloudInstance, path: string, body: object, token?: string) {
  const response = await fetch(`${instance.url}${path}`, {
    method: 'POST',
    headers: {
      apikey: instance.publishableKey,
      'Content-Type': 'application/json',
      ...(token ? { Authorization: `Bearer ${token}` } : {}),
    },
    body: JSON.stringify(body),
  });
  const text = await response.text();
  return { status: response.status, body: (text ? JSON.parse(text) : {}) as Row };
}

function restStatus(instance: CloudInstance, token: string): Promise<number> {
  return fetch(`${instance.url}/rest/v1/businesses?select=id`, {
    headers: { apikey: instance.publishableKey, Authorization: `Bearer ${token}` },
  }).then((response) => response.status);
}

/** Asks `instance` until it refuses `token`, for at most the bound; answers the last status. */
async function statusOnceRefused(instance: CloudInstance, token: string): Promise<number> {
  const deadline = Date.now() + SIGN_OUT_BOUND_MS;
  for (;;) {
    const status = await restStatus(instance, token);
    if (status !== 200 || Date.now() > deadline) return status;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

beforeAll(async () => {
  // A wide reuse window: a retried refresh reaches the other instance well inside it.
  cluster = await startCloudCluster({ args: ['--refresh-reuse-interval', '300'] });
  [a, b] = cluster.instances as [CloudInstance, CloudInstance];
  await sqlOn(
    cluster,
    `INSERT INTO businesses (id, name) VALUES ('${STORE_A}', 'A'), ('${STORE_B}', 'B')`,
  );
  const uids = {
    a: await confirmedUserOn(cluster, emailOf('owner-a'), PASSWORD),
    b: await confirmedUserOn(cluster, emailOf('owner-b'), PASSWORD),
  };
  await sqlOn(
    cluster,
    `INSERT INTO users (uid, email, role, "businessId") VALUES
     ('${uids.a}', '${emailOf('owner-a')}', 'business_owner', '${STORE_A}'),
     ('${uids.b}', '${emailOf('owner-b')}', 'business_owner', '${STORE_B}')`,
  );
});

afterAll(async () => {
  await Promise.all(clients.map((made) => made.removeAllChannels()));
  await cluster?.stop();
});

describe('request limits', () => {
  // Requests for one e-mail address alternate between the instances; the limit counts them all.
  const cases = [
    { action: 'sign-up', path: '/auth/v1/signup', allowed: 5, code: 'over_request_rate_limit' },
    {
      action: 'recovery',
      path: '/auth/v1/recover',
      allowed: 1,
      code: 'over_email_send_rate_limit',
    },
    { action: 'resend', path: '/auth/v1/resend', allowed: 1, code: 'over_email_send_rate_limit' },
  ];
  for (const { action, path, allowed, code } of cases) {
    it(`holds the ${action} limit whichever instance a request reaches`, async () => {
      const email = emailOf(`limit-${action}`);
      const body = { email, password: PASSWORD, type: 'signup' };
      for (let i = 0; i < allowed; i += 1) {
        const answer = await post(i % 2 === 0 ? a : b, path, body);
        expect(answer.status, `request ${i + 1}`).not.toBe(429);
      }
      for (const instance of [a, b]) {
        const refused = await post(instance, path, body);
        expect(refused.status).toBe(429);
        expect(refused.body).toMatchObject({ error_code: code });
      }
      // Another address is counted on its own.
      const other = await post(b, path, { ...body, email: emailOf(`limit-${action}-other`) });
      expect(other.status).not.toBe(429);
    });
  }
});

describe('sessions', () => {
  it('refuses a token signed out on one instance on the other', async () => {
    const { session } = await signIn(a, emailOf('owner-a'));
    // B has checked the session and remembers it open.
    expect(await restStatus(b, session.access_token)).toBe(200);
    const signOut = await post(a, '/auth/v1/logout', {}, session.access_token);
    expect(signOut.status).toBe(204);
    expect(await restStatus(a, session.access_token)).toBe(401);
    expect(await statusOnceRefused(b, session.access_token)).toBe(401);
  });

  it('rotates a refresh token once across instances and ends the session on a reuse', async () => {
    const { session } = await signIn(a, emailOf('owner-b'));
    const grant = (instance: CloudInstance, token: string) =>
      post(instance, '/auth/v1/token?grant_type=refresh_token', { refresh_token: token });

    // The same token at both instances at once: one rotation, and both get its successor.
    const [onA, onB] = await Promise.all([
      grant(a, session.refresh_token),
      grant(b, session.refresh_token),
    ]);
    expect(onA.status).toBe(200);
    expect(onB.status).toBe(200);
    expect(onA.body.refresh_token).toBe(onB.body.refresh_token);
    const successor = String(onA.body.refresh_token);
    expect(successor).not.toBe(session.refresh_token);

    const next = await grant(b, successor);
    expect(next.status).toBe(200);
    const latestAccess = String(next.body.access_token);
    expect(await restStatus(a, latestAccess)).toBe(200);
    expect(await restStatus(b, latestAccess)).toBe(200);

    // The first token again, after its successor was used: someone holds a copy.
    const reuse = await grant(a, session.refresh_token);
    expect(reuse.status).toBe(400);
    expect(reuse.body).toMatchObject({ error_code: 'refresh_token_already_used' });
    expect(await statusOnceRefused(b, latestAccess)).toBe(401);
    expect((await grant(b, String(next.body.refresh_token))).status).toBe(400);
  });
});

describe('realtime', () => {
  it('delivers an insert made through one instance to subscribers of the other, by their rules', async () => {
    const received: Record<'a' | 'b', string[]> = { a: [], b: [] };
    let waiting: { owner: 'a' | 'b'; id: string; resolve: () => void } | undefined;
    for (const owner of ['a', 'b'] as const) {
      const { client: subscriber } = await signIn(b, emailOf(`owner-${owner}`));
      const channel = subscriber.channel(`cluster-${owner}`);
      channel.on(
        'postgres_changes',
        { event: 'INSERT', schema: 'public', table: 'products' },
        (change: RealtimePostgresInsertPayload<Row>) => {
          const id = String(change.new.id);
          received[owner].push(id);
          if (waiting?.owner === owner && waiting.id === id) waiting.resolve();
        },
      );
      await new Promise<void>((resolve, reject) => {
        channel.subscribe((status, error) => {
          if (status === REALTIME_SUBSCRIBE_STATES.SUBSCRIBED) resolve();
          else reject(new Error(`${status}: ${error?.message ?? ''}`));
        });
      });
    }
    const delivered = (owner: 'a' | 'b', id: string) =>
      new Promise<void>((resolve) => {
        if (received[owner].includes(id)) resolve();
        else waiting = { owner, id, resolve };
      });

    const { client: writer } = await signIn(a, emailOf('owner-a'));
    const insertForA = async (id: string) => {
      const { error } = await writer
        .from('products')
        .insert({ id, businessId: STORE_A, name: 'Nails', unitType: 'kg', expiryDate: '' });
      expect(error).toBeNull();
      await delivered('a', id);
    };
    await insertForA('cluster-product-a1');
    await sqlOn(
      cluster,
      `INSERT INTO products (id, "businessId", name, "unitType", "expiryDate")
       VALUES ('cluster-product-b', '${STORE_B}', 'Rope', 'm', '')`,
    );
    await delivered('b', 'cluster-product-b');
    await insertForA('cluster-product-a2');
    // Each channel gets its changes in commit order: a row that reached neither owner before
    // their later one never will.
    expect(received).toEqual({
      a: ['cluster-product-a1', 'cluster-product-a2'],
      b: ['cluster-product-b'],
    });
  });
});
