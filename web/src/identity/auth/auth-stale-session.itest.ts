// @vitest-environment jsdom
// A sign-out while the window is still taking up its persisted cloud session, in desktop mode:
// the real host bridge server and a real korvani-cloud. The local store's write of the
// renewed token is held back on purpose, so the sign-out lands between the session being
// noticed and the user being set, as it does when the local store is slow to open.
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import type { KorvaniBridge } from '../../host/bridge';
import { startBridgeServer, type BridgeServer } from '../../../tests/support/bridge-server';
import { startCloudServer, type CloudServer } from '../../../tests/support/cloud-server';
import { TEST_PASSWORD, confirmedUserOn, sqlOn } from '../../../tests/support/cloud-users';
import type { AuthController } from './auth-controller';

const OWNER = 'owner@nakato.example';
const STORE = 'store-nakato';

let bridge: BridgeServer;
let cloud: CloudServer;
let ownerUid = '';
const controllers: AuthController[] = [];

/** Holds back the token renewals the bridge is asked to write until released. */
class TokenWriteGate {
  readonly #inner: KorvaniBridge;
  readonly #held: (() => void)[] = [];
  #open = false;
  #arrived: (() => void) | null = null;
  #finished = 0;
  #total = 0;

  constructor(inner: KorvaniBridge) {
    this.#inner = inner;
  }

  get bridge(): KorvaniBridge {
    return {
      invoke: async (cmd, args) => {
        const query = typeof args?.query === 'string' ? args.query : '';
        if (this.#open || !query.startsWith('UPDATE offline_sessions SET access_token')) {
          return this.#inner.invoke(cmd, args);
        }
        this.#total += 1;
        await new Promise<void>((resume) => {
          this.#held.push(resume);
          this.#arrived?.();
        });
        try {
          return await this.#inner.invoke(cmd, args);
        } finally {
          this.#finished += 1;
        }
      },
      channel: (onMessage, onEnd) => this.#inner.channel(onMessage, onEnd),
    };
  }

  /** Resolves once a token write is being held. */
  firstHeld(): Promise<void> {
    if (this.#held.length > 0) return Promise.resolve();
    return new Promise((resolve) => (this.#arrived = resolve));
  }

  /** Lets every held write through and resolves when they are all answered. */
  async release(): Promise<void> {
    this.#open = true;
    for (const resume of this.#held.splice(0)) resume();
    while (this.#finished < this.#total) await new Promise((done) => setTimeout(done, 20));
  }
}

/** A window on a fresh module graph, as after a restart, with desktop sync stood in for. */
async function openWindow(): Promise<AuthController> {
  vi.resetModules();
  const { AuthController } = await import('./auth-controller');
  const { browserEnvironment } = await import('./environment');
  const { registerAuthSyncHooks } = await import('./sync-hooks');
  const { execute } = await import('../../store/db');
  registerAuthSyncHooks({
    // The first pull would bring the profile and store into the local store; this copies them.
    async bootstrapPull() {
      await execute(
        `INSERT OR REPLACE INTO users (uid, email, displayName, role, businessId, businessName,
           status) VALUES (?, ?, 'Nakato Owner', 'business_owner', ?, 'Nakato Traders', 'active')`,
        [ownerUid, OWNER, STORE],
      );
    },
    runSync: () => Promise.resolve(),
  });
  const controller = new AuthController({
    ...browserEnvironment,
    currentPath: () => '/dashboard',
    replacePage: (path) => console.warn(`[test] page replaced with ${path}`),
  });
  controllers.push(controller);
  return controller;
}

async function settle(): Promise<void> {
  for (let turn = 0; turn < 5; turn += 1) await new Promise((done) => setTimeout(done, 0));
}

beforeAll(async () => {
  bridge = await startBridgeServer();
  cloud = await startCloudServer();
  vi.stubEnv('VITE_KORVANI_CLOUD_URL', cloud.url);
  vi.stubEnv('VITE_KORVANI_CLOUD_KEY', cloud.publishableKey);
  ownerUid = await confirmedUserOn(cloud, OWNER);
  await sqlOn(
    cloud,
    `INSERT INTO businesses (id, name, "createdAt") VALUES
       ('${STORE}', 'Nakato Traders', '2024-01-01T00:00:00.000Z');
     INSERT INTO users (uid, email, "displayName", role, "businessId", "businessName")
       VALUES ('${ownerUid}', '${OWNER}', 'Nakato Owner', 'business_owner', '${STORE}',
               'Nakato Traders')`,
  );
}, 120_000);

afterAll(async () => {
  for (const controller of controllers) controller.stop();
  vi.unstubAllEnvs();
  await cloud?.stop();
  await bridge?.stop();
});

describe('a sign-out while the persisted session is being taken up', () => {
  it('stays signed out once the held session work completes', async () => {
    const first = await openWindow();
    await first.start();
    await first.signIn(OWNER, TEST_PASSWORD);
    first.stop();

    const gate = new TokenWriteGate(globalThis.__KORVANI_BRIDGE__!);
    const shim = globalThis.__KORVANI_BRIDGE__;
    globalThis.__KORVANI_BRIDGE__ = gate.bridge;
    try {
      const window = await openWindow();
      const restored = window.start();
      await gate.firstHeld();
      await window.signOut();
      await gate.release();
      await restored;
      await settle();

      expect(window.getState()).toMatchObject({ user: null, userProfile: null, loading: false });
      expect(localStorage.getItem('korvani:user-profile')).toBeNull();
    } finally {
      globalThis.__KORVANI_BRIDGE__ = shim;
    }
  });
});
