// Receipt Settings in web mode: an owner brands the store's receipts, watches the live preview
// follow the form, previews, prints and downloads the sample receipt, saves, and finds it all
// again after a reload; a cashier is kept out. Screens at desktop and phone widths.
import { execFileSync } from 'node:child_process';
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest';
import {
  launchBrowser,
  openPage,
  PHONE_VIEWPORT,
  startE2eCloud,
  type E2eCloud,
} from './support/app';
import { openScreen, signIn } from './support/pages';
import { snap } from './support/screenshots';
import { seedStoreStaff } from './support/store-staff';

const PASSWORD = 'Receipt-Roll-58';
const STORE = { id: 'store-kato', name: 'Kato Hardware' };
const OWNER = { email: 'grace@kato.example', name: 'Grace Kato', role: 'business_owner' } as const;
const CASHIER = { email: 'amina@kato.example', name: 'Amina', role: 'cashier' } as const;

// A one-pixel PNG.
const LOGO = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==',
  'base64',
);

let cloud: E2eCloud;
let browser: Browser;

beforeAll(async () => {
  cloud = await startE2eCloud();
  const { publishableKey } = inject('korvaniE2eApp');
  await seedStoreStaff(
    { server: cloud.server, url: cloud.url, publishableKey },
    STORE,
    [
      { ...OWNER, status: 'active' },
      { ...CASHIER, status: 'active' },
    ],
    PASSWORD,
  );
  browser = await launchBrowser();
});

afterAll(async () => {
  await browser?.close();
  await cloud?.stop();
});

/** Makes print() in any frame of the page note the printed document's title instead. */
async function catchPrinting(page: Page): Promise<void> {
  await page.addInitScript(() => {
    window.print = () => {
      const top: (Window & { printedTitles?: string[] }) | null = window.top;
      if (top) top.printedTitles = [...(top.printedTitles ?? []), document.title];
    };
  });
}

function printedTitles(page: Page): Promise<string[]> {
  return page.evaluate(() => (window as Window & { printedTitles?: string[] }).printedTitles ?? []);
}

function pdfText(path: string): string {
  return execFileSync('pdftotext', ['-layout', path, '-'], { encoding: 'utf8' });
}

describe('Receipt Settings in web mode', () => {
  it('saves the branding that the preview showed, and keeps it after a reload', async () => {
    const { page, context, errors } = await openPage(browser);
    await catchPrinting(page);
    await signIn(page, cloud.url, OWNER.email, PASSWORD);
    await openScreen(page, 'Receipt Settings');
    await page.getByText('Changes are scoped to this store.').waitFor();

    const live = page.getByTestId('live-receipt');
    await live.getByText('Receipt: RCPT-000123').waitFor();
    await page.getByLabel('Receipt prefix').fill('kh');
    expect(await page.getByLabel('Receipt prefix').inputValue()).toBe('KH');
    await page.getByLabel('Slogan or message').fill('Tools <and> more');
    await page.getByLabel('Footer note').fill('');
    await page.getByLabel('Receipt template').selectOption({ label: 'Invoice Template' });
    await live.getByText('Receipt: KH-000123').waitFor();
    await live.getByText('Tools <and> more').waitFor();

    const upload = page.locator('input[type="file"]');
    await upload.setInputFiles({
      name: 'huge.png',
      mimeType: 'image/png',
      buffer: Buffer.alloc(750_001),
    });
    await page.getByText('Logo must be under 750 KB for reliable offline sync.').waitFor();
    await upload.setInputFiles({ name: 'logo.png', mimeType: 'image/png', buffer: LOGO });
    await live.getByRole('img', { name: 'Logo' }).waitFor();
    expect(await page.getByText('Logo must be under 750 KB').count()).toBe(0);
    await snap(page, 'receipt-settings-edited');

    await page.getByRole('button', { name: 'Preview receipt' }).click();
    const dialog = page.getByRole('dialog', { name: 'Receipt preview' });
    const sheet = page.frameLocator('iframe[title="Receipt"]');
    await sheet.getByText('INVOICE', { exact: true }).waitFor();
    await sheet.getByRole('columnheader', { name: 'Unit Price' }).waitFor();
    await sheet.getByText('Tools <and> more').waitFor();
    await snap(page, 'receipt-preview-invoice');
    await dialog.getByRole('button', { name: 'Simple POS' }).click();
    await sheet.getByText('RECEIPT', { exact: true }).waitFor();
    expect(await sheet.getByRole('columnheader', { name: 'Unit Price' }).count()).toBe(0);
    await snap(page, 'receipt-preview-simple');

    const [download] = await Promise.all([
      page.waitForEvent('download'),
      dialog.getByRole('button', { name: 'PDF' }).click(),
    ]);
    expect(download.suggestedFilename()).toBe('KH-000123.pdf');
    const text = pdfText(await download.path());
    for (const expected of [
      'Receipt: KH-000123',
      'Sample nails',
      'Paint brush',
      'Total:',
      'Thank you for shopping with us.',
    ]) {
      expect(text).toContain(expected);
    }

    await dialog.getByRole('button', { name: 'Print' }).click();
    await expect.poll(() => printedTitles(page)).toEqual(['RECEIPT KH-000123']);
    await dialog.getByRole('button', { name: 'Close' }).click();

    await page.getByRole('button', { name: 'Save settings' }).click();
    await page.getByText('Receipt settings saved', { exact: false }).waitFor();
    const [row] = await cloud.query(
      `SELECT "receiptPrefix", "receiptSlogan", "receiptTemplate", "receiptFooterNote", left("receiptLogoUrl", 22)
         FROM businesses WHERE id = '${STORE.id}'`,
    );
    expect(row).toBe(
      'KH|Tools <and> more|invoice|Thank you for shopping with us.|data:image/png;base64,',
    );

    await page.reload();
    await page.getByText('Changes are scoped to this store.').waitFor();
    expect(await page.getByLabel('Receipt prefix').inputValue()).toBe('KH');
    expect(await page.getByLabel('Slogan or message').inputValue()).toBe('Tools <and> more');
    expect(await page.getByLabel('Receipt template').inputValue()).toBe('invoice');
    await live.getByRole('img', { name: 'Logo' }).waitFor();
    await snap(page, 'receipt-settings');
    expect(errors).toEqual([]);
    await context.close();
  });

  it('fits a phone', async () => {
    const { page, context, errors } = await openPage(browser, PHONE_VIEWPORT);
    await signIn(page, cloud.url, OWNER.email, PASSWORD);
    await page.goto(`${cloud.url}/receipt-settings`);
    await page.getByText('Changes are scoped to this store.').waitFor();
    await snap(page, 'receipt-settings');
    await page.getByRole('button', { name: 'Preview receipt' }).click();
    await page.frameLocator('iframe[title="Receipt"]').getByText('Sample nails').waitFor();
    await snap(page, 'receipt-preview');
    expect(errors).toEqual([]);
    await context.close();
  });

  it('keeps cashiers out', async () => {
    const { page, context } = await openPage(browser);
    await signIn(page, cloud.url, CASHIER.email, PASSWORD);
    await page.goto(`${cloud.url}/receipt-settings`);
    await page.getByText('Receipt settings are manager-only').waitFor();
    expect(await page.getByRole('button', { name: 'Save settings' }).count()).toBe(0);
    await context.close();
  });
});
