// @vitest-environment jsdom
// The authentication context in desktop mode: the real host bridge server with its SQLite
// store, and a real korvani-cloud that is stopped half-way to show the offline sign-in.
// The steps build on each other and run in order.
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { startBridgeServer, type BridgeServer } from '../../../tests/support/bridge-server';
import { startCloudServer, type CloudServer } from '../../../tests/support/cloud-server';
import {
  TEST_PASSWORD as PASSWORD,
  confirmedUserOn,
  sqlOn,
} from '../../../tests/support/cloud-users';
import type { AuthController } from './auth-controller';
import type { AuthEnvironment } from './environment';

const OWNER = 'owner@kato.example';
const STORE = 'store-kato';
const OTHER_DEVICE = '7d0c5a52-0000-4000-8000-00000000beef';

let bridge: BridgeServer;
let cloud: CloudServer;
let cloudStopped = false;
let ownerUid = '';
let syncRuns = 0;

function sql(text: string): Promise<string> {
  return sqlOn(cloud, text);
}

interface Page {
  controller: AuthController;
  store: typeof import('../../store/db');
  queue: typeof import('../../platform/queue/queue');
  close(): Promise<void>;
}

const pages: Page[] = [];

/**
 * A fresh module graph, as after a restart of the window. The sync engine's first pull is
 * stood in for by copying the signed-in user's profile and store from the cloud into the
 * local store, which is what the sign-in needs from it.
 */
async function openPage(): Promise<Page> {
  vi.resetModules();
  const { AuthController } = await import('./auth-controller');
  const { browserEnvironment } = await import('./environment');
  const { registerAuthSyncHooks } = await import('./sync-hooks');
  const { readSession } = await import('../../platform/cloud/auth');
  const { cloudClient } = await import('../../platform/cloud/client');
  const { cloudOrganisation } = await import('../../admin/organisation');
  const store = await import('../../store/db');
  const queue = await import('../../platform/queue/queue');

  registerAuthSyncHooks({
    async bootstrapPull() {
      const uid = (await readSession())?.user.id;
      if (!uid) return;
      const profile = await cloudOrganisation.getUserProfileByUid(uid);
      if (profile === null) return;
      await store.execute(
        `INSERT OR REPLACE INTO users (uid, email, displayName, role, businessId, branchId,
           businessName, status, createdAt) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)`,
        [
          profile.uid,
          profile.email,
          profile.displayName,
          profile.role,
          profile.businessId,
          profile.branchId,
          profile.businessName,
          profile.status,
          profile.createdAt,
        ],
      );
      const business = profile.businessId
        ? await cloudOrganisation.getBusiness(profile.businessId)
        : null;
      if (business !== null) {
        await store.execute(
          `INSERT OR REPLACE INTO businesses (id, name, createdAt) VALUES (?, ?, ?)`,
          [business.id, business.name, business.createdAt],
        );
      }
    },
    runSync() {
      syncRuns += 1;
      return Promise.resolve();
    },
  });

  const env: AuthEnvironment = {
    ...browserEnvironment,
    currentPath: () => '/dashboard',
    replacePage: (path) => console.warn(`[test] page replaced with ${path}`),
  };
  const controller = new AuthController(env);
  const page: Page = {
    controller,
    store,
    queue,
    async close() {
      controller.stop();
      const client = cloudClient();
      await client.auth.stopAutoRefresh();
      await client.removeAllChannels();
    },
  };
  pages.push(page);
  return page;
}

async function restart(): Promise<Page> {
  for (const page of pages.splice(0)) await page.close();
  const page = await openPage();
  await page.controller.start();
  return page;
}

beforeAll(async () => {
  bridge = await startBridgeServer();
  cloud = await startCloudServer();
  vi.stubEnv('VITE_KORVANI_CLOUD_URL', cloud.url);
  vi.stubEnv('VITE_KORVANI_CLOUD_KEY', cloud.publishableKey);

  ownerUid = await confirmedUserOn(cloud, OWNER);
  await sql(`INSERT INTO businesses (id, name, "createdAt") VALUES
               ('${STORE}', 'Kato Hardware', '2024-01-01T00:00:00.000Z');
             INSERT INTO users (uid, email, "displayName", role, "businessId", "businessName")
               VALUES ('${ownerUid}', '${OWNER}', 'Kato Owner', 'business_owner', '${STORE}',
                       'Kato Hardware')`);
}, 120_000);

afterAll(async () => {
  for (const page of pages.splice(0)) await page.close();
  vi.unstubAllEnvs();
  if (!cloudStopped) await cloud?.stop();
  await bridge?.stop();
});

describe('desktop sign-in with and without the cloud', () => {
  it('signs in online once and keeps an offline session on this computer', async () => {
    const page = await restart();
    const user = await page.controller.signIn(OWNER.toUpperCase(), PASSWORD);

    expect(user).toEqual({ uid: ownerUid, email: OWNER });
    expect(page.controller.getState().userProfile).toMatchObject({
      role: 'business_owner',
      businessId: STORE,
    });
    const rows = await page.store.selectAll(
      'SELECT user_id, email, role, business_id, access_token FROM offline_sessions',
    );
    expect(rows).toEqual([
      expect.objectContaining({
        user_id: ownerUid,
        email: OWNER,
        role: 'business_owner',
        business_id: STORE,
      }),
    ]);
    expect(rows[0]?.access_token).toEqual(expect.any(String));
    expect(localStorage.getItem('korvani:offline-session')).toBeNull();
  });

  it('signs in offline with the same password once the cloud is stopped', async () => {
    await cloud.stop();
    cloudStopped = true;
    const before = await restart();
    // Sign-out keeps the offline session, so the same user can come back without a connection.
    await before.controller.signOut();
    expect(await before.store.selectAll('SELECT user_id FROM offline_sessions')).toHaveLength(1);

    const page = await restart();
    expect(page.controller.getState().user).toBeNull();
    const user = await page.controller.signIn(` ${OWNER} `, PASSWORD);

    expect(user).toEqual({ uid: ownerUid, email: OWNER });
    expect(page.controller.getState().userProfile).toMatchObject({
      uid: ownerUid,
      role: 'business_owner',
      businessId: STORE,
      displayName: 'Kato Owner',
      status: 'active',
    });
    const flag = JSON.parse(localStorage.getItem('korvani:offline-session') ?? '{}') as {
      uid?: string;
      expiresAt?: string;
    };
    expect(flag.uid).toBe(ownerUid);
    expect(Date.parse(flag.expiresAt ?? '')).toBeGreaterThan(Date.now());
  });

  it.each([
    ['a wrong password', OWNER, 'Wrong-Password-1', null, 'Invalid email or password.'],
    [
      'an unknown e-mail',
      'stranger@kato.example',
      PASSWORD,
      null,
      'No offline session found for this account. Please sign in once while online to enable offline access.',
    ],
    [
      "another device's session",
      OWNER,
      PASSWORD,
      OTHER_DEVICE,
      'This offline session belongs to a different device. Please sign in online to register this computer.',
    ],
  ])('refuses %s offline with its message', async (_name, email, password, device, message) => {
    const deviceBefore = localStorage.getItem('korvani:device-id');
    if (device !== null) localStorage.setItem('korvani:device-id', device);
    try {
      const page = await restart();
      await page.controller.signOut();
      await expect(page.controller.signIn(email, password)).rejects.toThrow(message);
      expect(page.controller.getState().user).toBeNull();
    } finally {
      if (deviceBefore !== null) localStorage.setItem('korvani:device-id', deviceBefore);
    }
  });

  it('is signed in at once on a start without the cloud, from the stored profile and flag', async () => {
    const signIn = await restart();
    await signIn.controller.signIn(OWNER, PASSWORD);

    const page = await openPage();
    void page.controller.start();
    expect(page.controller.getState()).toMatchObject({ user: { uid: ownerUid }, loading: false });
  });

  it('re-creates a missing offline flag from this computer’s offline session on start', async () => {
    const signIn = await restart();
    await signIn.controller.signIn(OWNER, PASSWORD);
    localStorage.removeItem('korvani:offline-session');

    const page = await restart();
    expect(page.controller.getState().user?.uid).toBe(ownerUid);
    expect(JSON.parse(localStorage.getItem('korvani:offline-session') ?? '{}')).toMatchObject({
      uid: ownerUid,
    });
  });
});

describe('creating staff in desktop mode', () => {
  async function signedInOwner(): Promise<Page> {
    const page = await restart();
    if (page.controller.getState().userProfile === null) {
      await page.controller.signIn(OWNER, PASSWORD);
    }
    return page;
  }

  it('writes a local profile and queues CREATE_USER with the password sealed', async () => {
    const page = await signedInOwner();
    await page.store.execute('DELETE FROM sync_queue');
    const runsBefore = syncRuns;

    await page.controller.signUp(
      'clerk@kato.example',
      'Initial-Pass-7',
      'Kato Clerk',
      'cashier',
      STORE,
      null,
    );

    const users = await page.store.selectAll(
      "SELECT uid, email, role, businessId, businessName, status FROM users WHERE email = 'clerk@kato.example'",
    );
    expect(users).toEqual([
      {
        uid: expect.stringMatching(/^local-[0-9a-f-]{36}$/) as unknown,
        email: 'clerk@kato.example',
        role: 'cashier',
        businessId: STORE,
        businessName: 'Kato Hardware',
        status: 'active',
      },
    ]);
    const rows = await page.store.selectAll<import('../../platform/queue/queue').SyncQueueRow>(
      'SELECT * FROM sync_queue',
    );
    expect(rows).toHaveLength(1);
    const row = rows[0];
    if (row === undefined) throw new Error('no queued change');
    expect(row).toMatchObject({ type: 'CREATE_USER', table_name: 'users', row_id: users[0]?.uid });
    expect(row.payload).not.toContain('Initial-Pass-7');
    expect(page.queue.readPayload(row)).toMatchObject({
      uid: users[0]?.uid,
      email: 'clerk@kato.example',
      displayName: 'Kato Clerk',
      role: 'cashier',
      businessId: STORE,
      branchId: null,
      businessName: 'Kato Hardware',
      status: 'active',
    });
    expect(await page.queue.decryptQueuedPassword(row)).toBe('Initial-Pass-7');
    expect(syncRuns).toBe(runsBefore + 1);
  });

  it.each([
    [
      'a user of another store',
      'cashier',
      'store-elsewhere',
      'You can only create users for your own store.',
    ],
    [
      'a platform operator',
      'master_admin',
      STORE,
      'Cannot create a Master Admin from this account.',
    ],
  ])(
    'refuses an owner creating %s, and writes nothing',
    async (_name, role, businessId, message) => {
      const page = await signedInOwner();
      await page.store.execute('DELETE FROM sync_queue');
      await expect(
        page.controller.signUp('x@kato.example', 'Initial-Pass-7', 'X', role, businessId, null),
      ).rejects.toThrow(message);
      expect(await page.store.selectAll('SELECT id FROM sync_queue')).toEqual([]);
    },
  );
});
