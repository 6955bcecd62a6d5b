import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import react from '@vitejs/plugin-react';
import type { Browser, Page } from 'playwright-core';
import { createServer, type ViteDevServer } from 'vite';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { DESKTOP_VIEWPORT, launchBrowser, openPage, PHONE_VIEWPORT } from './support/app';
import { snap } from './support/screenshots';

const kitDir = resolve(dirname(fileURLToPath(import.meta.url)), 'kit');

let server: ViteDevServer;
let kitUrl: string;
let browser: Browser;

beforeAll(async () => {
  server = await createServer({
    root: kitDir,
    configFile: false,
    logLevel: 'warn',
    plugins: [react()],
    server: { host: '127.0.0.1', port: 0 },
  });
  await server.listen();
  kitUrl = server.resolvedUrls?.local[0] ?? '';
  browser = await launchBrowser();
});

afterAll(async () => {
  await browser?.close();
  await server?.close();
});

function focusedText(page: Page): Promise<string> {
  return page.evaluate(() => {
    const element = document.activeElement as HTMLElement | null;
    return element?.getAttribute('aria-label') ?? element?.innerText ?? '';
  });
}

describe('UI kit in the browser', () => {
  it('dialog takes focus, keeps Tab inside, closes on Escape and gives focus back', async () => {
    const { page, context, errors } = await openPage(browser);
    await page.goto(kitUrl);
    const opener = page.getByRole('button', { name: 'Add item' });
    await opener.focus();
    await page.keyboard.press('Enter');
    const dialog = page.getByRole('dialog', { name: 'Add item' });
    await dialog.waitFor();
    expect(await page.evaluate(() => document.activeElement?.id)).toBe(
      await page.getByLabel('Item name').getAttribute('id'),
    );
    await snap(page, 'kit-dialog');

    // Shift+Tab from the close button (first in the dialog) wraps to the last button, and Tab
    // from there wraps back to the start.
    await page.keyboard.press('Shift+Tab');
    expect(await focusedText(page)).toBe('Close');
    await page.keyboard.press('Shift+Tab');
    expect(await focusedText(page)).toBe('Save item');
    await page.keyboard.press('Tab');
    expect(await focusedText(page)).toBe('Close');
    for (let i = 0; i < 12; i += 1) {
      await page.keyboard.press('Tab');
      expect(await dialog.evaluate((element) => element.contains(document.activeElement))).toBe(
        true,
      );
    }

    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    expect(await focusedText(page)).toBe('Add item');
    expect(errors).toEqual([]);
    await context.close();
  });

  it('table rows are reachable by keyboard and open with Enter', async () => {
    const { page, context } = await openPage(browser);
    await page.goto(kitUrl);
    const rows = page.getByRole('table', { name: 'Items' }).locator('tbody tr');
    await rows.first().focus();
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    expect(await page.locator('#opened').textContent()).toBe('c');
    await page.keyboard.press('Home');
    await page.keyboard.press(' ');
    expect(await page.locator('#opened').textContent()).toBe('a');
    expect(await page.getByText('No debtors yet').isVisible()).toBe(true);
    await context.close();
  });

  it('announces a toast in a live region and ties field errors to their inputs', async () => {
    const { page, context } = await openPage(browser);
    await page.goto(kitUrl);
    const region = page.locator('[aria-live]').filter({ hasText: '' }).last();
    expect(await region.getAttribute('aria-live')).toBe('polite');
    await page.getByRole('button', { name: 'Show toast' }).click();
    await page.getByText('Stock saved.').waitFor();

    await page.getByRole('button', { name: 'Add item' }).click();
    const price = page.getByLabel('Price');
    expect(await price.getAttribute('aria-invalid')).toBe('true');
    const describedBy = (await price.getAttribute('aria-describedby')) ?? '';
    const described = await page.evaluate(
      (ids) => ids.map((id) => document.getElementById(id)?.textContent),
      describedBy.split(' '),
    );
    expect(described).toEqual(['Enter a price above zero.']);
    await context.close();
  });

  it.each([
    ['desktop', DESKTOP_VIEWPORT, ''],
    ['phone', PHONE_VIEWPORT, ''],
    ['clinic', DESKTOP_VIEWPORT, '?type=clinic_drug_shop'],
  ])('fits the %s window', async (name, viewport, query) => {
    const { page, context } = await openPage(browser, viewport);
    await page.goto(`${kitUrl}${query}`);
    await page.getByRole('heading', { name: 'Inventory' }).waitFor();
    await snap(page, `kit-${name}`);
    const overflow = await page.evaluate(
      () => document.documentElement.scrollWidth - document.documentElement.clientWidth,
    );
    expect(overflow).toBe(0);
    await context.close();
  });
});
