// The stock management screen in web mode against korvani-cloud: an owner adds a carton item
// sold by the bottle, finds it by search, changes its price, sells one bottle on the sale screen
// and sees the balance fall by one bottle; the form with retail sub-units is looked at on desktop and phone.
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { DESKTOP_VIEWPORT, PHONE_VIEWPORT } from './support/app';
import { openSignedInScreen, rowWith } from './support/pages';
import { snap } from './support/screenshots';
import { sql, startStoreWorld, type StoreWorld } from './support/store-staff';

const PASSWORD = 'Crates-and-Cartons-9';
const STORE = { id: 'store-kato', name: 'Kato Beverages' };
const OWNER = {
  email: 'grace@kato.example',
  name: 'Grace Kato',
  role: 'business_owner',
  status: 'active',
} as const;

const LONG_NAME = 'GALVANISEDROOFINGNAILS3INCH25KGCARTON';

// Named to list after every other item, so the thousand washers fill the list's last places.
const WASHERS = 1001;
const LAST_WASHER = { id: 'washer-1001', name: 'Zinc washer 1001' };

let world: StoreWorld;

const access = () => world.access;

function signedIn(viewport = DESKTOP_VIEWPORT) {
  return openSignedInScreen(
    world.browser,
    world.cloud.url,
    { email: OWNER.email, password: PASSWORD },
    { path: '/inventory', heading: 'Stock Management' },
    viewport,
  );
}

function itemForm(page: Page) {
  return page.getByRole('form', { name: 'Item form' });
}

/** Sells one bottle of the item at the counter of the sale screen. */
async function sellOneBottle(page: Page, itemId: string): Promise<void> {
  await page.goto(`${world.cloud.url}/sales`);
  await page.getByRole('heading', { name: 'Record Sale' }).waitFor();
  await page.getByLabel('Store item').selectOption(itemId);
  await page.getByLabel('Unit', { exact: true }).selectOption('Bottle');
  await page.getByLabel('Quantity').fill('1');
  await page.getByRole('button', { name: 'Add to cart' }).last().click();
  await page.getByRole('button', { name: 'Complete sale (1 item)' }).click();
  await page.getByText('Sale completed: 1 item.').waitFor();
}

/** Fills the basic fields of a carton of 24 bottles. */
async function fillCarton(page: Page, name: string): Promise<void> {
  const form = itemForm(page);
  await form.getByLabel('Item name').fill(name);
  await form.getByLabel('Quantity').fill('2');
  await form.getByLabel('Unit', { exact: true }).selectOption('Carton');
  await form.getByLabel(/^Buying price/).fill('24000');
  await form.getByLabel(/^Selling price/).fill('30000');
  await form.getByLabel('Alternate sell unit').check();
  await form.getByLabel('Selling unit', { exact: true }).selectOption('Bottle');
  await form.getByLabel('Conversion').fill('24');
}

beforeAll(async () => {
  world = await startStoreWorld(STORE, [OWNER], PASSWORD);
  await sql(
    access(),
    `INSERT INTO stock_items (id, "businessId", name, category, price, quantity, unit)
     VALUES ('item-cement', '${STORE.id}', 'Cement 50kg', 'cement', 35000, 10, 'Bag'),
            ('item-nails', '${STORE.id}', '${LONG_NAME}', 'hardware', 1250000, 3, 'Carton')`,
  );
  await sql(
    access(),
    `INSERT INTO stock_items (id, "businessId", name, category, price, quantity, unit)
     SELECT 'washer-' || lpad(n::text, 4, '0'), '${STORE.id}', 'Zinc washer ' || lpad(n::text, 4, '0'),
            'hardware', 500, 40, 'Piece'
       FROM generate_series(1, ${WASHERS}) AS n`,
  );
});

afterAll(async () => {
  await world?.stop();
});

describe('stock management', () => {
  it('adds a carton sold by the bottle, finds it, reprices it and follows a sale', async () => {
    const { page, context, errors } = await signedIn();
    await rowWith(page, 'Cement 50kg').waitFor();

    await fillCarton(page, 'Soda 500ml');
    await itemForm(page).getByRole('button', { name: 'Add stock item' }).click();
    const soda = rowWith(page, 'Soda 500ml');
    await soda.waitFor();
    expect(await soda.getByRole('cell').nth(4).textContent()).toBe('2 Carton');

    await page.getByLabel('Search').fill('soda');
    await rowWith(page, 'Cement 50kg').waitFor({ state: 'detached' });
    expect(await page.getByRole('row').count()).toBe(2);
    await snap(page, 'inventory-list');

    await soda.getByRole('button', { name: 'Edit' }).click();
    const form = itemForm(page);
    expect(await form.getByLabel('Quantity').inputValue()).toBe('2');
    await form.getByLabel(/^Selling price/).fill('32000');
    await form.getByRole('button', { name: 'Update stock record' }).click();
    await soda.getByRole('cell', { name: /32,000/ }).waitFor();

    const [itemId] = await sql(access(), `SELECT id FROM stock_items WHERE name = 'Soda 500ml'`);
    expect(
      await sql(
        access(),
        `SELECT quantity, "purchasePrice" FROM stock_items WHERE id = '${itemId}'`,
      ),
    ).toEqual(['48|1000']);
    await sellOneBottle(page, itemId ?? '');
    await page.goto(`${world.cloud.url}/inventory`);
    await page.getByLabel('Search').fill('soda');
    await soda.getByRole('cell', { name: '1 Carton, 23 Bottle' }).waitFor();

    expect(errors).toEqual([]);
    await context.close();
  });

  it('finds, edits and sells an item that lists after the first thousand', async () => {
    const { page, context, errors } = await signedIn();
    await page.getByLabel('Search').fill(LAST_WASHER.name);
    const washer = rowWith(page, LAST_WASHER.name);
    await washer.getByRole('button', { name: 'Edit' }).click();
    await itemForm(page)
      .getByLabel(/^Selling price/)
      .fill('650');
    await itemForm(page).getByRole('button', { name: 'Update stock record' }).click();
    await washer.getByRole('cell', { name: /650/ }).waitFor();

    await page.goto(`${world.cloud.url}/sales`);
    await page.getByRole('heading', { name: 'Record Sale' }).waitFor();
    await page.getByLabel('Store item').selectOption(LAST_WASHER.id);
    await page.getByLabel('Quantity').fill('2');
    await page.getByRole('button', { name: 'Add to cart' }).last().click();
    await page.getByRole('button', { name: 'Complete sale (1 item)' }).click();
    await page.getByText('Sale completed: 1 item.').waitFor();
    expect(
      await sql(access(), `SELECT quantity, price FROM stock_items WHERE id = '${LAST_WASHER.id}'`),
    ).toEqual(['38|650']);
    expect(errors).toEqual([]);
    await context.close();
  });

  it.each([DESKTOP_VIEWPORT, PHONE_VIEWPORT])(
    'reaches the row actions of every item without scrolling sideways at %o',
    async (viewport) => {
      const { page, context, errors } = await signedIn(viewport);
      await rowWith(page, 'Cement 50kg').waitFor();
      const table = page.getByRole('table', { name: 'Stock items' });
      await table.scrollIntoViewIfNeeded();
      await snap(page, 'inventory-items');

      // The long name has no place to wrap; it must not push the actions out of view.
      const visible = await table.evaluate((node) => {
        const box = (node.parentElement ?? node).getBoundingClientRect();
        return { left: Math.max(box.left, 0), right: Math.min(box.right, window.innerWidth) };
      });
      for (const name of ['Cement 50kg', LONG_NAME]) {
        for (const action of ['Edit', 'Delete']) {
          const box = await rowWith(page, name).getByRole('button', { name: action }).boundingBox();
          expect(box, `${action} of ${name}`).not.toBeNull();
          expect(box?.x ?? -1).toBeGreaterThanOrEqual(visible.left);
          expect((box?.x ?? 0) + (box?.width ?? 0)).toBeLessThanOrEqual(visible.right);
        }
      }
      expect(
        await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth),
      ).toBe(0);
      expect(errors).toEqual([]);
      await context.close();
    },
  );

  it.each([DESKTOP_VIEWPORT, PHONE_VIEWPORT])(
    'shows the form with retail sub-units at %o',
    async (viewport) => {
      const { page, context, errors } = await signedIn(viewport);
      await fillCarton(page, 'Soap bar box');
      await page.getByText('Advanced Units / Retail Sub-Units').click();
      await page.getByRole('button', { name: 'Add sub-unit' }).click();
      await page.getByLabel('Sub-unit name').fill('Half Bottle');
      await page.getByText('|-- Half Bottle').waitFor();
      await snap(page, 'inventory-form');
      expect(errors).toEqual([]);
      await context.close();
    },
  );
});
