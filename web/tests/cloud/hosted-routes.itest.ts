// The hosted web app's /api routes on a real korvani-cloud and PostgreSQL, called through the front
// end's own hosted-route caller: set-up of the first System Admin, an owner's registration up to
// their store, staff accounts, and the operator's overviews, each with the callers who must be
// refused.
import { createHmac } from 'node:crypto';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import {
  HOSTED_ROUTES,
  callHostedRoute,
  requestHostedJson,
  type HostedRouteRequest,
} from '../../src/platform/cloud/hosted-routes';
import { HostedRouteError } from '../../src/platform/cloud/response-reader';
import {
  cloudClient,
  followLink,
  lastMailTo,
  linkIn,
  startCloudServer,
  type CloudServer,
} from '../support/cloud-server';
import { sqlOn } from '../support/cloud-users';

const SETUP_KEY = 'setup-key-for-tests-0123456789';
const PASSWORD = 'Counter-Top-42';
const ROOT = 'root@korvani.example';
const OWNER_A = 'owner@kato.example';
const OWNER_B = 'owner@mbale.example';
const OWNER_C = 'owner@lira.example';
const STAFF_B = 'cashier@mbale.example';

type Body = Record<string, unknown>;

let server: CloudServer;
const tokens: Record<string, string> = {};
let storeA = '';
let storeB = '';
let mainA = '';
let mainB = '';

function sql(text: string): Promise<string> {
  return sqlOn(server, text);
}

/** Status and JSON body of a call, successful or not. */
async function answer(
  path: string,
  request: HostedRouteRequest,
): Promise<{ status: number; body: Body }> {
  const response = await callHostedRoute(path, request);
  return { status: response.status, body: (await response.json()) as Body };
}

/** The refusal text the shared reader raises for a call that must fail. */
async function refusal(path: string, request: HostedRouteRequest): Promise<string> {
  try {
    await requestHostedJson(path, request, 'no error text');
  } catch (error) {
    if (error instanceof HostedRouteError) return error.message;
    throw error;
  }
  throw new Error(`${path} succeeded but should have been refused`);
}

function token(name: string): string {
  const value = tokens[name];
  if (value === undefined) throw new Error(`no token for ${name} yet`);
  return value;
}

async function signIn(email: string, password = PASSWORD): Promise<string> {
  const { data, error } = await cloudClient(server).auth.signInWithPassword({ email, password });
  if (error || !data.session) throw new Error(`sign-in of ${email} failed: ${error?.message}`);
  return data.session.access_token;
}

/** An owner's self-registration as the sign-up page performs it, up to the confirmed address. */
async function registerOwner(
  email: string,
  businessName: string,
  metadata: Body = {},
): Promise<string> {
  await requestHostedJson(
    HOSTED_ROUTES.registerPending,
    {
      accessToken: server.publishableKey,
      body: {
        email,
        phone: '0772 123 456',
        ownerName: 'Grace Auma',
        businessName,
        businessType: 'Hardware Store',
        location: 'Kampala Road',
        multiBranch: true,
        estimatedStaffCount: 4,
      },
    },
    'Could not start registration.',
  );
  const { data, error } = await cloudClient(server).auth.signUp({
    email,
    password: PASSWORD,
    options: { data: metadata },
  });
  if (error || !data.user) throw new Error(`sign-up failed: ${error?.message}`);
  await requestHostedJson(
    HOSTED_ROUTES.linkPendingUser,
    { accessToken: server.publishableKey, body: { email, authUserId: data.user.id } },
    'link failed',
  );
  await followLink(linkIn(await lastMailTo(server, email)));
  return signIn(email);
}

async function completeSignup(token: string): Promise<Body> {
  return requestHostedJson(
    HOSTED_ROUTES.completeSignup,
    { accessToken: token, body: {} },
    'setup failed',
  );
}

function forgedToken(subject: string): string {
  const part = (value: object) => Buffer.from(JSON.stringify(value)).toString('base64url');
  const exp = Math.floor(Date.now() / 1000) + 3600;
  const input = `${part({ alg: 'HS256', typ: 'JWT' })}.${part({ sub: subject, role: 'authenticated', exp })}`;
  const signature = createHmac('sha256', 'not-the-server-secret-0123456789abcdef')
    .update(input)
    .digest();
  return `${input}.${signature.toString('base64url')}`;
}

beforeAll(async () => {
  server = await startCloudServer({ args: ['--setup-key', SETUP_KEY] });
  vi.stubEnv('VITE_KORVANI_CLOUD_URL', server.url);
  vi.stubEnv('VITE_KORVANI_CLOUD_KEY', server.publishableKey);
  vi.stubEnv('VITE_KORVANI_WEB_APP_URL', server.url);
});

afterAll(async () => {
  vi.unstubAllEnvs();
  await server?.stop();
});

describe('/api/setup', () => {
  const setup = (setupKey: string, email = ROOT) =>
    answer(HOSTED_ROUTES.setup, {
      body: { displayName: 'Root Operator', email, password: PASSWORD, setupKey },
    });

  it('refuses a wrong key, creates the first System Admin once, then refuses for good', async () => {
    const wrong = await setup('setup-key-for-tests-012345678X');
    expect(wrong).toEqual({
      status: 403,
      body: { ok: false, error: 'The setup key is not correct.', code: 'forbidden' },
    });

    const first = await setup(SETUP_KEY);
    expect(first.status).toBe(200);
    expect(first.body.ok).toBe(true);
    tokens['root'] = await signIn(ROOT);
    expect(
      await sql(`SELECT role || ' ' || "displayName" FROM users WHERE email = '${ROOT}'`),
    ).toBe('master_admin Root Operator');
    expect(await sql(`SELECT "by" FROM system WHERE key = 'initialized'`)).toBe(first.body.userId);

    const again = await setup(SETUP_KEY, 'second@korvani.example');
    expect(again.status).toBe(409);
    expect(await sql(`SELECT count(*) FROM users WHERE role = 'master_admin'`)).toBe('1');
  });
});

describe('registration up to the store', () => {
  it('creates the store, its MAIN branch and the owner profile once however often it is called', async () => {
    tokens['ownerA'] = await registerOwner(OWNER_A, 'Kato Hardware');
    const first = await completeSignup(token('ownerA'));
    const second = await completeSignup(token('ownerA'));
    expect(first).toMatchObject({ ok: true, alreadyProvisioned: false, redirect: '/dashboard' });
    expect(second).toMatchObject({
      ok: true,
      alreadyProvisioned: true,
      businessId: first.businessId,
    });
    storeA = String(first.businessId);

    const store = await sql(
      `SELECT concat_ws('|', name, "businessType", "contactPhone", address, "ownerDisplayName",
                        "multiBranchOptIn", "estimatedStaffCount")
       FROM businesses WHERE "contactEmail" = '${OWNER_A}'`,
    );
    expect(store).toBe('Kato Hardware|hardware_store|0772 123 456|Kampala Road|Grace Auma|t|4');
    expect(
      await sql(
        `SELECT string_agg("branchCode", ',') FROM branches WHERE "businessId" = '${storeA}'`,
      ),
    ).toBe('MAIN');
    expect(
      await sql(`SELECT role || ' ' || "businessId" FROM users WHERE email = '${OWNER_A}'`),
    ).toBe(`business_owner ${storeA}`);
    mainA = await sql(`SELECT id FROM branches WHERE "businessId" = '${storeA}'`);
  });

  it('gives five concurrent calls one store between them', async () => {
    const token = await registerOwner(OWNER_C, 'Lira Wholesale');
    const answers = await Promise.all(Array.from({ length: 5 }, () => completeSignup(token)));
    expect(answers.filter((a) => a.alreadyProvisioned === false)).toHaveLength(1);
    expect(new Set(answers.map((a) => a.businessId)).size).toBe(1);
    const counts = await sql(
      `SELECT (SELECT count(*) FROM businesses WHERE "contactEmail" = '${OWNER_C}') || ' ' ||
              (SELECT count(*) FROM branches WHERE "businessId" = '${String(answers[0]?.businessId)}') || ' ' ||
              (SELECT count(*) FROM users WHERE email = '${OWNER_C}')`,
    );
    expect(counts).toBe('1 1 1');
  });

  it('takes the sign-up details over the registration form, mapping the type to its key', async () => {
    tokens['ownerB'] = await registerOwner(OWNER_B, 'Form Name', {
      business_name: 'Mbale Agro',
      business_type: 'Clinic / Drug Shop',
      phone_e164: '+256772123456',
      owner_name: 'Peter Okello',
    });
    const done = await completeSignup(token('ownerB'));
    storeB = String(done.businessId);
    expect(
      await sql(
        `SELECT concat_ws('|', name, "businessType", "contactPhone") FROM businesses WHERE id = '${storeB}'`,
      ),
    ).toBe('Mbale Agro|clinic_drug_shop|+256772123456');
    mainB = await sql(`SELECT id FROM branches WHERE "businessId" = '${storeB}'`);
  });

  it('answers an address that already has an account like any other, and links only the real account', async () => {
    // Telling it apart would reveal which addresses have accounts; the details are not kept.
    const registered = await answer(HOSTED_ROUTES.registerPending, {
      accessToken: server.publishableKey,
      body: { email: OWNER_A, phone: '0772000000', ownerName: 'X', businessName: 'Y' },
    });
    expect(registered).toEqual({ status: 200, body: { ok: true } });
    expect(
      await sql(
        `SELECT count(*) FROM korvani_hosted.pending_registrations WHERE email = '${OWNER_A}' AND owner_name = 'X'`,
      ),
    ).toBe('0');
    const fresh = 'fresh@x.example';
    await requestHostedJson(
      HOSTED_ROUTES.registerPending,
      {
        accessToken: server.publishableKey,
        body: { email: fresh, phone: '0772000000', ownerName: 'X', businessName: 'Y' },
      },
      'x',
    );
    const foreign = await sql(`SELECT id FROM auth.users WHERE email = '${OWNER_B}'`);
    const link = await answer(HOSTED_ROUTES.linkPendingUser, {
      accessToken: server.publishableKey,
      body: { email: fresh, authUserId: foreign },
    });
    expect(link.status).toBe(404);
    expect(
      await sql(
        `SELECT auth_user_id IS NULL FROM korvani_hosted.pending_registrations WHERE email = '${fresh}'`,
      ),
    ).toBe('t');
    expect(
      await refusal(HOSTED_ROUTES.registerPending, {
        accessToken: server.publishableKey,
        body: { email: 'new@x.example', phone: '', ownerName: 'X', businessName: 'Y' },
      }),
    ).toBe('Please fill in all required fields.');
  });

  it('refuses to provision an account that registered nothing', async () => {
    const email = 'bare@x.example';
    const { error } = await cloudClient(server).auth.signUp({ email, password: PASSWORD });
    expect(error).toBeNull();
    await followLink(linkIn(await lastMailTo(server, email)));
    const outcome = await answer(HOSTED_ROUTES.completeSignup, {
      accessToken: await signIn(email),
      body: {},
    });
    expect(outcome.status).toBe(422);
    expect(await sql(`SELECT count(*) FROM users WHERE email = '${email}'`)).toBe('0');
  });
});

describe('/api/auth/password-changed-notify', () => {
  it('mails the account holder once a minute however often it is called', async () => {
    const first = await requestHostedJson(
      HOSTED_ROUTES.passwordChangedNotify,
      { accessToken: token('ownerA'), body: {} },
      'x',
    );
    const second = await requestHostedJson(
      HOSTED_ROUTES.passwordChangedNotify,
      { accessToken: token('ownerA'), body: {} },
      'x',
    );
    expect([first.sent, second.sent]).toEqual([true, false]);
    const mails = (await server.mailbox()).filter((mail) =>
      /password was changed/.test(mail.subject),
    );
    expect(mails.map((mail) => mail.to)).toEqual([OWNER_A]);
  });
});

describe('/api/admin/create-user', () => {
  const staff = (overrides: Body): Body => ({
    email: 'cashier@kato.example',
    password: PASSWORD,
    displayName: 'Sarah Cashier',
    role: 'cashier',
    businessId: storeA,
    branchId: mainA,
    ...overrides,
  });

  it('lets an owner create a working staff account in their own store, once', async () => {
    const created = await requestHostedJson(
      HOSTED_ROUTES.createUser,
      { accessToken: token('ownerA'), body: staff({}) },
      'x',
    );
    expect(created).toMatchObject({
      ok: true,
      alreadyExists: false,
      user: {
        role: 'cashier',
        businessId: storeA,
        branchId: mainA,
        businessName: 'Kato Hardware',
        status: 'active',
      },
    });
    tokens['cashierA'] = await signIn('cashier@kato.example');

    const repeated = await requestHostedJson(
      HOSTED_ROUTES.createUser,
      { accessToken: token('ownerA'), body: staff({}) },
      'x',
    );
    expect(repeated).toMatchObject({ ok: true, alreadyExists: true, uid: created.uid });
    expect(await sql(`SELECT count(*) FROM auth.users WHERE email = 'cashier@kato.example'`)).toBe(
      '1',
    );
  });

  it('lets the System Admin create staff in any store and a store manager below them', async () => {
    await requestHostedJson(
      HOSTED_ROUTES.createUser,
      {
        accessToken: token('root'),
        body: staff({ email: STAFF_B, businessId: storeB, branchId: mainB }),
      },
      'x',
    );
    await requestHostedJson(
      HOSTED_ROUTES.createUser,
      {
        accessToken: token('ownerA'),
        body: staff({ email: 'manager@kato.example', role: 'store_manager', branchId: null }),
      },
      'x',
    );
    tokens['managerA'] = await signIn('manager@kato.example');
    expect(await sql(`SELECT "businessId" FROM users WHERE email = '${STAFF_B}'`)).toBe(storeB);
  });

  const createRefusals: [string, string, Body, string][] = [
    ['a cashier', 'cashierA', {}, 'Only a Master Admin or store owner can create new users.'],
    [
      "another store's id",
      'ownerA',
      { businessId: 'STORE_B' },
      'You can only create users for your own store.',
    ],
    [
      'a System Admin',
      'ownerA',
      { role: 'master_admin' },
      'Cannot create a Master Admin from this account.',
    ],
    [
      'a manager creating a manager',
      'managerA',
      { role: 'store_manager' },
      'Only the business owner can grant the store_manager role.',
    ],
    [
      "another store's branch",
      'ownerA',
      { branchId: 'MAIN_B' },
      'That branch is not an active branch of this store.',
    ],
    [
      'a cashier without a branch',
      'ownerA',
      { branchId: null },
      'Select a branch for this staff member.',
    ],
    ['an unknown role', 'ownerA', { role: 'superuser' }, 'Unknown role: superuser'],
    [
      'a short password',
      'ownerA',
      { password: 'short' },
      'Password must be at least 8 characters.',
    ],
    [
      'an address in use',
      'ownerA',
      { email: STAFF_B },
      'A user with this email address already exists.',
    ],
  ];
  it.each(createRefusals)('refuses %s', async (_case, caller, overrides, message) => {
    const resolved = Object.fromEntries(
      Object.entries(overrides).map(([key, value]) => [
        key,
        value === 'STORE_B' ? storeB : value === 'MAIN_B' ? mainB : value,
      ]),
    );
    const email = `refused-${Object.keys(overrides).join('-') || 'caller'}@kato.example`;
    const body = staff({ email, ...resolved });
    expect(await refusal(HOSTED_ROUTES.createUser, { accessToken: token(caller), body })).toBe(
      message,
    );
    if (body.email !== STAFF_B)
      expect(await sql(`SELECT count(*) FROM auth.users WHERE email = '${email}'`)).toBe('0');
  });
});

describe('/api/admin/update-user', () => {
  const uidOf = (email: string) => sql(`SELECT uid FROM users WHERE email = '${email}'`);
  const update = (caller: string, body: Body) =>
    requestHostedJson(
      HOSTED_ROUTES.updateUser,
      { method: 'PATCH', accessToken: token(caller), body },
      'x',
    );

  it('changes name, role, branch and status, and drops the branch of a role that works store-wide', async () => {
    const uid = await uidOf('cashier@kato.example');
    const salesperson = await update('ownerA', {
      uid,
      displayName: '  Sarah N. ',
      role: 'salesperson',
      branchId: mainA,
      status: 'inactive',
    });
    expect(salesperson.user).toMatchObject({
      displayName: 'Sarah N.',
      role: 'salesperson',
      branchId: mainA,
      status: 'inactive',
    });
    const viewer = await update('managerA', {
      uid,
      displayName: 'Sarah N.',
      role: 'viewer',
      branchId: mainA,
      status: 'active',
    });
    expect(viewer.user).toMatchObject({ role: 'viewer', branchId: null, status: 'active' });
  });

  const updateRefusals: [string, string, string, Body, string][] = [
    [
      'the owner of another store',
      'ownerB',
      'cashier@kato.example',
      {},
      'You can only update users of your own store.',
    ],
    [
      'a staff member',
      'cashierA',
      'manager@kato.example',
      {},
      'Only a Master Admin or store owner can update users.',
    ],
    [
      'an owner account',
      'managerA',
      OWNER_A,
      {},
      'System Admin and Business Owner accounts cannot be edited here.',
    ],
    [
      'their own account',
      'managerA',
      'manager@kato.example',
      {},
      'You cannot change your own account here.',
    ],
    [
      'a System Admin role',
      'ownerA',
      'cashier@kato.example',
      { role: 'master_admin' },
      'This role cannot be given here.',
    ],
    [
      "another store's branch",
      'ownerA',
      'cashier@kato.example',
      { role: 'cashier', branchId: 'MAIN_B' },
      'That branch is not an active branch of this store.',
    ],
    [
      'an unknown status',
      'ownerA',
      'cashier@kato.example',
      { status: 'deleted' },
      'Status must be active or inactive.',
    ],
  ];
  it.each(updateRefusals)('refuses %s', async (_case, caller, target, overrides, message) => {
    const resolved = Object.fromEntries(
      Object.entries(overrides).map(([k, v]) => [k, v === 'MAIN_B' ? mainB : v]),
    );
    const before = await sql(
      `SELECT concat_ws('|', role, "branchId", status) FROM users WHERE email = '${target}'`,
    );
    const body = { uid: await uidOf(target), ...resolved };
    expect(
      await refusal(HOSTED_ROUTES.updateUser, {
        method: 'PATCH',
        accessToken: token(caller),
        body,
      }),
    ).toBe(message);
    expect(
      await sql(
        `SELECT concat_ws('|', role, "branchId", status) FROM users WHERE email = '${target}'`,
      ),
    ).toBe(before);
  });
});

describe('/api/admin/store-branches and /api/admin/saas-stats', () => {
  it("gives the System Admin a store's branches with their staff", async () => {
    const overview = await requestHostedJson(
      HOSTED_ROUTES.storeBranches,
      { accessToken: token('root'), query: { businessId: storeA } },
      'x',
    );
    expect(overview).toMatchObject({
      ok: true,
      business: { id: storeA, name: 'Kato Hardware', multiBranchOptIn: true },
      activeBranchCount: 1,
      totalStaffCount: 3,
      unassignedStaffCount: 0,
      branches: [
        { id: mainA, branchCode: 'MAIN', status: 'active', staffCount: 0, managerName: null },
      ],
    });
  });

  const overviewRefusals: [string, string, () => string, number][] = [
    ['an owner asking for another store', 'ownerA', () => storeB, 403],
    ['a cashier', 'cashierA', () => storeA, 403],
    ['a store that does not exist', 'root', () => 'no-such-store', 404],
    ['no store id', 'root', () => '', 400],
  ];
  it.each(overviewRefusals)('refuses %s', async (_case, caller, store, status) => {
    const outcome = await answer(HOSTED_ROUTES.storeBranches, {
      accessToken: token(caller),
      query: { businessId: store() },
    });
    expect(outcome.status).toBe(status);
    expect(outcome.body.ok).toBe(false);
  });

  it('counts the platform for the System Admin only', async () => {
    const { stats } = await requestHostedJson<{ stats: Body }>(
      HOSTED_ROUTES.saasStats,
      { accessToken: token('root') },
      'x',
    );
    expect(stats).toMatchObject({
      totalStores: 3,
      totalBranches: 3,
      totalOwners: 3,
      totalStaffAccounts: 3,
      totalUsers: 7,
    });
    expect((stats.recentlyActive as Body[]).map((store) => store.id)).toContain(storeA);
    expect(await refusal(HOSTED_ROUTES.saasStats, { accessToken: token('ownerA') })).toBe(
      'Only System Admins can view platform statistics.',
    );
  });
});

describe('tokens and origins', () => {
  const SIGNED_IN_ROUTES: [string, HostedRouteRequest][] = [
    [HOSTED_ROUTES.completeSignup, { body: {} }],
    [HOSTED_ROUTES.passwordChangedNotify, { body: {} }],
    [HOSTED_ROUTES.createUser, { body: {} }],
    [HOSTED_ROUTES.updateUser, { method: 'PATCH', body: {} }],
    [HOSTED_ROUTES.storeBranches, { query: { businessId: 'x' } }],
    [HOSTED_ROUTES.saasStats, {}],
  ];

  it('answers 401 without a token, with a forged one and with one whose session ended', async () => {
    const ended = await signIn(STAFF_B);
    await fetch(`${server.url}/auth/v1/logout?scope=global`, {
      method: 'POST',
      headers: { apikey: server.publishableKey, Authorization: `Bearer ${ended}` },
    });
    const uid = await sql(`SELECT uid FROM users WHERE email = '${OWNER_A}'`);
    for (const [path, request] of SIGNED_IN_ROUTES) {
      for (const token of [server.publishableKey, 'not-a-token', forgedToken(uid), ended]) {
        const outcome = await answer(path, { ...request, accessToken: token });
        expect({ path, status: outcome.status, ok: outcome.body.ok }).toEqual({
          path,
          status: 401,
          ok: false,
        });
      }
    }
  });

  it('lets registration run without a sign-in but not with a bad token', async () => {
    const outcome = await answer(HOSTED_ROUTES.registerPending, {
      accessToken: 'not-a-token',
      body: { email: 'someone@x.example', phone: '0772000000', ownerName: 'X', businessName: 'Y' },
    });
    expect(outcome.status).toBe(401);
  });

  it('allows the desktop origin to call the routes from its web view', async () => {
    const preflight = await fetch(`${server.url}${HOSTED_ROUTES.saasStats}`, {
      method: 'OPTIONS',
      headers: { Origin: 'korvani://app', 'Access-Control-Request-Method': 'GET' },
    });
    expect(preflight.headers.get('access-control-allow-origin')).toBe('korvani://app');
    const stranger = await fetch(`${server.url}${HOSTED_ROUTES.saasStats}`, {
      headers: { Origin: 'https://evil.example', Authorization: `Bearer ${token('root')}` },
    });
    expect(stranger.headers.get('access-control-allow-origin')).toBeNull();
  });
});
