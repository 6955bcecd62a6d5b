import type { Browser } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  DESKTOP_VIEWPORT,
  launchBrowser,
  openPage,
  PHONE_VIEWPORT,
  startE2eCloud,
  type E2eCloud,
} from './support/app';
import { snap } from './support/screenshots';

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

const SCREENS = [
  { path: '/login', heading: 'Welcome back' },
  { path: '/signup', heading: 'Create your store account' },
  { path: '/forgot-password', heading: 'Reset password' },
  // Without a link the reset page says the link is no good.
  { path: '/reset-password', heading: 'Reset link expired' },
  { path: '/setup', heading: 'System setup' },
  // Without a session the confirmation page offers retry and the way back.
  { path: '/auth/callback', heading: 'Email verification' },
];

describe.each([
  ['desktop', DESKTOP_VIEWPORT],
  ['phone', PHONE_VIEWPORT],
])('public screens at %s width', (_name, viewport) => {
  it.each(SCREENS)('$path shows its title and fits the width', async ({ path, heading }) => {
    const { page, context, errors } = await openPage(browser, viewport);
    await page.goto(`${cloud.url}${path}`);
    await page.getByRole('heading', { level: 1, name: heading }).waitFor();
    // Let the page settle (link checks, transitions) before the picture.
    await page.waitForLoadState('networkidle');
    await snap(page, path.slice(1).replaceAll('/', '-'));
    const overflow = await page.evaluate(
      () => document.documentElement.scrollWidth - document.documentElement.clientWidth,
    );
    expect(overflow).toBe(0);
    expect(errors).toEqual([]);
    await context.close();
  });
});

describe('sign-in form', () => {
  it('shows and hides the password, and names every field for screen readers', async () => {
    const { page, context } = await openPage(browser);
    await page.goto(`${cloud.url}/login`);
    const password = page.getByLabel('Password', { exact: true });
    expect(await password.getAttribute('type')).toBe('password');
    await page.getByRole('button', { name: 'Show password' }).click();
    expect(await password.getAttribute('type')).toBe('text');
    await page.getByRole('button', { name: 'Hide password' }).click();
    expect(await password.getAttribute('type')).toBe('password');

    const unnamed = await page.evaluate(
      () =>
        [...document.querySelectorAll('input, select, button')].filter(
          (element) =>
            (element as HTMLElement).innerText === '' &&
            !element.getAttribute('aria-label') &&
            !(element as HTMLInputElement).labels?.length,
        ).length,
    );
    expect(unnamed).toBe(0);
    await context.close();
  });

  it('disables the form while offline in web mode', async () => {
    const { page, context } = await openPage(browser, PHONE_VIEWPORT);
    await page.goto(`${cloud.url}/login`);
    await context.setOffline(true);
    await page.getByText('You are offline. Please reconnect to sign in to the web app.').waitFor();
    const button = page.getByRole('button', { name: 'Offline - Cannot Sign In' });
    expect(await button.isDisabled()).toBe(true);
    expect(await page.getByLabel('Email').isDisabled()).toBe(true);
    await snap(page, 'login-offline');
    await context.setOffline(false);
    await page.getByRole('button', { name: 'Sign In' }).waitFor();
    await context.close();
  });
});
