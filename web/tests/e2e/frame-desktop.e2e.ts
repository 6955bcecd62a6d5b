// The frame in desktop mode: the page runs with the development bridge shim against a real
// korvani-desktop bridge server, and "Sync Now" delivers an offline sale to the cloud. The
// bridge is reached through the page's own origin; the browser forwards those requests.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { execute } from '../../src/store/db';
import { enqueue } from '../../src/platform/queue/queue';
import { sellOffline } from '../support/offline-sale';
import { startDesktopWorld, syncNowButton, type DesktopWorld } from './support/desktop-world';
import { signIn } from './support/pages';
import { seedStoreStaff, type StaffMember } from './support/store-staff';
import { snap } from './support/screenshots';

const PASSWORD = 'Counter-Top-42';
const STORE = { id: 'store-kato', name: 'Kato Hardware' };
const CASHIER: StaffMember = {
  email: 'amina@kato.example',
  name: 'Amina',
  role: 'cashier',
  status: 'active',
};
const OWNER: StaffMember = {
  email: 'kato@kato.example',
  name: 'Kato',
  role: 'business_owner',
  status: 'active',
};
const ITEM = { id: 'item-cement', businessId: STORE.id, name: 'Cement 50kg', price: 32_000 };

let world: DesktopWorld;
let cashierUid: string;

beforeAll(async () => {
  // The shim in this process writes the offline sale into the same local store as the page,
  // and the web view stand-in keeps the queue's device id on this side.
  world = await startDesktopWorld({}, async ({ access, cloudSql }) => {
    const uids = await seedStoreStaff(access, STORE, [CASHIER, OWNER], PASSWORD);
    cashierUid = uids.get(CASHIER.email)!;
    await cloudSql(
      `INSERT INTO stock_items (id, "businessId", name, price, quantity)
         VALUES ('${ITEM.id}', '${STORE.id}', '${ITEM.name}', ${ITEM.price}, 100)`,
    );
  });
});

afterAll(async () => {
  await world?.stop();
});

describe('the desktop sync badge', () => {
  it('goes from "1 pending" to synced when Sync Now delivers an offline sale', async () => {
    const { page, context, errors } = await world.openDesktopPage();
    await signIn(page, world.url, CASHIER.email, PASSWORD);
    const badge = page.getByTestId('sync-badge');
    await syncNowButton(page).waitFor();

    await execute(
      'INSERT OR IGNORE INTO stock_items (id, businessId, name, price, quantity) VALUES (?, ?, ?, ?, ?)',
      [ITEM.id, STORE.id, ITEM.name, ITEM.price, 100],
    );
    await sellOffline({ execute, enqueue }, ITEM, 4, cashierUid);
    // The page learns of the change the way it learns of its own: through the change event.
    await page.evaluate(() => window.dispatchEvent(new Event('korvani:data-changed')));
    await badge.getByText('1 pending').waitFor({ timeout: 20_000 });
    await snap(page, 'frame-desktop-pending');

    await badge.getByRole('button', { name: 'Sync Now' }).click();
    await expect.poll(() => badge.getByText('1 pending').count(), { timeout: 30_000 }).toBe(0);
    await badge.getByText(/^Synced (just now|\d+ min ago)$/).waitFor();
    const quantity = await world.cloudSql(
      `SELECT quantity FROM stock_items WHERE id = '${ITEM.id}'`,
    );
    expect(Number(quantity)).toBe(96);
    await snap(page, 'frame-desktop-synced');
    expect(errors).toEqual([]);
    await context.close();
  });
});

describe('a change that failed for good', () => {
  it.each([
    ['wide', { width: 1440, height: 900 }],
    ['phone', { width: 390, height: 844 }],
  ] as const)(
    'shows in the badge and is retried from the sync queue (%s)',
    async (name, viewport) => {
      const id = `p-hinges-${name}`;
      // A product change the cloud refused five times (a cashier's session may not add products).
      await enqueue('ADD_PRODUCT', 'products', id, {
        id,
        businessId: STORE.id,
        name: 'Hinges',
        unitType: 'pair',
        expiryDate: '2030-01-01',
      });
      await execute(
        `UPDATE sync_queue SET status = 'failed', attempts = 5, last_error = ? WHERE row_id = ?`,
        ['[terminal] new row violates row-level security policy for table "products"', id],
      );

      const { page, context, errors } = await world.openDesktopPage(viewport);
      await signIn(page, world.url, OWNER.email, PASSWORD);
      if (name === 'phone') await page.getByRole('button', { name: 'Open menu' }).click();
      // On a phone the drawer holds the sidebar; the page keeps the hidden wide one as well.
      const badge = page.locator('[data-testid="sync-badge"]:visible');
      await badge.getByText('1 not sent').waitFor({ timeout: 20_000 });
      await badge.getByRole('link', { name: 'Review' }).click();

      await page.getByRole('heading', { name: 'Sync Queue' }).waitFor();
      await page.getByText('Hit the retry limit.', { exact: false }).waitFor();
      await snap(page, `sync-queue-failed-${name}`);
      await page
        .getByRole('row')
        .filter({ hasText: 'ADD_PRODUCT' })
        .filter({ hasText: 'failed' })
        .click();
      const dialog = page.getByRole('dialog');
      await dialog.getByText('new row violates row-level security', { exact: false }).waitFor();
      await snap(page, `sync-queue-change-${name}`);
      await dialog.getByRole('button', { name: 'Retry' }).click();
      await dialog.waitFor({ state: 'hidden' });
      // The window's own sync cycles run beside the button's; whichever comes first delivers it.
      const runSync = page.getByRole('button', { name: /^(Run Sync Now|Syncing...)$/ });
      await expect
        .poll(
          async () => {
            if (await runSync.isEnabled()) await runSync.click();
            return world.cloudSql(`SELECT name FROM products WHERE id = '${id}'`);
          },
          { timeout: 60_000, interval: 2_000 },
        )
        .toBe('Hinges');
      await page.getByText(/^Last sync: pushed/).waitFor();
      await snap(page, `sync-queue-retried-${name}`);
      expect(errors).toEqual([]);
      await context.close();
    },
  );
});
