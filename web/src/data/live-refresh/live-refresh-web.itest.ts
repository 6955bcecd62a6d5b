// Live refresh in web mode against the real change feed of korvani-cloud: a screen registered
// for tables whose store column is spelt differently (the store row itself, a ledger table, a
// catalogue table) is subscribed once and refreshed by a change to any of them.
import { createRequire } from 'node:module';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { startCloudServer, type CloudServer } from '../../../tests/support/cloud-server';
import { confirmedUserOn, signInAs, sqlOn } from '../../../tests/support/cloud-users';
import { installWebView } from '../../../tests/support/web-view';
import { cloudClient } from '../../platform/cloud/client';
import { LiveRefreshHub } from './live-refresh';
import { pageEnv, type ChannelStatus, type LiveRefreshEnv } from './live-refresh-env';

const OWNER = 'owner@kato.example';
const STORE = 'store-kato';

let cloud: CloudServer;

function sql(text: string): Promise<string> {
  return sqlOn(cloud, text);
}

beforeAll(async () => {
  cloud = await startCloudServer();
  // Node 20 has no WebSocket of its own; `ws` carries the app client's change feed here.
  vi.stubGlobal('WebSocket', createRequire(import.meta.url)('ws'));
  vi.stubEnv('VITE_KORVANI_CLOUD_URL', cloud.url);
  vi.stubEnv('VITE_KORVANI_CLOUD_KEY', cloud.publishableKey);
  installWebView();
  const owner = await confirmedUserOn(cloud, OWNER);
  await sql(`INSERT INTO businesses (id, name, "createdAt") VALUES
               ('${STORE}', 'Kato Hardware', '2024-01-01T00:00:00.000Z');
             INSERT INTO users (uid, email, role, "businessId") VALUES
               ('${owner}', '${OWNER}', 'business_owner', '${STORE}')`);
  await signInAs(OWNER);
}, 120_000);

afterAll(async () => {
  await cloudClient().removeAllChannels();
  vi.unstubAllGlobals();
  vi.unstubAllEnvs();
  await cloud?.stop();
});

describe('live refresh in web mode', () => {
  it('subscribes once with each table’s store column and refreshes on their changes', async () => {
    const statuses: ChannelStatus[] = [];
    const page = pageEnv();
    const env: LiveRefreshEnv = {
      ...page,
      isDesktop: () => false,
      feed: () => {
        const feed = page.feed();
        return {
          open: (name, subscriptions, onChange, onStatus) =>
            feed.open(name, subscriptions, onChange, (status) => {
              statuses.push(status);
              onStatus(status);
            }),
        };
      },
    };
    const hub = new LiveRefreshHub({ env, runSync: () => Promise.resolve(), invalidateAll() {} });
    let refreshes = 0;
    const stop = hub.register({
      businessId: STORE,
      tables: ['businesses', 'debtors', 'products'],
      refresh: () => {
        refreshes += 1;
      },
      debounceMs: 10,
    });
    try {
      await vi.waitFor(() => expect(statuses).toContain('SUBSCRIBED'), { timeout: 10_000 });

      const changes = [
        `UPDATE businesses SET name = 'Kato Hardware & Cement' WHERE id = '${STORE}'`,
        `INSERT INTO debtors (id, business_id, name, idempotency_key) VALUES ('d-1', '${STORE}', 'Moses', 'k-d-1')`,
        `INSERT INTO products (id, "businessId", name, "unitType", "expiryDate") VALUES ('p-1', '${STORE}', 'Cement', 'bag', '')`,
      ];
      for (const [index, change] of changes.entries()) {
        await sql(change);
        await vi.waitFor(() => expect(refreshes).toBe(index + 1), { timeout: 10_000 });
      }
      expect(statuses).toEqual(['SUBSCRIBED']);
    } finally {
      stop();
    }
  });
});
