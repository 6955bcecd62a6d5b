// The frame around signed-in screens in web mode: navigation and badge by role at desktop and
// phone widths, the stand-in page of screens that do not exist yet, the stock notifications
// with their dismissal, and a change by a second session arriving through the change feed.
import { randomBytes } from 'node:crypto';
import { request as httpRequest } from 'node:http';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { navEntriesFor } from '../../src/shell/frame/nav-entries';
import { cloudClient } from '../support/cloud-server';
import { openPage, PHONE_VIEWPORT } from './support/app';
import { openScreen, signIn } from './support/pages';
import { snap } from './support/screenshots';
import {
  confirmedIdentity,
  sql,
  startStoreWorld,
  type StaffMember,
  type StoreWorld,
} from './support/store-staff';

const PASSWORD = 'Cement-and-Bricks-7';
const STORE = { id: 'store-kato', name: 'Kato Hardware & Cement' };

const STAFF = {
  owner: {
    email: 'grace@kato.example',
    name: 'Grace Kato',
    role: 'business_owner',
    status: 'active',
  },
  manager: {
    email: 'moses@kato.example',
    name: 'Moses Okello',
    role: 'store_manager',
    status: 'active',
  },
  cashier: {
    email: 'amina@kato.example',
    name: 'Amina Nalwoga',
    role: 'cashier',
    status: 'active',
  },
  viewer: { email: 'peter@kato.example', name: 'Peter Mugisha', role: 'viewer', status: 'active' },
} as const satisfies Record<string, StaffMember>;
const PEOPLE = {
  ...STAFF,
  admin: { email: 'admin@korvani.example', name: 'Platform Admin', role: 'master_admin' },
} as const;
type Person = keyof typeof PEOPLE;

let world: StoreWorld;

/** A supabase-js session of its own against the cloud that serves the page. */
function secondSession() {
  const { server, url, publishableKey } = world.access;
  return cloudClient({ ...server, url, publishableKey });
}

/** The platform administrator belongs to no store. */
async function seedAdminAndStock(): Promise<void> {
  const { admin } = PEOPLE;
  const uid = await confirmedIdentity(world.access, admin.email, PASSWORD);
  await sql(
    world.access,
    `UPDATE branches SET "branchName" = 'Nakasero (main)' WHERE "businessId" = '${STORE.id}';
    INSERT INTO branches (id, "businessId", "branchName", "branchCode", "createdAt") VALUES
      ('branch-ntinda', '${STORE.id}', 'Ntinda', 'ntinda', '2030-01-01T00:00:00.000Z');
    INSERT INTO users (uid, email, "displayName", role, "businessId", "businessName", status)
      VALUES ('${uid}', '${admin.email}', '${admin.name}', '${admin.role}', NULL, NULL, 'active');
    INSERT INTO products (id, "businessId", name, "unitType", "expiryDate", quantity, "lowStockThreshold") VALUES
      ('p-cement', '${STORE.id}', 'Cement 50kg', 'bag', '', 2, 5),
      ('p-sheets', '${STORE.id}', 'Iron sheets', 'piece', '', 40, 10)`,
  );
}

/** What the cloud's change feed answers a websocket upgrade: "upgraded" when it works. */
function changeFeedAnswer(): Promise<string> {
  const { publishableKey } = world.access;
  return new Promise((resolve) => {
    const request = httpRequest(
      `${world.cloud.url}/realtime/v1/websocket?apikey=${publishableKey}&vsn=1.0.0`,
      {
        headers: {
          Connection: 'Upgrade',
          Upgrade: 'websocket',
          'Sec-WebSocket-Version': '13',
          'Sec-WebSocket-Key': randomBytes(16).toString('base64'),
        },
      },
    );
    request.on('upgrade', (_response, socket) => {
      socket.destroy();
      resolve('upgraded');
    });
    request.on('response', (response) => {
      response.resume();
      resolve(`answered ${response.statusCode ?? 'without a status'}`);
    });
    request.on('error', (error) => resolve(`failed: ${error.message}`));
    request.end();
  });
}

async function signedIn(person: Person, viewport = { width: 1440, height: 900 }) {
  const opened = await openPage(world.browser, viewport);
  await signIn(opened.page, world.cloud.url, PEOPLE[person].email, PASSWORD);
  return opened;
}

function bell(page: Page) {
  return page.getByRole('button', { name: /^Notifications \(/ });
}

function panel(page: Page) {
  return page.getByRole('dialog', { name: 'Notifications' });
}

beforeAll(async () => {
  world = await startStoreWorld(STORE, Object.values(STAFF), PASSWORD);
  await seedAdminAndStock();
});

afterAll(async () => {
  await world?.stop();
});

describe('the frame by role', () => {
  it.each([
    ['owner', 'Business Owner'],
    ['cashier', 'Cashier'],
    ['viewer', 'Staff'],
    ['admin', 'System Admin'],
  ] as const)('%s sees the entries of the role and the badge', async (person, badge) => {
    const { page, context, errors } = await signedIn(person);
    const menu = page.getByRole('navigation', { name: 'Main' });
    await menu.getByRole('link', { name: 'Dashboard' }).waitFor();
    const labels = navEntriesFor(PEOPLE[person].role).map((entry) => entry.label);
    expect(await menu.getByRole('link').allTextContents()).toEqual([...labels, 'Help Center']);
    await expect.poll(() => page.locator('.k-topbar').getByText(badge).count()).toBe(1);
    await snap(page, `frame-${person}`);

    await page.setViewportSize(PHONE_VIEWPORT);
    await expect.poll(() => menu.isVisible()).toBe(false);
    await snap(page, `frame-${person}`);
    await page.getByRole('button', { name: 'Open menu' }).click();
    const drawer = page.getByRole('complementary', { name: 'Menu' });
    await drawer.getByRole('link', { name: labels.at(-1) ?? 'Dashboard' }).waitFor();
    await snap(page, `frame-${person}-drawer`);
    // Navigation closes the drawer.
    await drawer.getByRole('link', { name: 'Help Center' }).click();
    await page.getByText('This screen is not available yet.').waitFor();
    expect(await drawer.count()).toBe(0);
    expect(errors).toEqual([]);
    await context.close();
  });

  it('keeps the sidebar collapsed across pages and opens stand-in pages for missing screens', async () => {
    const { page, context, errors } = await signedIn('viewer');
    expect(await page.getByLabel('Branch').count()).toBe(0);
    await openScreen(page, 'Stock Count');
    await page.getByText('This screen is not available yet.').waitFor();
    expect(page.url()).toBe(`${world.cloud.url}/stock-count`);

    await page.getByRole('button', { name: 'Collapse sidebar' }).click();
    await page.reload();
    await page.getByRole('button', { name: 'Expand sidebar' }).waitFor();
    expect(await page.evaluate(() => localStorage.getItem('korvani:sidebar-collapsed'))).toBe('1');
    await snap(page, 'frame-viewer-collapsed');
    expect(errors).toEqual([]);
    await context.close();
  });

  it('lets an owner pick a branch and signs out to the sign-in page', async () => {
    const { page, context } = await signedIn('owner');
    const picker = page.getByLabel('Branch');
    await picker.waitFor();
    expect(await picker.locator('option').allTextContents()).toEqual([
      'All branches',
      'Nakasero (main)',
      'Ntinda',
    ]);
    await picker.selectOption('Ntinda');
    await page.reload();
    await expect.poll(() => page.getByLabel('Branch').inputValue()).toBe('branch-ntinda');

    await page.getByRole('button', { name: 'Sign Out', exact: true }).click();
    await page.waitForURL('**/login');
    await page.goto(`${world.cloud.url}/dashboard`);
    await page.waitForURL('**/login');
    await context.close();
  });
});

describe('stock notifications', () => {
  it('show the running-low set to a store manager until it is dismissed', async () => {
    const { page, context, errors } = await signedIn('manager');
    await bell(page).click();
    await panel(page).getByText('1 item running low').waitFor();
    expect(await panel(page).getByText('Cement 50kg (2 left)').count()).toBe(1);
    expect(await panel(page).getByRole('heading', { name: 'Stock Alerts' }).count()).toBe(1);
    await snap(page, 'frame-manager-notifications');

    await panel(page).getByRole('button', { name: 'Dismiss' }).first().click();
    await expect.poll(() => panel(page).getByText('1 item running low').count()).toBe(0);
    await page.reload();
    await bell(page).click();
    await panel(page).getByText('Notifications auto-clear after 24 h').waitFor();
    expect(await panel(page).getByText('1 item running low').count()).toBe(0);
    expect(errors).toEqual([]);
    await context.close();
  });

  it('follow a change made by a second session of the same store without a reload', async () => {
    // A cloud without a working change feed fails this journey instead of passing it by.
    expect(await changeFeedAnswer(), 'the cloud’s change feed').toBe('upgraded');
    const { page, context, errors } = await signedIn('manager');
    await bell(page).click();
    // The dismissal of the earlier test still holds for the cement alone.
    await panel(page).getByText('Notifications auto-clear after 24 h').waitFor();

    const second = secondSession();
    const { error: signInError } = await second.auth.signInWithPassword({
      email: PEOPLE.manager.email,
      password: PASSWORD,
    });
    expect(signInError).toBeNull();
    const { error } = await second.from('products').update({ quantity: 3 }).eq('id', 'p-sheets');
    expect(error).toBeNull();

    // The new set (cement and sheets) has another id, so it shows despite the dismissal.
    await panel(page).getByText('2 items running low').waitFor({ timeout: 20_000 });
    expect(await panel(page).getByText('Iron sheets (3 left)').count()).toBe(1);
    expect(errors).toEqual([]);
    await context.close();
  });
});
