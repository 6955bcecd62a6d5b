// The counter in desktop mode through the bridge shim against a real korvani-desktop bridge
// server, with the cloud link cut: a part-paid sale to a new customer completes from the local
// store, waits in the sync badge, and once the link is back "Sync Now" delivers it; the cloud
// then holds each sale line, the debt and the stock deduction exactly once. A line whose stock
// another till took meanwhile fails with the store's message and stays in the cart.
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { execute } from '../../src/store/db';
import { startDesktopWorld, type DesktopWorld } from './support/desktop-world';
import { submitSignIn } from './support/pages';
import { snap } from './support/screenshots';
import { seedStoreStaff, sql, type StaffMember } from './support/store-staff';

const PASSWORD = 'Offline-Till-93';
const STORE = { id: 'store-nakato', name: 'Nakato General Traders' };
const CASHIER: StaffMember = {
  email: 'brenda@nakato.example',
  name: 'Brenda Nakato',
  role: 'cashier',
  status: 'active',
};
const CARTON_CODE = '6001234500012';
const CUSTOMER = 'Okello Builders';

let world: DesktopWorld;

const access = () => world.access;

function cartLine(page: Page, name: string) {
  return page
    .getByRole('list', { name: 'Cart lines' })
    .getByRole('listitem')
    .filter({ hasText: name });
}

beforeAll(async () => {
  // The shim in this process lets the test play another till on the same local store.
  world = await startDesktopWorld({ webView: false, cloudProxy: true }, async ({ access }) => {
    await seedStoreStaff(access, STORE, [CASHIER], PASSWORD);
    await sql(
      access,
      `INSERT INTO stock_items (id, "businessId", name, category, price, quantity, unit, "baseUnit")
     VALUES ('item-soda', '${STORE.id}', 'Soda 500ml', 'drinks', 16000, 48, 'Carton', 'Bottle');
     INSERT INTO product_units (id, "businessId", "stockItemId", "unitName", barcode,
       "conversionToSmallestUnit", "sellingPrice", "isSmallestUnit", "canSell")
     VALUES ('u-bottle', '${STORE.id}', 'item-soda', 'Bottle', '6001234500005', 1, 1500, true, true),
            ('u-carton', '${STORE.id}', 'item-soda', 'Carton', '${CARTON_CODE}', 12, 16000, false, true)`,
    );
  });
});

afterAll(async () => {
  await world?.stop();
});

describe('an offline sale at the desktop counter', () => {
  it('completes without the cloud and reaches it once with Sync Now', async () => {
    const { page, context, errors } = await world.openDesktopPage();
    const proxy = world.proxy!;
    await page.goto(`${world.url}/login`);
    await submitSignIn(page, CASHIER.email, PASSWORD);
    // The first desktop sign-in also derives the offline verifier and opens the local store.
    await page.waitForURL('**/dashboard', { timeout: 60_000 });
    const badge = page.getByTestId('sync-badge');
    await badge.getByRole('button', { name: 'Sync Now' }).waitFor();

    // The first sync brings the catalogue into the local store.
    await page.goto(`${world.url}/sales`);
    await expect
      .poll(
        async () => {
          await badge.getByRole('button', { name: 'Sync Now' }).click();
          return page.getByRole('option', { name: /Soda 500ml/ }).count();
        },
        { timeout: 30_000, interval: 1_000 },
      )
      .toBe(1);

    proxy.cut();
    await page.getByPlaceholder('Scan or enter barcode').focus();
    await page.keyboard.type(CARTON_CODE, { delay: 5 });
    await page.keyboard.press('Enter');
    await cartLine(page, 'Soda 500ml').waitFor();
    await page.getByLabel('Unit').selectOption('Bottle');
    await page.getByLabel('Quantity').fill('3');
    await page.getByLabel('Quantity').press('Enter');
    await cartLine(page, '3 Bottle').waitFor();

    await page.getByLabel('Payment status').selectOption('partial');
    await page.getByLabel('Customer / debtor name *').fill(CUSTOMER);
    await page.getByLabel('Phone *').fill('0701 222333');
    await page.getByLabel('Amount paid *').fill('10000');
    await page.getByRole('button', { name: 'Complete sale (2 items)' }).click();
    await page.getByText('Sale completed: 2 items.').waitFor({ timeout: 20_000 });
    await page.getByRole('button', { name: 'Preview / Print last receipt' }).waitFor();

    // Two sale lines, the new customer and the debt wait for the cloud.
    await badge.getByText(/^[1-9]\d* pending$/).waitFor({ timeout: 20_000 });
    await snap(page, 'sales-desktop-pending');
    expect(await sql(access(), 'SELECT count(*) FROM item_sales')).toEqual(['0']);

    proxy.restore();
    await expect
      .poll(
        async () => {
          await badge
            .getByRole('button', { name: 'Sync Now' })
            .click({ timeout: 5_000 })
            .catch(() => undefined);
          return badge.getByText(/pending$/).count();
        },
        { timeout: 60_000, interval: 2_000 },
      )
      .toBe(0);

    expect(
      await sql(
        access(),
        `SELECT "soldQuantity", "soldUnit", quantity, "clientName" FROM item_sales ORDER BY "soldUnit"`,
      ),
    ).toEqual([`3|Bottle|3|${CUSTOMER}`, `1|Carton|12|${CUSTOMER}`]);
    expect(await sql(access(), `SELECT quantity FROM stock_items WHERE id = 'item-soda'`)).toEqual([
      '33',
    ]);
    expect(await sql(access(), 'SELECT name, phone, current_balance FROM debtors')).toEqual([
      `${CUSTOMER}|0701 222333|10500`,
    ]);
    expect(
      await sql(access(), 'SELECT amount, paid_amount, balance_amount FROM debtor_transactions'),
    ).toEqual(['20500|10000|10500']);
    await snap(page, 'sales-desktop-synced');

    // Offline again, another till sells all but five bottles after this one filled its cart.
    proxy.cut();
    await page.getByRole('button', { name: 'Skip for now' }).click();
    await page.getByLabel('Unit').selectOption('Carton');
    await page.getByLabel('Quantity').fill('2');
    await page.getByLabel('Quantity').press('Enter');
    await cartLine(page, '2 Carton').waitFor();
    await execute('UPDATE stock_items SET quantity = 5 WHERE id = ?', ['item-soda']);
    await page.getByRole('button', { name: 'Complete sale (1 item)' }).click();
    await page
      .getByRole('alert')
      .getByText('Sale failed: Soda 500ml: Insufficient stock. Available: 5')
      .waitFor();
    await cartLine(page, '2 Carton').waitFor();
    proxy.restore();
    expect(errors).toEqual([]);
    await context.close();
  });
});
