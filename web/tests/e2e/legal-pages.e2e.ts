// The privacy policy and terms of use in Chromium, reached from the sign-up page's footer, with
// the text files the cloud serves beside the app, at desktop and phone widths.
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

const PAGES = [
  { link: 'Privacy Policy', path: '/privacy-policy', firstHeading: 'What Korvani Trade keeps' },
  { link: 'Terms of Use', path: '/terms-of-use', firstHeading: 'Using Korvani Trade' },
];

describe.each([
  ['desktop', DESKTOP_VIEWPORT],
  ['phone', PHONE_VIEWPORT],
])('legal pages at %s width', (name, viewport) => {
  it.each(PAGES)('the sign-up footer opens $path with its text', async (legal) => {
    const { page, context, errors } = await openPage(browser, viewport);
    await page.goto(`${cloud.url}/signup`);
    await page.getByRole('link', { name: legal.link }).click();
    await page.getByRole('heading', { level: 1, name: legal.link }).waitFor();
    await page.getByRole('heading', { level: 2, name: legal.firstHeading }).waitFor();
    expect(new URL(page.url()).pathname).toBe(legal.path);
    await snap(page, `${legal.path.slice(1)}-${name}`);
    const overflow = await page.evaluate(
      () => document.documentElement.scrollWidth - document.documentElement.clientWidth,
    );
    expect(overflow).toBe(0);
    expect(errors).toEqual([]);
    await context.close();
  });
});
