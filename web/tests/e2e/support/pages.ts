// Page helpers every journey shares: signing in, opening a screen from the menu, and reading
// the notice a screen shows. Journeys say what a person does; these say how it is done.
import type { Browser, BrowserContext, Locator, Page } from 'playwright-core';
import { DESKTOP_VIEWPORT, openPage } from './app';

/** How long a sign-in may take to be answered: an offline check derives a key first. */
export const SIGN_IN_ANSWER = { timeout: 15_000 } as const;

/** Fills in and submits the sign-in form of the page it is on. */
export async function submitSignIn(page: Page, email: string, password: string): Promise<void> {
  await page.getByLabel('Email').fill(email);
  await page.getByLabel('Password', { exact: true }).fill(password);
  await page.getByRole('button', { name: 'Sign In' }).click();
}

/** Opens the sign-in page at `baseUrl`, signs in and waits for the page signing in leads to. */
export async function signIn(
  page: Page,
  baseUrl: string,
  email: string,
  password: string,
  landing = '**/dashboard',
): Promise<void> {
  await page.goto(`${baseUrl}/login`);
  await submitSignIn(page, email, password);
  await page.waitForURL(landing, SIGN_IN_ANSWER);
}

export interface Account {
  readonly email: string;
  readonly password: string;
}

/** A screen reached by its address, known by its heading. */
export interface ScreenAt {
  readonly path: string;
  readonly heading: string;
}

/** A fresh page signed in as `account` on `screen`, once the screen's heading shows. */
export async function openSignedInScreen(
  browser: Browser,
  baseUrl: string,
  account: Account,
  screen: ScreenAt,
  viewport = DESKTOP_VIEWPORT,
): Promise<{ context: BrowserContext; page: Page; errors: string[] }> {
  const opened = await openPage(browser, viewport);
  await signIn(opened.page, baseUrl, account.email, account.password);
  await opened.page.goto(`${baseUrl}${screen.path}`);
  await opened.page.getByRole('heading', { name: screen.heading }).waitFor();
  return opened;
}

/** The table rows holding `text`. */
export function rowWith(page: Page, text: string): Locator {
  return page.getByRole('row').filter({ hasText: text });
}

/** The main menu of the signed-in frame (the sidebar at desktop width). */
export function mainMenu(page: Page): Locator {
  return page.getByRole('navigation', { name: 'Main' });
}

/** Opens a screen by its menu entry and waits for the screen's heading. */
export async function openScreen(page: Page, name: string): Promise<void> {
  await mainMenu(page).getByRole('link', { name, exact: true }).click();
  await page.getByRole('heading', { name }).waitFor();
}

/** The notice (an alert) inside `within`, or anywhere on the page. */
export function notice(within: Page | Locator): Locator {
  return within.getByRole('alert');
}

/** The text of the first notice once one is shown. */
export async function readNotice(within: Page | Locator, timeout = 10_000): Promise<string> {
  const shown = notice(within).first();
  await shown.waitFor({ timeout });
  return ((await shown.textContent()) ?? '').trim();
}

/** The sign-in form's error banner. */
export function signInBanner(page: Page): Locator {
  return notice(page.getByRole('form', { name: 'Sign in' }));
}
