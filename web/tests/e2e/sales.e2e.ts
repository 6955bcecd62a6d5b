// The counter in web mode against korvani-cloud: a cashier scans a carton, adds bottles of the
// same item, takes part payment from a new customer with the keyboard alone and previews the
// receipt; the cloud holds the lines, the stock and the debt, and the debtor list shows it. A
// line whose stock another till sold fails and stays in the cart, a double press sells once, and
// the camera reads a code with every request outside our own server refused.
import { mkdtempSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium, type Browser, type Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest';
import { writeBarcodeVideo } from '../support/barcode-video';
import {
  DESKTOP_VIEWPORT,
  PHONE_VIEWPORT,
  chromiumPath,
  openPage,
  startE2eCloud,
  type E2eCloud,
} from './support/app';
import { signIn } from './support/pages';
import { snap } from './support/screenshots';
import { seedStoreStaff, sql, type CloudAccess } from './support/store-staff';

const PASSWORD = 'Counter-and-Till-7';
const STORE = { id: 'store-kato', name: 'Kato Hardware' };
const CASHIER = {
  email: 'amina@kato.example',
  name: 'Amina Nalwoga',
  role: 'cashier',
  status: 'active',
} as const;
// A valid EAN-13 code, so the camera reader accepts it as well as the scanner field.
const CARTON_CODE = '6001234500018';
const CUSTOMER = 'Juma Traders';

let cloud: E2eCloud;
let browser: Browser;
let videoDir: string | undefined;

function access(): CloudAccess {
  const { publishableKey } = inject('korvaniE2eApp');
  return { server: cloud.server, url: cloud.url, publishableKey };
}

async function atCounter(viewport = DESKTOP_VIEWPORT) {
  const opened = await openPage(browser, viewport);
  await signIn(opened.page, cloud.url, CASHIER.email, PASSWORD);
  await opened.page.goto(`${cloud.url}/sales`);
  await opened.page.getByRole('heading', { name: 'Record Sale' }).waitFor();
  return opened;
}

function scanField(page: Page) {
  return page.getByPlaceholder('Scan or enter barcode');
}

function cartLine(page: Page, name: string) {
  return page
    .getByRole('list', { name: 'Cart lines' })
    .getByRole('listitem')
    .filter({ hasText: name });
}

async function focusedPlaceholder(page: Page): Promise<string | null> {
  return page.evaluate(() => document.activeElement?.getAttribute('placeholder') ?? null);
}

/** Waits until focus has come back to the scan field. */
async function scanFieldFocused(page: Page): Promise<void> {
  await page.waitForFunction(
    () => document.activeElement?.getAttribute('placeholder') === 'Scan or enter barcode',
  );
}

/** Presses Tab until the element named `name` has focus. */
async function tabTo(page: Page, name: RegExp): Promise<void> {
  const seen: string[] = [];
  for (let presses = 0; presses < 40; presses += 1) {
    await page.keyboard.press('Tab');
    const label = await page.evaluate(() => {
      const active = document.activeElement as HTMLElement | null;
      if (!active) return '';
      const labelled = active.id ? document.querySelector(`label[for="${active.id}"]`) : null;
      return (labelled?.textContent ?? active.textContent ?? '').trim();
    });
    if (name.test(label)) return;
    seen.push(label);
  }
  throw new Error(`Tab never reached ${String(name)}; it met ${seen.join(' | ')}`);
}

beforeAll(async () => {
  cloud = await startE2eCloud();
  // Chromium's fake camera films a video of the carton's barcode.
  videoDir = mkdtempSync(join(tmpdir(), 'korvani-camera-'));
  const video = join(videoDir, 'carton.y4m');
  writeBarcodeVideo(video, CARTON_CODE);
  browser = await chromium.launch({
    executablePath: chromiumPath(),
    headless: true,
    args: [
      '--no-sandbox',
      '--disable-dev-shm-usage',
      '--use-fake-device-for-media-stream',
      '--use-fake-ui-for-media-stream',
      `--use-file-for-fake-video-capture=${video}`,
    ],
  });
  await seedStoreStaff(access(), STORE, [CASHIER], PASSWORD);
  await sql(
    access(),
    `INSERT INTO stock_items (id, "businessId", name, category, price, quantity, unit, "baseUnit")
     VALUES ('item-soda', '${STORE.id}', 'Soda 500ml', 'drinks', 16000, 48, 'Carton', 'Bottle'),
            ('item-cement', '${STORE.id}', 'Cement 50kg', 'cement', 35000, 20, 'Bag', 'Bag');
     INSERT INTO product_units (id, "businessId", "stockItemId", "unitName", barcode,
       "conversionToSmallestUnit", "sellingPrice", "isSmallestUnit", "canSell")
     VALUES ('u-bottle', '${STORE.id}', 'item-soda', 'Bottle', '6001234500005', 1, 1500, true, true),
            ('u-carton', '${STORE.id}', 'item-soda', 'Carton', '${CARTON_CODE}', 12, 16000, false, true)`,
  );
});

afterAll(async () => {
  await browser?.close();
  await cloud?.stop();
  if (videoDir) rmSync(videoDir, { recursive: true, force: true });
});

describe('record sale', () => {
  it('scans, adds a second unit and completes a part-paid sale for a new debtor by keyboard', async () => {
    const { page, context, errors } = await atCounter();
    await scanFieldFocused(page);

    // A hand scanner types the digits and ends with Enter.
    await page.keyboard.type(CARTON_CODE, { delay: 5 });
    await page.keyboard.press('Enter');
    await cartLine(page, 'Soda 500ml').waitFor();
    expect(await page.getByRole('status').filter({ hasText: 'Added' }).textContent()).toContain(
      'Added Soda 500ml (Carton).',
    );
    expect(await focusedPlaceholder(page)).toBe('Scan or enter barcode');

    await tabTo(page, /^Store item$/);
    await page.keyboard.press('End');
    await tabTo(page, /^Unit$/);
    await page.keyboard.press('End');
    await tabTo(page, /^Quantity$/);
    await page.keyboard.press('ControlOrMeta+a');
    await page.keyboard.type('3');
    await page.keyboard.press('Enter');
    await cartLine(page, '3 Bottle').waitFor();
    await scanFieldFocused(page);
    expect(await page.getByTestId('cart-total').textContent()).toMatch(/20,500/);

    await tabTo(page, /^Payment status$/);
    await page.keyboard.press('ArrowDown');
    await page.getByLabel('Customer / debtor name *').waitFor();
    await tabTo(page, /^Customer \/ debtor name/);
    await page.keyboard.type(CUSTOMER);
    await tabTo(page, /^Phone/);
    await page.keyboard.type('0772 555111');
    await tabTo(page, /^Amount paid/);
    await page.keyboard.type('10000');
    expect(await page.getByText(/^Balance:/).textContent()).toMatch(/10,500/);
    await snap(page, 'sales-cart');
    await page.keyboard.press('Enter');

    await page.getByText('Sale completed: 2 items.').waitFor();
    await page.waitForFunction(
      () => document.activeElement?.textContent?.trim() === 'Preview / Print last receipt',
    );
    await page.keyboard.press('Enter');
    const preview = page.getByRole('dialog', { name: 'Receipt preview' });
    await preview.waitFor();
    await snap(page, 'sales-receipt');
    await page.keyboard.press('Escape');
    await preview.waitFor({ state: 'detached' });
    await tabTo(page, /^Skip for now$/);
    await page.keyboard.press('Enter');
    await page.getByRole('button', { name: 'Skip for now' }).waitFor({ state: 'detached' });
    await scanFieldFocused(page);
    expect(await page.getByText('Cart is empty').count()).toBe(1);

    const lines = await sql(
      access(),
      `SELECT "soldQuantity", "soldUnit", quantity, "clientName", "idempotencyKey" FROM item_sales ORDER BY "soldUnit"`,
    );
    expect(lines.map((line) => line.replace(/\|sale_[^|]+_(\d)_item$/, '|key $1'))).toEqual([
      `3|Bottle|3|${CUSTOMER}|key 1`,
      `1|Carton|12|${CUSTOMER}|key 0`,
    ]);
    expect(await sql(access(), `SELECT quantity FROM stock_items WHERE id = 'item-soda'`)).toEqual([
      '33',
    ]);
    expect(await sql(access(), `SELECT name, phone, current_balance FROM debtors`)).toEqual([
      `${CUSTOMER}|0772 555111|10500`,
    ]);

    await page.goto(`${cloud.url}/debtors`);
    await page
      .getByRole('row')
      .filter({ hasText: CUSTOMER })
      .getByRole('cell', { name: /10,500/ })
      .waitFor();

    expect(errors).toEqual([]);
    await context.close();
  });

  it('keeps a line whose stock another till sold, and sells once on a double press', async () => {
    const { page, context, errors } = await atCounter();
    await page.getByLabel('Store item').selectOption('item-cement');
    await page.getByLabel('Quantity').fill('5');
    await page.getByRole('button', { name: 'Add to cart' }).last().click();
    await cartLine(page, 'Cement 50kg').waitFor();

    await sql(access(), `UPDATE stock_items SET quantity = 2 WHERE id = 'item-cement'`);
    await page.getByRole('button', { name: 'Complete sale (1 item)' }).click();
    await page
      .getByRole('alert')
      .getByText('Sale failed: Cement 50kg: Insufficient stock. Available: 2')
      .waitFor();
    await cartLine(page, 'Cement 50kg').waitFor();

    await sql(access(), `UPDATE stock_items SET quantity = 20 WHERE id = 'item-cement'`);
    await page.getByRole('button', { name: 'Complete sale (1 item)' }).dblclick();
    await page.getByText('Sale completed: 1 item.').waitFor();
    expect(
      await sql(
        access(),
        `SELECT count(*), sum(quantity) FROM item_sales WHERE "stockItemId" = 'item-cement'`,
      ),
    ).toEqual(['1|5']);
    expect(
      await sql(access(), `SELECT quantity FROM stock_items WHERE id = 'item-cement'`),
    ).toEqual(['15']);
    await snap(page, 'sales');

    expect(errors).toEqual([]);
    await context.close();
  });

  it('records nothing when the debt is refused, and the whole sale once when pressed again', async () => {
    const { page, context, errors } = await atCounter();
    const rights = (grantees: string) =>
      sql(
        access(),
        `UPDATE korvani_access.function_rights SET grantees = '${grantees}' WHERE function_name = 'record_credit_debt'`,
      );
    await page.getByLabel('Store item').selectOption('item-cement');
    await page.getByRole('button', { name: 'Add to cart' }).last().click();
    await cartLine(page, 'Cement 50kg').waitFor();
    await page.getByLabel('Payment status').selectOption('credit');
    await page.getByLabel('Customer / debtor name *').fill('Wasswa Hardware');
    await page.getByLabel('Phone *').fill('0700 909090');

    const sold = `"stockItemId" = 'item-cement' AND "clientName" = 'Wasswa Hardware'`;
    await rights('{platform}');
    try {
      await page.getByRole('button', { name: 'Complete sale (1 item)' }).click();
      await page
        .getByRole('alert')
        .getByText(/^Sale failed: /)
        .waitFor();
    } finally {
      await rights('{platform,debtor_keepers}');
    }
    // Refused whole: the bag is still on the shelf and in the cart.
    expect(await sql(access(), `SELECT count(*) FROM item_sales WHERE ${sold}`)).toEqual(['0']);
    await cartLine(page, 'Cement 50kg').waitFor();

    await page.getByRole('button', { name: 'Complete sale (1 item)' }).click();
    await page.getByText('Sale completed: 1 item.').waitFor();
    await page.getByRole('button', { name: 'Preview / Print last receipt' }).waitFor();
    expect(await sql(access(), `SELECT count(*) FROM item_sales WHERE ${sold}`)).toEqual(['1']);
    expect(
      await sql(
        access(),
        `SELECT d.current_balance, count(t.id) FROM debtors d
           JOIN debtor_transactions t ON t.debtor_id = d.id
          WHERE d.name = 'Wasswa Hardware' GROUP BY d.id`,
      ),
    ).toEqual(['35000|1']);
    expect(errors).toEqual([]);
    await context.close();
  });

  it.each([
    ['desktop', DESKTOP_VIEWPORT],
    ['phone', PHONE_VIEWPORT],
  ] as const)(
    'keeps a sale whose answer was lost frozen under its key, and records it once on a retry (%s)',
    async (name, viewport) => {
      const { page, context, errors } = await atCounter(viewport);
      const client = `Lost Answer ${name}`;
      await page.getByLabel('Store item').selectOption('item-cement');
      await page.getByRole('button', { name: 'Add to cart' }).last().click();
      await cartLine(page, 'Cement 50kg').waitFor();
      await page.getByLabel('Client name (optional)').fill(client);

      // The cloud records the sale, but its answer never reaches the page.
      const cartCall = '**/rest/v1/rpc/korvani_record_cart_sale';
      await page.route(cartCall, async (route) => {
        await route.fetch();
        await route.abort('connectionreset');
      });
      await page.getByRole('button', { name: 'Complete sale (1 item)' }).click();
      await page
        .getByText(/The sale may already be recorded\. Trying again is safe/)
        .first()
        .waitFor();
      const retry = page.getByRole('button', { name: 'Try again (same sale)' });
      await retry.waitFor();
      // Frozen: the line cannot be removed and the payment cannot be changed.
      expect(
        await cartLine(page, 'Cement 50kg')
          .getByRole('button', { name: /Remove/ })
          .count(),
      ).toBe(0);
      expect(await page.getByLabel('Client name (optional)').isDisabled()).toBe(true);
      await snap(page, `sales-retry-${name}`);

      // A reload keeps the cart and its key.
      await page.reload();
      await retry.waitFor();
      await page.unroute(cartCall);
      await retry.click();
      await page.getByText('Sale completed: 1 item.').waitFor();
      expect(
        await sql(access(), `SELECT count(*) FROM item_sales WHERE "clientName" = '${client}'`),
      ).toEqual(['1']);
      expect(errors).toEqual([]);
      await context.close();
    },
  );

  it('offers to create an unknown code, and the dispensing form only names it', async () => {
    const { page, context, errors } = await atCounter();
    const unknown = '9990001112223';
    await scanField(page).fill(unknown);
    await scanField(page).press('Enter');
    const ask = page.getByRole('dialog', { name: 'Barcode not found' });
    await ask.getByText('Would you like to create a product with this barcode?').waitFor();
    await ask.getByRole('button', { name: 'Create product' }).click();
    await page.waitForURL(`**/inventory?barcode=${unknown}`);
    await expect
      .poll(() =>
        sql(
          access(),
          `SELECT "itemName", description FROM activity_logs WHERE "actionType" = 'barcode_scan_failed'`,
        ),
      )
      .toEqual([`${unknown}|Barcode scan failed because ${unknown} was not found.`]);

    await page.goto(`${cloud.url}/dispensing`);
    await page
      .getByText(
        'Sell batch products, store items, or services. Alternate units (e.g. bags/kg) supported where enabled.',
      )
      .waitFor();
    expect(
      await page.getByRole('button', { name: 'Batch Product' }).getAttribute('aria-pressed'),
    ).toBe('true');
    await scanField(page).fill('42');
    await page.getByRole('button', { name: 'Lookup' }).click();
    await page.getByRole('alert').getByText('No product or item found for barcode 42.').waitFor();
    expect(await page.getByRole('dialog').count()).toBe(0);
    expect(errors).toEqual([]);
    await context.close();
  });

  it('fits a phone', async () => {
    const { page, context, errors } = await atCounter(PHONE_VIEWPORT);
    await scanField(page).fill(CARTON_CODE);
    await page.getByRole('button', { name: 'Add to cart' }).first().click();
    await cartLine(page, 'Soda 500ml').waitFor();
    await page.getByLabel('Payment status').selectOption('credit');
    await snap(page, 'sales');
    const overflow = await page.evaluate(
      () => document.documentElement.scrollWidth - document.documentElement.clientWidth,
    );
    expect(overflow).toBe(0);
    expect(errors).toEqual([]);
    await context.close();
  });

  it('reads a barcode with the camera, its reader loaded from our own bundle with every other address refused', async () => {
    const { distDir } = inject('korvaniE2eApp');
    const wasmFiles = readdirSync(join(distDir, 'assets')).filter((name) => name.endsWith('.wasm'));
    expect(wasmFiles).toHaveLength(1);

    const { page, context, errors } = await atCounter();
    await context.grantPermissions(['camera'], { origin: cloud.url });
    const refused: string[] = [];
    const wasmLoads: string[] = [];
    await page.route('**/*', async (route) => {
      const url = route.request().url();
      if (url.startsWith(cloud.url) || url.startsWith('data:') || url.startsWith('blob:')) {
        if (url.endsWith('.wasm')) wasmLoads.push(url.slice(cloud.url.length));
        await route.continue();
      } else {
        refused.push(url);
        await route.abort('blockedbyclient');
      }
    });
    await page.getByRole('button', { name: 'Camera' }).click();
    // The reader finds the carton's code in the film, hands it over and closes the camera.
    await page.getByText('Added Soda 500ml (Carton).').waitFor({ timeout: 30_000 });
    await cartLine(page, 'Soda 500ml').waitFor();
    expect(await page.locator('video').count()).toBe(0);
    expect(await page.getByRole('button', { name: 'Camera' }).getAttribute('aria-pressed')).toBe(
      'false',
    );
    expect(wasmLoads).toEqual([`/assets/${wasmFiles[0] ?? ''}`]);
    expect(refused).toEqual([]);
    expect(errors).toEqual([]);
    await context.close();
  });
});
