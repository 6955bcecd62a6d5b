// The dashboard in desktop mode: the page runs with the development bridge shim against a real
// korvani-desktop bridge server, and a sale made at the counter without a connection shows in
// the owner's figures and in the pending-sync badge until the sync engine has delivered it.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { execute } from '../../src/store/db';
import { enqueue } from '../../src/platform/queue/queue';
import { sellOffline } from '../support/offline-sale';
import { DESKTOP_VIEWPORT, PHONE_VIEWPORT } from './support/app';
import { startDesktopWorld, type DesktopWorld } from './support/desktop-world';
import { signIn } from './support/pages';
import { seedStoreStaff, type StaffMember } from './support/store-staff';
import { snap } from './support/screenshots';

const PASSWORD = 'Counter-Top-42';
const STORE = { id: 'store-kato', name: 'Kato Hardware', businessType: 'hardware_store' };
const OWNER: StaffMember = {
  email: 'kato@kato.example',
  name: 'Kato',
  role: 'business_owner',
  status: 'active',
};
const ITEM = { id: 'item-cement', businessId: STORE.id, name: 'Cement 50kg', price: 32_000 };

let world: DesktopWorld;
let ownerUid: string;

beforeAll(async () => {
  world = await startDesktopWorld({}, async ({ access, cloudSql }) => {
    const uids = await seedStoreStaff(access, STORE, [OWNER], PASSWORD);
    ownerUid = uids.get(OWNER.email)!;
    await cloudSql(
      `INSERT INTO stock_items (id, "businessId", name, price, "purchasePrice", quantity)
         VALUES ('${ITEM.id}', '${STORE.id}', '${ITEM.name}', ${ITEM.price}, 28000, 100)`,
    );
  });
});

afterAll(async () => {
  await world?.stop();
});

describe('the desktop dashboard', () => {
  it('counts an offline sale in the figures and as waiting to sync', async () => {
    const { page, context, errors } = await world.openDesktopPage();
    await signIn(page, world.url, OWNER.email, PASSWORD);
    await page.getByRole('heading', { name: 'Business Dashboard' }).waitFor();

    await execute(
      `INSERT OR IGNORE INTO stock_items (id, businessId, name, price, purchasePrice, quantity)
       VALUES (?, ?, ?, ?, 28000, 100)`,
      [ITEM.id, STORE.id, ITEM.name, ITEM.price],
    );
    await sellOffline({ execute, enqueue }, ITEM, 4, ownerUid);
    await page.evaluate(() => window.dispatchEvent(new Event('korvani:data-changed')));

    const sales = page
      .locator('.dash-card')
      .filter({ has: page.getByRole('heading', { name: "Today's Sales", exact: true }) })
      .locator('.dash-card__value');
    await expect.poll(() => sales.textContent(), { timeout: 20_000 }).toMatch(/128,000$/);
    await page.getByText('1 sales today').waitFor();
    await page.getByText('Pending sync (1)').waitFor({ timeout: 20_000 });
    expect(
      await page.getByTitle('1 change waiting to sync to the cloud.', { exact: true }).count(),
    ).toBe(1);
    await snap(page, 'dashboard-desktop');
    await page.setViewportSize(PHONE_VIEWPORT);
    await snap(page, 'dashboard-desktop');
    await page.setViewportSize(DESKTOP_VIEWPORT);

    // Once delivered, nothing waits any more and the figures stay.
    await page.getByTestId('sync-badge').getByRole('button', { name: 'Sync Now' }).first().click();
    await expect
      .poll(() => page.getByText('Pending sync (1)').count(), { timeout: 30_000 })
      .toBe(0);
    expect(await sales.textContent()).toMatch(/128,000$/);
    expect(errors).toEqual([]);
    await context.close();
  });
});
