// The supplier screen in web mode against korvani-cloud: a stock manager creates a supplier,
// receives a part-paid purchase of cartons into an item's stock, pays the supplier, and the
// statement shows both; the screen and the statement are looked at on desktop and phone.
import { readFile } from 'node:fs/promises';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { DESKTOP_VIEWPORT, PHONE_VIEWPORT } from './support/app';
import { openSignedInScreen, rowWith } from './support/pages';
import { snap } from './support/screenshots';
import { sql, startStoreWorld, type StoreWorld } from './support/store-staff';

const PASSWORD = 'Cartons-and-Cash-9';
const STORE = { id: 'store-kato', name: 'Kato Hardware' };
const KEEPER = {
  email: 'okello@kato.example',
  name: 'Okello Stock',
  role: 'stock_manager',
  status: 'active',
} as const;
const SUPPLIER = 'Crown "Soda" Depot';
const SODA = 'item-soda';

let world: StoreWorld;

const access = () => world.access;

function signedIn(viewport = DESKTOP_VIEWPORT) {
  return openSignedInScreen(
    world.browser,
    world.cloud.url,
    { email: KEEPER.email, password: PASSWORD },
    { path: '/suppliers', heading: 'Supplier Management' },
    viewport,
  );
}

function figure(page: Page, label: string) {
  return page.locator('.k-suppliers__figure').filter({ hasText: label });
}

beforeAll(async () => {
  world = await startStoreWorld(STORE, [KEEPER], PASSWORD);
  // Soda counted in pieces (12 on the shelf at 900 each), bought by the carton of 24.
  await sql(
    access(),
    `INSERT INTO stock_items (id, "businessId", name, category, price, "purchasePrice", quantity, unit)
       VALUES ('${SODA}', '${STORE.id}', 'Soda 300ml', 'drinks', 1500, 900, 12, 'Carton');
     INSERT INTO product_units (id, "businessId", "stockItemId", "unitName", "conversionToSmallestUnit",
                                "sellingPrice", "isSmallestUnit", "isDefaultSalesUnit", "isDefaultPurchaseUnit")
       VALUES ('unit-piece', '${STORE.id}', '${SODA}', 'Piece', 1, 1500, true, true, false),
              ('unit-carton', '${STORE.id}', '${SODA}', 'Carton', 24, 34000, false, false, true)`,
  );
});

afterAll(async () => {
  await world?.stop();
});

describe('supplier management', () => {
  it('creates a supplier, receives a part-paid purchase, pays, and the statement shows both', async () => {
    const { page, context, errors } = await signedIn();
    // No export for a stock manager, but every ledger action.
    expect(await page.getByRole('button', { name: 'Excel / CSV' }).count()).toBe(0);

    await page.getByRole('button', { name: 'Create supplier' }).click();
    const create = page.getByRole('dialog', { name: 'Create supplier' });
    await create.getByRole('button', { name: 'Save supplier' }).click();
    await create.getByText('Supplier name is required.').waitFor();
    await create.getByLabel('Supplier name').fill(SUPPLIER);
    await create.getByLabel('Phone').fill('0772 100200');
    await create.getByRole('button', { name: 'Save supplier' }).click();
    await create.waitFor({ state: 'detached' });
    await rowWith(page, SUPPLIER).waitFor();

    await rowWith(page, SUPPLIER).getByRole('button', { name: 'Profile' }).click();
    const statement = page.getByRole('dialog', { name: `${SUPPLIER} — Statement` });
    await statement.getByText('No purchases yet.').waitFor();
    expect(await statement.getByRole('button', { name: 'Record payment' }).count()).toBe(0);
    await statement.getByRole('button', { name: 'Record purchase' }).click();

    const entry = page.getByRole('dialog', { name: 'Purchase entry' });
    const save = entry.getByRole('button', { name: 'Receive stock & save purchase' });
    expect(await save.isDisabled()).toBe(true);
    await entry.getByLabel('Stock item').selectOption({ label: 'Soda 300ml' });
    // The item's purchase unit and its price per carton are filled in.
    expect(await entry.getByLabel('Unit').inputValue()).toBe('Carton');
    expect(await entry.getByLabel('Buying price').inputValue()).toBe('21600');
    await entry.getByLabel('Invoice number').fill('CR-1001');
    await entry.getByLabel('Quantity').fill('2');
    await entry.getByLabel('Buying price').fill('24000');
    await entry.getByLabel('Amount paid').fill('60000');
    await save.click();
    await entry.getByText('Amount paid must be between zero and the purchase total.').waitFor();
    await entry.getByLabel('Amount paid').fill('20000');
    await entry.getByText(/Balance owed: .*28,000/).waitFor();
    await entry.getByText('Stock receives 48 Piece').waitFor();
    await snap(page, 'suppliers-purchase');
    await save.click();
    await entry.waitFor({ state: 'detached' });

    await rowWith(page, SUPPLIER)
      .getByRole('cell', { name: /28,000/ })
      .waitFor();
    // Two cartons arrive as 48 pieces, each costing a 24th of the carton price.
    expect(await sql(access(), `SELECT quantity, "purchasePrice" FROM stock_items`)).toEqual([
      '60|1000',
    ]);

    await rowWith(page, SUPPLIER).getByRole('button', { name: 'Profile' }).click();
    await statement.getByRole('row').filter({ hasText: 'CR-1001' }).waitFor();
    await statement.getByRole('button', { name: 'Record payment' }).click();
    const payment = page.getByRole('dialog', { name: 'Supplier payment' });
    await payment.getByLabel('Amount').fill('30000');
    await payment.getByRole('button', { name: 'Save payment' }).click();
    await payment
      .getByText('Payment must be positive and cannot exceed the supplier balance.')
      .waitFor();
    await payment.getByLabel('Amount').fill('10000');
    await payment.getByLabel('Payment method').selectOption('mobile_money');
    await payment.getByRole('button', { name: 'Save payment' }).click();
    await payment.waitFor({ state: 'detached' });
    await rowWith(page, SUPPLIER)
      .getByRole('cell', { name: /18,000/ })
      .waitFor();

    await rowWith(page, SUPPLIER).getByRole('button', { name: 'Profile' }).click();
    const purchase = statement.getByRole('row').filter({ hasText: 'CR-1001' });
    await statement.getByText(/^Payments: .*10,000/).waitFor();
    expect(await statement.getByText(/^Purchases:/).textContent()).toMatch(/48,000/);
    expect(await statement.getByText(/^Balance:/).textContent()).toMatch(/18,000/);
    const cells = await purchase.getByRole('cell').allTextContents();
    expect(cells.slice(1)).toEqual([
      'CR-1001',
      expect.stringMatching(/48,000/),
      expect.stringMatching(/30,000/),
      expect.stringMatching(/18,000/),
    ]);
    await snap(page, 'suppliers-statement');
    await page.keyboard.press('Escape');
    await statement.waitFor({ state: 'detached' });
    await figure(page, 'Paid today')
      .getByText(/10,000/)
      .waitFor();
    expect(await figure(page, 'Amount owed').textContent()).toMatch(/18,000/);
    await snap(page, 'suppliers');

    expect(errors).toEqual([]);
    await context.close();
  });

  it('shows the list and a statement on a phone, and an owner exports the report', async () => {
    const { page, context, errors } = await signedIn(PHONE_VIEWPORT);
    await rowWith(page, SUPPLIER).waitFor();
    await snap(page, 'suppliers');
    await rowWith(page, SUPPLIER).getByRole('button', { name: 'Profile' }).click();
    await page.getByRole('row').filter({ hasText: 'CR-1001' }).waitFor();
    await snap(page, 'suppliers-statement');
    expect(errors).toEqual([]);
    await context.close();

    await sql(access(), `UPDATE users SET role = 'business_owner' WHERE email = '${KEEPER.email}'`);
    const owner = await signedIn();
    await rowWith(owner.page, SUPPLIER).waitFor();
    const [download] = await Promise.all([
      owner.page.waitForEvent('download'),
      owner.page.getByRole('button', { name: 'Excel / CSV' }).click(),
    ]);
    expect(download.suggestedFilename()).toBe('supplier-report.csv');
    expect(await readFile((await download.path()) ?? '', 'utf8')).toBe(
      '\uFEFFSupplier,Phone,Status,Total purchases,Outstanding\n"Crown ""Soda"" Depot","0772 100200",owing,,18000',
    );
    const [pdf] = await Promise.all([
      owner.page.waitForEvent('download'),
      owner.page.getByRole('button', { name: 'PDF' }).click(),
    ]);
    expect(pdf.suggestedFilename()).toBe('supplier-report.pdf');
    expect(owner.errors).toEqual([]);
    await owner.context.close();
  });
});
