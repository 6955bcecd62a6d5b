// @vitest-environment jsdom
// The authentication context in web mode against a real korvani-cloud and PostgreSQL: sign-in,
// restore after a restart on the same storage, sign-out, refused sign-ins, revocation, and the
// guard and start page rendered around it.
import { cleanup, render, screen } from '@testing-library/react';
import { createElement as h } from 'react';
import { MemoryRouter, Route, Routes } from 'react-router';
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { startCloudServer, type CloudServer } from '../../../tests/support/cloud-server';
import {
  TEST_PASSWORD as PASSWORD,
  confirmedUserOn,
  sqlOn,
} from '../../../tests/support/cloud-users';
import type { AuthController } from './auth-controller';
import type { AuthEnvironment } from './environment';

const STORE = 'store-kato';
const GONE_STORE = 'store-closed';

let server: CloudServer;
const uids = new Map<string, string>();

function sql(text: string): Promise<string> {
  return sqlOn(server, text);
}

async function confirmedUser(email: string, role: string, businessId: string): Promise<void> {
  const uid = await confirmedUserOn(server, email);
  uids.set(email, uid);
  await sql(`INSERT INTO users (uid, email, "displayName", role, "businessId")
             VALUES ('${uid}', '${email}', '${email.split('@')[0]}', '${role}',
                     '${businessId}')`);
}

// One page of the app: a fresh module graph is a fresh cloud client, as after a restart;
// jsdom's storage stays, as the web view's does.
interface Page {
  controller: AuthController;
  replaced: string[];
  env: AuthEnvironment;
  close(): Promise<void>;
}

const pages: Page[] = [];

async function openPage(): Promise<Page> {
  vi.resetModules();
  const { AuthController } = await import('./auth-controller');
  const { browserEnvironment } = await import('./environment');
  const { cloudClient } = await import('../../platform/cloud/client');
  const replaced: string[] = [];
  const env: AuthEnvironment = {
    ...browserEnvironment,
    currentPath: () => '/dashboard',
    replacePage: (path) => replaced.push(path),
  };
  const controller = new AuthController(env);
  const page: Page = {
    controller,
    replaced,
    env,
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

async function startedPage(): Promise<Page> {
  const page = await openPage();
  await page.controller.start();
  return page;
}

function profileKeyIn(storage: Storage): string | null {
  return storage.getItem('korvani:user-profile');
}

function cloudKeys(): string[] {
  return Object.keys(localStorage).filter((key) => key.startsWith('sb-'));
}

beforeAll(async () => {
  server = await startCloudServer();
  vi.stubEnv('VITE_KORVANI_CLOUD_URL', server.url);
  vi.stubEnv('VITE_KORVANI_CLOUD_KEY', server.publishableKey);
  await sql(`INSERT INTO businesses (id, name, "createdAt", "currencyCode", "currencySymbol") VALUES
               ('${STORE}', 'Kato Hardware', '2024-01-01T00:00:00.000Z', 'KES', 'KSh'),
               ('${GONE_STORE}', 'Closed Shop', '2024-01-01T00:00:00.000Z', 'UGX', 'USh')`);
  await confirmedUser('owner@kato.example', 'business_owner', STORE);
  for (const name of ['inactive', 'deleted', 'closed', 'gone', 'paused', 'quiet', 'clerk']) {
    const store = name === 'closed' || name === 'quiet' ? GONE_STORE : STORE;
    await confirmedUser(`${name}@kato.example`, 'cashier', store);
  }
  await sql(`UPDATE users SET status = 'inactive' WHERE email = 'inactive@kato.example';
             UPDATE users SET status = 'deleted' WHERE email = 'deleted@kato.example'`);
}, 120_000);

afterEach(async () => {
  cleanup();
  for (const page of pages.splice(0)) await page.close();
  localStorage.clear();
  sessionStorage.clear();
});

afterAll(async () => {
  vi.unstubAllEnvs();
  await server?.stop();
});

describe('signing in and out in web mode', () => {
  it('signs in, is restored after a restart on the same storage, and signs out', async () => {
    const first = await startedPage();
    expect(first.controller.getState()).toMatchObject({ user: null, loading: false });

    const user = await first.controller.signIn('  Owner@Kato.EXAMPLE ', PASSWORD);
    expect(user).toEqual({ uid: uids.get('owner@kato.example'), email: 'owner@kato.example' });
    expect(first.controller.getState().userProfile).toMatchObject({
      role: 'business_owner',
      businessId: STORE,
    });
    expect(JSON.parse(profileKeyIn(localStorage) ?? '{}')).toMatchObject({ uid: user.uid });
    expect(profileKeyIn(sessionStorage)).not.toBeNull();
    // The page takes the store's currency.
    const { getCurrency } = await import('../../platform/current-currency');
    await vi.waitFor(() => expect(getCurrency()).toEqual({ code: 'KES', symbol: 'KSh' }));
    await first.close();

    const second = await openPage();
    const restoring = second.controller.start();
    // A stored profile lets the window show the user before the session has been read.
    expect(second.controller.getState()).toMatchObject({ user: { uid: user.uid }, loading: false });
    await restoring;
    expect(second.controller.getState().userProfile?.uid).toBe(user.uid);
    const { readSession } = await import('../../platform/cloud/auth');
    expect((await readSession())?.user.id).toBe(user.uid);

    await second.controller.signOut();
    expect(second.controller.getState()).toEqual({ user: null, userProfile: null, loading: false });
    expect(cloudKeys()).toEqual([]);
    expect(profileKeyIn(localStorage)).toBeNull();
    expect(sessionStorage.getItem('korvani:signing-out')).toBe('1');
    await second.close();

    const third = await startedPage();
    expect(third.controller.getState()).toMatchObject({ user: null, loading: false });
  });

  it("never pairs the session's user with a stored profile of someone else", async () => {
    const first = await startedPage();
    await first.controller.signIn('owner@kato.example', PASSWORD);
    await first.close();
    const stored = JSON.parse(profileKeyIn(localStorage) ?? '{}') as Record<string, unknown>;
    const stale = { ...stored, uid: 'someone-else' };
    localStorage.setItem('korvani:user-profile', JSON.stringify(stale));

    const second = await openPage();
    const mismatched: string[] = [];
    second.controller.subscribe(() => {
      const { user, userProfile } = second.controller.getState();
      if (user && userProfile && user.uid !== userProfile.uid) mismatched.push(userProfile.uid);
    });
    await second.controller.start();
    expect(mismatched).toEqual([]);
    expect(second.controller.getState().userProfile?.uid).toBe(uids.get('owner@kato.example'));
  });

  it('drops a stored profile whose cloud session is gone', async () => {
    const first = await startedPage();
    await first.controller.signIn('owner@kato.example', PASSWORD);
    await first.close();
    for (const key of cloudKeys()) localStorage.removeItem(key);

    const second = await startedPage();
    await vi.waitFor(() => expect(second.controller.getState().user).toBeNull());
    expect(second.controller.getState().loading).toBe(false);
  });

  it.each([
    ['a wrong password', 'owner@kato.example', 'not-the-password', 'Invalid login credentials'],
    [
      'a deactivated user',
      'inactive@kato.example',
      PASSWORD,
      'Your account was deactivated by the administrator.',
    ],
    [
      'a deleted user',
      'deleted@kato.example',
      PASSWORD,
      'Access revoked. Please contact administrator.',
    ],
  ])(
    'refuses %s with the message the sign-in page shows',
    async (_name, email, password, message) => {
      const page = await startedPage();
      await expect(page.controller.signIn(email, password)).rejects.toThrow(message);
      expect(profileKeyIn(localStorage)).toBeNull();
    },
  );

  it('refuses a user whose store was deleted, and ends the cloud session', async () => {
    await sql(`UPDATE businesses SET "deletedAt" = '2024-06-01T00:00:00.000Z'
               WHERE id = '${GONE_STORE}'`);
    try {
      const page = await startedPage();
      await expect(page.controller.signIn('closed@kato.example', PASSWORD)).rejects.toThrow(
        'Access revoked. Please contact administrator.',
      );
      const { readSession } = await import('../../platform/cloud/auth');
      expect(await readSession()).toBeNull();
    } finally {
      await sql(`UPDATE businesses SET "deletedAt" = NULL WHERE id = '${GONE_STORE}'`);
    }
  });
});

describe('revocation while signed in', () => {
  it.each([
    [
      'the user is deleted',
      'gone@kato.example',
      `UPDATE users SET status = 'deleted', "deletedAt" = '2024-06-01T00:00:00.000Z'
         WHERE email = 'gone@kato.example'`,
      'Your account was deactivated by the administrator.',
    ],
    [
      "the user's store is deleted",
      'quiet@kato.example',
      `UPDATE businesses SET "deletedAt" = '2024-06-01T00:00:00.000Z' WHERE id = '${GONE_STORE}'`,
      'Access revoked. Please contact administrator.',
    ],
  ])('signs out and goes to sign-in when %s', async (_name, email, change, reason) => {
    const page = await startedPage();
    await page.controller.signIn(email, PASSWORD);
    await sql(change);
    window.dispatchEvent(new Event('korvani:auth-refresh'));

    await vi.waitFor(() => expect(page.controller.getState().user).toBeNull());
    expect(localStorage.getItem('korvani:logout-reason')).toBe(reason);
    expect(page.replaced).toEqual(['/login']);
    expect(profileKeyIn(localStorage)).toBeNull();
    expect(cloudKeys()).toEqual([]);
  });

  it('keeps a deactivated user signed in with the inactive profile', async () => {
    const page = await startedPage();
    await page.controller.signIn('paused@kato.example', PASSWORD);
    await sql(`UPDATE users SET status = 'inactive' WHERE email = 'paused@kato.example'`);
    await page.controller.refreshProfile(uids.get('paused@kato.example') ?? '');

    expect(page.controller.getState().userProfile?.status).toBe('inactive');
    expect(page.controller.getState().user).not.toBeNull();
    expect(page.replaced).toEqual([]);
  });
});

describe('the guard and the start page', () => {
  async function renderApp(page: Page, path: string) {
    const { AuthProvider } = await import('./AuthProvider');
    const { RouteGuard } = await import('./RouteGuard');
    const { StartRedirect } = await import('./StartRedirect');
    const guarded = (text: string, allowedRoles?: string[]) =>
      h(RouteGuard, {
        ...(allowedRoles ? { allowedRoles } : {}),
        children: h('p', null, text),
      });
    const routes = h(
      Routes,
      null,
      h(Route, { path: '/', element: h(StartRedirect) }),
      h(Route, { path: '/login', element: h('p', null, 'Sign-in page') }),
      h(Route, { path: '/dashboard', element: guarded('Dashboard screen') }),
      h(Route, { path: '/inventory', element: guarded('Inventory screen') }),
      h(Route, {
        path: '/branches',
        element: guarded('Branches screen', ['business_owner', 'master_admin']),
      }),
    );
    render(
      h(AuthProvider, {
        environment: page.env,
        children: h(MemoryRouter, { initialEntries: [path] }, routes),
      }),
    );
  }

  async function signedInAs(email: string): Promise<Page> {
    const signIn = await startedPage();
    await signIn.controller.signIn(email, PASSWORD);
    await signIn.close();
    return openPage();
  }

  it.each([
    ['signed out, start page', null, '/', null, 'Sign-in page'],
    ['signed out, protected screen', null, '/inventory', null, 'Sign-in page'],
    [
      'owner, start page, remembered route',
      'owner@kato.example',
      '/',
      '/inventory',
      'Inventory screen',
    ],
    [
      'owner, start page, remembered sign-up page',
      'owner@kato.example',
      '/',
      '/signup',
      'Dashboard screen',
    ],
    ['owner, role allowed', 'owner@kato.example', '/branches', null, 'Branches screen'],
    ['cashier, role not allowed', 'clerk@kato.example', '/branches', null, 'Dashboard screen'],
  ])('%s', async (_name, email, path, lastRoute, expected) => {
    const page = email === null ? await openPage() : await signedInAs(email);
    if (lastRoute !== null) localStorage.setItem('korvani:last-route', lastRoute);
    await renderApp(page, path);
    expect(await screen.findByText(expected)).toBeTruthy();
  });

  it('remembers the protected screens visited, not the sign-in page', async () => {
    const page = await signedInAs('owner@kato.example');
    await renderApp(page, '/inventory');
    await screen.findByText('Inventory screen');
    expect(localStorage.getItem('korvani:last-route')).toBe('/inventory');
    cleanup();
    await renderApp(page, '/login');
    await screen.findByText('Sign-in page');
    expect(localStorage.getItem('korvani:last-route')).toBe('/inventory');
  });

  it('shows the deactivated panel to a deactivated user', async () => {
    const page = await signedInAs('owner@kato.example');
    await sql(`UPDATE users SET status = 'inactive' WHERE email = 'owner@kato.example'`);
    try {
      await renderApp(page, '/dashboard');
      expect(await screen.findByRole('heading', { name: 'Account deactivated' })).toBeTruthy();
      expect(screen.getByText('Your account was deactivated by the administrator.')).toBeTruthy();
      expect(screen.getByRole('link', { name: 'Sign in with a different account' })).toHaveProperty(
        'href',
        expect.stringMatching(/\/login$/),
      );
    } finally {
      await sql(`UPDATE users SET status = 'active' WHERE email = 'owner@kato.example'`);
    }
  });
});
