import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  launchBrowser,
  linkIn,
  openPage,
  PHONE_VIEWPORT,
  startE2eCloud,
  waitForMail,
  type E2eCloud,
} from './support/app';
import { notice, submitSignIn } from './support/pages';
import { snap } from './support/screenshots';

const OWNER = {
  businessName: 'Kato Hardware & Cement',
  ownerName: 'Grace Kato',
  phone: '0772 123 456',
  email: 'grace.kato@example.com',
  password: 'cement-2026!',
  newPassword: 'bricks-and-mortar-9',
};

let cloud: E2eCloud;
let browser: Browser;

beforeAll(async () => {
  cloud = await startE2eCloud();
  browser = await launchBrowser();
});

afterAll(async () => {
  await browser?.close();
  await cloud?.stop();
});

async function ownerStoreCounts(email: string) {
  const [row] = await cloud.query(`
    SELECT
      (SELECT count(*) FROM public.users WHERE email = '${email}' AND role = 'business_owner'),
      (SELECT count(*) FROM public.businesses b JOIN public.users u ON u."businessId" = b.id
         WHERE u.email = '${email}'),
      (SELECT count(*) FROM public.branches br JOIN public.users u ON u."businessId" = br."businessId"
         WHERE u.email = '${email}' AND lower(br."branchCode") = 'main'),
      (SELECT count(*) FROM public.businesses WHERE name = '${OWNER.businessName.replace(/'/g, "''")}')`);
  const [profiles, stores, mainBranches, storesByName] = (row ?? '').split('|').map(Number);
  return { profiles, stores, mainBranches, storesByName };
}

const ONE_OF_EACH = { profiles: 1, stores: 1, mainBranches: 1, storesByName: 1 };

// The journeys build on each other: the owner registered first signs in, resets the password
// and so on, as one person would.
describe('a store owner', () => {
  it('registers, confirms the e-mail once or twice, and lands on the new store', async () => {
    const { page, context, errors } = await openPage(browser);
    await page.goto(`${cloud.url}/signup`);
    await page.getByLabel('Business or store name').fill(OWNER.businessName);
    await page.getByLabel('Business type').selectOption('Building Materials');
    await page.getByLabel('Location or branch').fill('Kampala, Nakasero');
    await page.getByLabel('Full name').fill(OWNER.ownerName);
    await page.getByLabel('Phone number').fill(OWNER.phone);
    await page.getByLabel('Email').fill(OWNER.email);
    await page.getByLabel('Password', { exact: true }).fill(OWNER.password);
    await page.getByLabel('Confirm password', { exact: true }).fill(OWNER.password);

    // The agreement is checked last, after everything else passed.
    await page.getByRole('button', { name: 'Create account & verify email' }).click();
    await expect
      .poll(() => notice(page).textContent())
      .toBe('Please agree to the Terms of Use and Privacy Policy.');

    await page.getByLabel('I agree to the Terms of Use and Privacy Policy *').check();
    await page.getByRole('button', { name: 'Create account & verify email' }).click();
    await page.locator('h1:has-text("Check your email"), [role=alert]').first().waitFor();
    expect(await page.locator('[role=alert]').allTextContents()).toEqual([]);
    await snap(page, 'signup-check-email');

    const link = linkIn(await waitForMail(cloud, OWNER.email));
    await page.goto(link);
    await page.waitForURL('**/dashboard');
    await page.getByText(`Signed in as ${OWNER.email}`).waitFor();
    expect(await ownerStoreCounts(OWNER.email)).toEqual(ONE_OF_EACH);

    // The same link again in the same window goes straight back to the store.
    await page.goto(link);
    await page.waitForURL('**/dashboard');
    await page.getByText(`Signed in as ${OWNER.email}`).waitFor();
    expect(await ownerStoreCounts(OWNER.email)).toEqual(ONE_OF_EACH);

    const [phone] = await cloud.query(
      `SELECT "contactPhone" FROM public.businesses b JOIN public.users u ON u."businessId" = b.id
        WHERE u.email = '${OWNER.email}'`,
    );
    expect(phone).toBe('+256772123456');
    expect(errors).toEqual([]);
    await context.close();
  });

  it('signs in, stays signed in across a reload, and signs out', async () => {
    const { page, context, errors } = await openPage(browser);
    await page.goto(`${cloud.url}/login`);
    await submitSignIn(page, `  ${OWNER.email}`, OWNER.password);
    await page.waitForURL('**/dashboard');
    await page.getByText(`Signed in as ${OWNER.email}`).waitFor();

    await page.reload();
    await page.getByText(`Signed in as ${OWNER.email}`).waitFor();
    expect(new URL(page.url()).pathname).toBe('/dashboard');

    // The frame may offer its own sign-out as well; either ends the session.
    await page.getByRole('button', { name: 'Sign out' }).last().click();
    await page.waitForURL('**/login');
    await page.goto(`${cloud.url}/dashboard`);
    await page.waitForURL('**/login');
    expect(errors).toEqual([]);
    await context.close();
  });

  it('is told "Invalid email or password." for a wrong password, and two quick presses sign in once', async () => {
    const { page, context } = await openPage(browser);
    const tokenRequests: string[] = [];
    page.on('request', (request) => {
      if (request.url().includes('/auth/v1/token')) tokenRequests.push(request.url());
    });
    await page.goto(`${cloud.url}/login`);
    await page.getByLabel('Email').fill(OWNER.email);
    await page.getByLabel('Password', { exact: true }).fill('not-the-password');
    // Two submits in one task: the second arrives before the screen has re-rendered.
    await page.evaluate(() => {
      const form = document.querySelector<HTMLFormElement>('form[aria-label="Sign in"]')!;
      form.requestSubmit();
      form.requestSubmit();
    });
    await expect.poll(() => notice(page).textContent()).toBe('Invalid email or password.');
    expect(tokenRequests).toHaveLength(1);
    await snap(page, 'login-wrong-password');
    await context.close();
  });

  it('resets a forgotten password through the mailed link; the old password is refused after', async () => {
    const { page, context, errors } = await openPage(browser, PHONE_VIEWPORT);
    const mailsBefore = (await cloud.mailbox()).filter((mail) => mail.to === OWNER.email).length;
    await page.goto(`${cloud.url}/login`);
    await page.getByRole('button', { name: 'Forgot password?' }).click();
    await page.waitForURL('**/forgot-password');
    // The address changes before the new screen replaces the sign-in form, whose Email field
    // would otherwise take the typing and leave the reset form empty.
    const form = page.getByRole('form', { name: 'Forgot password' });
    await form.getByLabel('Email').fill(`  ${OWNER.email.toUpperCase()} `);
    await form.getByRole('button', { name: 'Send reset link' }).click();
    await page
      .getByText('Password reset link sent. Please check your email to continue.')
      .or(page.getByRole('alert'))
      .first()
      .waitFor();
    expect(await page.locator('[role=alert]').allTextContents()).toEqual([]);

    const link = linkIn(await waitForMail(cloud, OWNER.email, mailsBefore));
    await page.goto(link);
    const update = page.getByRole('button', { name: 'Update password' });
    await expect.poll(() => update.isEnabled()).toBe(true);
    await snap(page, 'reset-password-ready');

    await page.getByLabel('New password', { exact: true }).fill(OWNER.newPassword);
    await page.getByLabel('Confirm new password', { exact: true }).fill('something-else-1');
    await update.click();
    await expect.poll(() => notice(page).textContent()).toBe('Passwords do not match.');

    await page.getByLabel('Confirm new password', { exact: true }).fill(OWNER.newPassword);
    await update.click();
    await page.getByText('Your password has been updated successfully.').waitFor();
    await snap(page, 'reset-password-done');
    await page.waitForURL('**/login');

    await submitSignIn(page, OWNER.email, OWNER.password);
    await expect.poll(() => notice(page).textContent()).toBe('Invalid email or password.');
    await submitSignIn(page, OWNER.email, OWNER.newPassword);
    await page.waitForURL('**/dashboard');
    expect(errors).toEqual([]);
    await context.close();
  });
});

describe('first-administrator setup', () => {
  async function submitSetup(page: Page, setupKey: string, email: string) {
    await page.goto(`${cloud.url}/setup`);
    await page.getByLabel('Display name').fill('Platform Operator');
    await page.getByLabel('Email').fill(email);
    await page.getByLabel('Password', { exact: true }).fill('operator-pass-1');
    await page.getByLabel('Setup key', { exact: true }).fill(setupKey);
    await page.getByRole('button', { name: 'Complete setup' }).click();
  }

  it('refuses a wrong key, creates the administrator once, then refuses another', async () => {
    const { page, context } = await openPage(browser);

    await submitSetup(page, 'not-the-setup-key-at-all', 'operator@example.com');
    await expect.poll(() => notice(page).textContent()).toBe('The setup key is not correct.');

    await submitSetup(page, cloud.setupKey, 'operator@example.com');
    await page.waitForURL('**/login');
    const admins = await cloud.query(`SELECT email FROM public.users WHERE role = 'master_admin'`);
    expect(admins).toEqual(['operator@example.com']);

    await submitSetup(page, cloud.setupKey, 'second.operator@example.com');
    await expect.poll(async () => (await notice(page).textContent()) ?? '').not.toBe('');
    expect(new URL(page.url()).pathname).toBe('/setup');
    expect(await cloud.query(`SELECT email FROM public.users WHERE role = 'master_admin'`)).toEqual(
      admins,
    );
    await context.close();
  });
});
