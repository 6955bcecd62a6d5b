// Deactivated staff accounts in web mode: signing in leads to the deactivated panel and to
// nothing else, the panel's way out reaches the sign-in form, and an account deactivated
// while its screen is open is taken out of it by the profile's change feed, and let back in
// when reactivated.
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest';
import { launchBrowser, openPage, startE2eCloud, type E2eCloud } from './support/app';
import { snap } from './support/screenshots';
import { SIGN_IN_ANSWER, signInBanner, submitSignIn } from './support/pages';
import { literal, seedStoreStaff, type CloudAccess, type StaffMember } from './support/store-staff';

const PASSWORD = 'Shelf-Stacker-31';
const STORE = { id: 'store-wamala', name: 'Wamala Wholesale' };
const STAFF = {
  deactivated: {
    email: 'joseph@wamala.example',
    name: 'Joseph Ssali',
    role: 'cashier',
    status: 'inactive',
  },
  colleague: {
    email: 'ruth@wamala.example',
    name: 'Ruth Namutebi',
    role: 'salesperson',
    status: 'active',
  },
  laterDeactivated: {
    email: 'isaac@wamala.example',
    name: 'Isaac Kizza',
    role: 'stock_manager',
    status: 'active',
  },
} as const satisfies Record<string, StaffMember>;

const DEACTIVATED = {
  title: 'Account deactivated',
  subtitle: 'Your account was deactivated by the administrator.',
  text: 'Your account was deactivated by the store administrator. Please contact your admin to restore access.',
  button: 'Sign in with a different account',
};

let cloud: E2eCloud;
let browser: Browser;

beforeAll(async () => {
  cloud = await startE2eCloud();
  browser = await launchBrowser();
  const access: CloudAccess = {
    server: cloud.server,
    url: cloud.url,
    publishableKey: inject('korvaniE2eApp').publishableKey,
  };
  await seedStoreStaff(access, STORE, Object.values(STAFF), PASSWORD);
});

afterAll(async () => {
  await browser?.close();
  await cloud?.stop();
});

/** Waits for the deactivated panel and answers what it says. */
async function deactivatedPanel(page: Page) {
  await page.getByRole('heading', { name: DEACTIVATED.title }).waitFor();
  return {
    subtitle: await page.getByText(DEACTIVATED.subtitle, { exact: true }).count(),
    text: await page.getByText(DEACTIVATED.text, { exact: true }).count(),
    button: await page.getByRole('link', { name: DEACTIVATED.button }).count(),
    // Nothing of the signed-in frame or its screens may show behind the panel.
    navigation: await page.getByRole('navigation', { name: 'Main' }).count(),
    signedInAs: await page.getByText(/^Signed in as /).count(),
  };
}

const PANEL_ALONE = { subtitle: 1, text: 1, button: 1, navigation: 0, signedInAs: 0 };

describe('a deactivated staff account', () => {
  it('signs in to the deactivated panel, reaches no protected page, and can switch accounts', async () => {
    const { page, context, errors } = await openPage(browser);
    await page.goto(`${cloud.url}/login`);
    await submitSignIn(page, STAFF.deactivated.email, PASSWORD);
    // Sign-in itself refuses; the session stays, so a protected screen shows the panel.
    await expect
      .poll(() => signInBanner(page).textContent(), SIGN_IN_ANSWER)
      .toBe(DEACTIVATED.subtitle);
    await snap(page, 'deactivated-sign-in');
    await page.goto(`${cloud.url}/dashboard`);
    expect(await deactivatedPanel(page)).toEqual(PANEL_ALONE);
    await snap(page, 'deactivated-panel');

    for (const path of ['/inventory', '/sales', '/admin/users', '/help']) {
      await page.goto(`${cloud.url}${path}`);
      expect({ path, ...(await deactivatedPanel(page)) }).toEqual({ path, ...PANEL_ALONE });
      expect(new URL(page.url()).pathname).toBe(path);
    }

    // The way out leads to a usable sign-in form, not back to the panel.
    await page.getByRole('link', { name: DEACTIVATED.button }).click();
    await page.waitForURL('**/login');
    await page.getByRole('form', { name: 'Sign in' }).waitFor();
    await submitSignIn(page, STAFF.colleague.email, PASSWORD);
    await page.waitForURL('**/dashboard');
    await page.getByText(`Signed in as ${STAFF.colleague.email}`).waitFor();
    expect(errors).toEqual([]);
    await context.close();
  });

  it('is taken out of the open screen when deactivated while signed in, and let back in', async () => {
    const { page, context, errors } = await openPage(browser);
    await page.goto(`${cloud.url}/login`);
    await submitSignIn(page, STAFF.laterDeactivated.email, PASSWORD);
    await page.waitForURL('**/dashboard');
    await page.getByText(`Signed in as ${STAFF.laterDeactivated.email}`).waitFor();
    await page.getByRole('navigation', { name: 'Main' }).waitFor();

    await cloud.query(
      `UPDATE users SET status = 'inactive' WHERE email = ${literal(STAFF.laterDeactivated.email)}`,
    );
    expect(await deactivatedPanel(page)).toEqual(PANEL_ALONE);
    await snap(page, 'deactivated-while-signed-in');

    // Restored by the administrator, the same window opens the screens again.
    await cloud.query(
      `UPDATE users SET status = 'active' WHERE email = ${literal(STAFF.laterDeactivated.email)}`,
    );
    await page.getByText(`Signed in as ${STAFF.laterDeactivated.email}`).waitFor();
    expect(await page.getByRole('heading', { name: DEACTIVATED.title }).count()).toBe(0);
    expect(errors).toEqual([]);
    await context.close();
  });
});
