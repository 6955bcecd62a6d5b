import {
  afterAll,
  afterEach,
  beforeAll,
  beforeEach,
  describe,
  expect,
  it,
  vi,
  type MockInstance,
} from 'vitest';
import { startBridgeServer, type BridgeServer } from '../../tests/support/bridge-server';
import { installWebView, type WebView } from '../../tests/support/web-view';
import { execute, selectAll } from '../store/db';
import { DEVICE_ID_KEY } from '../platform/device-id';
import {
  OFFLINE_LOGIN_MESSAGES,
  OfflineLoginError,
  clearOfflineSession,
  clearOfflineSessionsForDeleted,
  decryptStoredToken,
  getOfflineSessionByUserId,
  hasUsableOfflineSession,
  isCurrentSessionRevokedLocal,
  peekOfflineSession,
  saveOfflineSession,
  tryOfflineLogin,
  updateOfflineSessionToken,
  type OfflineLoginFailure,
  type SaveOfflineSessionInput,
} from './offline-session';

const DEVICE_A = '0b7f0c0e-7c1e-4d3a-9a55-0e0b8b7f1a01';
const DEVICE_B = '0b7f0c0e-7c1e-4d3a-9a55-0e0b8b7f1a02';
const DAY = 86_400_000;
const T0 = Date.parse('2024-03-01T08:00:00.000Z');

let server: BridgeServer;
let view: WebView;
type ConsoleSpy = MockInstance<(...parts: unknown[]) => void>;
let info: ConsoleSpy;
let warn: ConsoleSpy;
let error: ConsoleSpy;

beforeAll(async () => {
  server = await startBridgeServer();
});

afterAll(async () => {
  await server.stop();
});

beforeEach(async () => {
  view = installWebView();
  onDevice(DEVICE_A);
  info = vi.spyOn(console, 'info').mockImplementation(() => undefined);
  warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
  error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
  for (const table of ['offline_sessions', 'users', 'businesses']) {
    await execute(`DELETE FROM ${table}`);
  }
});

afterEach(() => {
  vi.useRealTimers();
  view.restore();
});

function onDevice(deviceId: string): void {
  view.storage.setItem(DEVICE_ID_KEY, deviceId);
}

function atTime(ms: number): void {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(ms);
}

const ANN: SaveOfflineSessionInput = {
  userId: 'u-ann',
  email: ' Ann@Shop.Example ',
  password: 'Secret-123',
  displayName: 'Ann Namata',
  role: 'cashier',
  businessId: 'biz-1',
  businessName: 'Namata Hardware',
  branchId: 'br-1',
  accessToken: 'access-token-ann',
};

async function sessionRows() {
  return selectAll<Record<string, string | null>>(
    'SELECT * FROM offline_sessions ORDER BY user_id',
  );
}

async function addUser(
  uid: string,
  fields: { businessId?: string; status?: string; deletedAt?: string },
) {
  await execute(
    'INSERT INTO users (uid, email, businessId, status, deletedAt) VALUES (?, ?, ?, ?, ?)',
    [
      uid,
      `${uid}@shop.example`,
      fields.businessId ?? null,
      fields.status ?? 'active',
      fields.deletedAt ?? null,
    ],
  );
}

async function addBusiness(id: string, deletedAt: string | null = null) {
  await execute('INSERT INTO businesses (id, name, deletedAt) VALUES (?, ?, ?)', [
    id,
    id,
    deletedAt,
  ]);
}

async function refusal(email: string, password: string): Promise<OfflineLoginError> {
  const failure = await tryOfflineLogin(email, password).then(
    () => null,
    (reason: unknown) => reason,
  );
  expect(failure).toBeInstanceOf(OfflineLoginError);
  return failure as OfflineLoginError;
}

async function withoutBridge<T>(work: () => Promise<T>): Promise<T> {
  const bridge = globalThis.__KORVANI_BRIDGE__;
  globalThis.__KORVANI_BRIDGE__ = undefined;
  try {
    return await work();
  } finally {
    globalThis.__KORVANI_BRIDGE__ = bridge;
  }
}

describe('saving an offline session', () => {
  it('keeps a verifier and a token sealed to this device, never the password or token', async () => {
    atTime(T0);
    const session = await saveOfflineSession(ANN);

    expect(session).toEqual({
      userId: 'u-ann',
      email: 'ann@shop.example',
      displayName: 'Ann Namata',
      role: 'cashier',
      businessId: 'biz-1',
      businessName: 'Namata Hardware',
      branchId: 'br-1',
      deviceId: DEVICE_A,
      createdAt: '2024-03-01T08:00:00.000Z',
      expiresAt: '2024-03-15T08:00:00.000Z',
    });
    const [row] = await sessionRows();
    expect(row).toMatchObject({
      email: 'ann@shop.example',
      device_id: DEVICE_A,
      last_used_at: '2024-03-01T08:00:00.000Z',
    });
    expect(JSON.stringify(row)).not.toMatch(/Secret-123|access-token-ann/);
    expect(row?.password_hash).toMatch(/^[A-Za-z0-9+/]{43}=$/);
    expect(row?.password_salt).toMatch(/^[A-Za-z0-9+/]{22}==$/);
    await expect(decryptStoredToken(row?.access_token, DEVICE_A)).resolves.toBe('access-token-ann');
    await expect(decryptStoredToken(row?.access_token, DEVICE_B)).resolves.toBe('');
    expect(info).toHaveBeenCalledWith('[offline] Saving offline session for', 'ann@shop.example');
  });

  it('fills in display name and role, and stores no token when none is given', async () => {
    const session = await saveOfflineSession({
      userId: 'u-min',
      email: 'min@shop.example',
      password: 'pw',
    });
    expect(session).toMatchObject({
      displayName: '',
      role: 'salesperson',
      businessId: null,
      businessName: null,
      branchId: null,
    });
    expect((await sessionRows())[0]?.access_token).toBeNull();
  });

  it.each([
    [undefined, 14],
    [0, 1],
    [-3, 1],
    [0.5, 1],
    [30, 30],
  ])('validity of %j days lasts %d days', async (validityDays, days) => {
    const input = validityDays === undefined ? ANN : { ...ANN, validityDays };
    const session = await saveOfflineSession(input);
    expect(Date.parse(session.expiresAt) - Date.parse(session.createdAt)).toBe(days * DAY);
  });

  it('replaces the row of the same user and of the same e-mail', async () => {
    await saveOfflineSession(ANN);
    await saveOfflineSession({ ...ANN, password: 'New-Password-1' });
    expect((await refusal('ann@shop.example', 'Secret-123')).reason).toBe('wrong-password');
    await expect(tryOfflineLogin('ann@shop.example', 'New-Password-1')).resolves.toBeDefined();

    // Another account signs in with the same e-mail on this computer.
    await saveOfflineSession({ ...ANN, userId: 'u-ann-2', email: 'ANN@shop.example' });
    const rows = await sessionRows();
    expect(rows.map((row) => row.user_id)).toEqual(['u-ann-2']);
    await expect(peekOfflineSession('ann@shop.example')).resolves.toMatchObject({
      userId: 'u-ann-2',
    });
  });
});

describe('offline sign-in', () => {
  it.each(['ann@shop.example', '  ANN@Shop.EXAMPLE\t'])(
    'finds the session for %j and records the time',
    async (typed) => {
      atTime(T0);
      await saveOfflineSession(ANN);
      atTime(T0 + 3 * DAY);

      const session = await tryOfflineLogin(typed, 'Secret-123');

      expect(session).toMatchObject({
        userId: 'u-ann',
        email: 'ann@shop.example',
        role: 'cashier',
      });
      expect(session).not.toHaveProperty('password_hash');
      expect((await sessionRows())[0]?.last_used_at).toBe(new Date(T0 + 3 * DAY).toISOString());
      expect(info).toHaveBeenCalledWith(
        '[offline] Offline login successful for',
        'ann@shop.example',
        'u-ann',
      );
    },
  );

  interface RefusalCase {
    name: string;
    arrange: () => Promise<void>;
    email?: string;
    password?: string;
    reason: OfflineLoginFailure;
    /** User ids whose sessions remain afterwards. */
    remaining: string[];
  }

  const refusals: RefusalCase[] = [
    {
      name: 'an e-mail without a session',
      arrange: async () => {
        await saveOfflineSession(ANN);
      },
      email: 'ben@shop.example',
      reason: 'no-session',
      remaining: ['u-ann'],
    },
    {
      name: 'an expired session, before the password is looked at',
      arrange: async () => {
        atTime(T0);
        await saveOfflineSession({ ...ANN, validityDays: 1 });
        atTime(T0 + DAY);
      },
      password: 'wrong',
      reason: 'expired',
      remaining: ['u-ann'],
    },
    {
      name: 'an expiry that is not a time',
      arrange: async () => {
        await saveOfflineSession(ANN);
        await execute("UPDATE offline_sessions SET expires_at = 'soon'");
      },
      reason: 'expired',
      remaining: ['u-ann'],
    },
    {
      name: 'a session of another installation, even with the right password',
      arrange: async () => {
        await saveOfflineSession(ANN);
        onDevice(DEVICE_B);
      },
      reason: 'other-device',
      remaining: ['u-ann'],
    },
    {
      name: 'a deleted user, checked before the device',
      arrange: async () => {
        await saveOfflineSession(ANN);
        await addUser('u-ann', { businessId: 'biz-1', status: 'deleted' });
        onDevice(DEVICE_B);
      },
      reason: 'revoked',
      remaining: [],
    },
    {
      name: 'a user with a deletion time, before the password',
      arrange: async () => {
        await saveOfflineSession(ANN);
        await saveOfflineSession({ ...ANN, userId: 'u-ben', email: 'ben@shop.example' });
        await addUser('u-ann', { status: 'active', deletedAt: '2024-03-02T00:00:00.000Z' });
      },
      password: 'wrong',
      reason: 'revoked',
      remaining: ['u-ben'],
    },
    {
      name: 'a wrong password',
      arrange: async () => {
        await saveOfflineSession(ANN);
        await addUser('u-ann', { businessId: 'biz-1' });
        await addBusiness('biz-1');
      },
      password: 'secret-123',
      reason: 'wrong-password',
      remaining: ['u-ann'],
    },
    {
      name: 'a damaged verifier',
      arrange: async () => {
        await saveOfflineSession(ANN);
        await execute("UPDATE offline_sessions SET password_salt = '*not base64*'");
      },
      reason: 'wrong-password',
      remaining: ['u-ann'],
    },
  ];

  it.each(refusals)(
    'refuses $name',
    async ({ arrange, email = 'ann@shop.example', password = 'Secret-123', reason, remaining }) => {
      await arrange();

      const failure = await refusal(email, password);

      expect(failure.reason).toBe(reason);
      expect(failure.message).toBe(OFFLINE_LOGIN_MESSAGES[reason]);
      expect((await sessionRows()).map((row) => row.user_id)).toEqual(remaining);
      const warnings = warn.mock.calls.map((call) => call.map(String).join(' '));
      expect(warnings.some((line) => line.includes(reason) && line.includes(email))).toBe(true);
    },
  );

  it('uses the exact user messages', () => {
    expect(Object.values(OFFLINE_LOGIN_MESSAGES)).toEqual([
      'No offline session found for this account. Please sign in once while online to enable offline access.',
      'Your offline session has expired. Please connect to the internet and sign in again.',
      'Access revoked. Please contact administrator.',
      'This offline session belongs to a different device. Please sign in online to register this computer.',
      'Invalid email or password.',
    ]);
  });

  it('removes the sessions of every user of a deleted store on the first attempt', async () => {
    await saveOfflineSession(ANN);
    // Ben has no local profile: only his session names the store.
    await saveOfflineSession({ ...ANN, userId: 'u-ben', email: 'ben@shop.example' });
    await saveOfflineSession({
      ...ANN,
      userId: 'u-cat',
      email: 'cat@shop.example',
      businessId: 'biz-2',
    });
    await addUser('u-ann', { businessId: 'biz-1' });
    await addBusiness('biz-1', '2024-03-02T00:00:00.000Z');
    await addBusiness('biz-2');

    expect((await refusal('ann@shop.example', 'Secret-123')).reason).toBe('revoked');

    expect((await sessionRows()).map((row) => row.user_id)).toEqual(['u-cat']);
    expect((await refusal('ben@shop.example', 'Secret-123')).reason).toBe('no-session');
    await expect(tryOfflineLogin('cat@shop.example', 'Secret-123')).resolves.toMatchObject({
      userId: 'u-cat',
    });
  });

  it('signs in when the revocation check cannot read the local tables', async () => {
    await saveOfflineSession(ANN);
    await execute('ALTER TABLE users RENAME TO users_unreadable');
    try {
      await expect(tryOfflineLogin('ann@shop.example', 'Secret-123')).resolves.toMatchObject({
        userId: 'u-ann',
      });
    } finally {
      await execute('ALTER TABLE users_unreadable RENAME TO users');
    }
    expect(warn).toHaveBeenCalledWith(
      '[offline] Revocation check failed (continuing):',
      expect.anything(),
    );
  });
});

describe('token renewal', () => {
  it('keeps the session of a user who is online from time to time', async () => {
    atTime(T0);
    await saveOfflineSession(ANN);

    atTime(T0 + 13 * DAY);
    await updateOfflineSessionToken('u-ann', 'access-token-2');
    atTime(T0 + 20 * DAY);
    await expect(tryOfflineLogin('ann@shop.example', 'Secret-123')).resolves.toBeDefined();
    const [row] = await sessionRows();
    await expect(decryptStoredToken(row?.access_token, DEVICE_A)).resolves.toBe('access-token-2');
    expect(info).toHaveBeenCalledWith(
      '[offline] Updating session after reconnect for userId=u-ann',
    );

    atTime(T0 + 27 * DAY + 1);
    expect((await refusal('ann@shop.example', 'Secret-123')).reason).toBe('expired');
  });

  it('never fails, and logs when it could not store the token', async () => {
    await expect(updateOfflineSessionToken('u-nobody', 'tok')).resolves.toBeUndefined();
    expect(await sessionRows()).toEqual([]);

    await withoutBridge(() => updateOfflineSessionToken('u-ann', 'tok'));
    expect(error).toHaveBeenCalledWith(
      '[offline-auth.updateOfflineSessionToken] failed:',
      expect.any(Error),
    );
  });
});

describe('session lookups', () => {
  it.each([
    ['this device, unexpired', DEVICE_A, 0, true],
    ['another device', DEVICE_B, 0, false],
    ['expired', DEVICE_A, 15 * DAY, false],
  ])('%s: usable %s', async (_name, device, later, usable) => {
    atTime(T0);
    await saveOfflineSession(ANN);
    onDevice(device);
    atTime(T0 + later);

    expect(await hasUsableOfflineSession()).toBe(usable);
    const session = await getOfflineSessionByUserId('u-ann');
    expect(session?.userId ?? null).toBe(usable ? 'u-ann' : null);
  });

  it('answer "none" when the store cannot be reached', async () => {
    await saveOfflineSession(ANN);
    await withoutBridge(async () => {
      await expect(hasUsableOfflineSession()).resolves.toBe(false);
      await expect(getOfflineSessionByUserId('u-ann')).resolves.toBeNull();
      await expect(isCurrentSessionRevokedLocal('u-ann')).resolves.toEqual({
        revoked: false,
        reason: null,
      });
    });
  });

  it.each([
    ['no local profile', async () => {}, undefined, null],
    ['an active user', () => addUser('u-x', { businessId: 'biz-1' }), undefined, null],
    ['a deleted user', () => addUser('u-x', { status: 'deleted' }), undefined, 'user'],
    [
      'a user with a deletion time',
      () => addUser('u-x', { deletedAt: '2024-01-01' }),
      undefined,
      'user',
    ],
    [
      "the user's store deleted",
      async () => {
        await addUser('u-x', { businessId: 'biz-1' });
        await addBusiness('biz-1', '2024-01-01');
      },
      'biz-other',
      'clinic',
    ],
    [
      'the given store deleted, user without one',
      async () => {
        await addUser('u-x', {});
        await addBusiness('biz-1', '2024-01-01');
      },
      'biz-1',
      'clinic',
    ],
    [
      "the user's own store alive, another given store deleted",
      async () => {
        await addUser('u-x', { businessId: 'biz-1' });
        await addBusiness('biz-1');
        await addBusiness('biz-2', '2024-01-01');
      },
      'biz-2',
      null,
    ],
  ] as const)('revocation with %s', async (_name, arrange, businessId, reason) => {
    await arrange();
    await expect(isCurrentSessionRevokedLocal('u-x', businessId)).resolves.toEqual({
      revoked: reason !== null,
      reason,
    });
  });
});

describe('clearing sessions', () => {
  async function saveThree() {
    await saveOfflineSession(ANN);
    await saveOfflineSession({ ...ANN, userId: 'u-ben', email: 'ben@shop.example' });
    await saveOfflineSession({
      ...ANN,
      userId: 'u-cat',
      email: 'cat@shop.example',
      businessId: 'biz-2',
    });
  }

  it('clears one user, then everybody', async () => {
    await saveThree();
    await clearOfflineSession('u-ben');
    expect((await sessionRows()).map((row) => row.user_id)).toEqual(['u-ann', 'u-cat']);
    await clearOfflineSession();
    expect(await sessionRows()).toEqual([]);
  });

  it('clears deleted users and stores and counts the ids processed', async () => {
    await saveThree();
    const count = await clearOfflineSessionsForDeleted(['u-ann', 'u-missing'], ['biz-2']);
    expect(count).toBe(3);
    expect((await sessionRows()).map((row) => row.user_id)).toEqual(['u-ben']);
    expect(info).toHaveBeenCalledWith('[offline] Cleared offline_sessions for deleted users:', 2);
    expect(info).toHaveBeenCalledWith(
      '[offline] Cleared offline_sessions for deleted businesses:',
      1,
    );
    await expect(clearOfflineSessionsForDeleted([], [])).resolves.toBe(0);
  });

  it('only logs failures, returning the count so far', async () => {
    await withoutBridge(async () => {
      await expect(clearOfflineSession()).resolves.toBeUndefined();
      await expect(clearOfflineSessionsForDeleted(['u-ann'], ['biz-1'])).resolves.toBe(0);
    });
    expect(error).toHaveBeenCalledWith(
      '[offline-auth.clearOfflineSessionsForDeleted] failed:',
      expect.any(Error),
    );
  });
});
