// The dashboard in web mode: an owner and a cashier of one store land on their own card sets,
// and a sale made by a second session of the store reaches the owner's open dashboard through
// the change feed, without a reload. Screens at desktop and phone widths.
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { cloudClient } from '../support/cloud-server';
import { DESKTOP_VIEWPORT, openPage, PHONE_VIEWPORT } from './support/app';
import { signIn } from './support/pages';
import { snap } from './support/screenshots';
import { sql, startStoreWorld, type StaffMember, type StoreWorld } from './support/store-staff';

const PASSWORD = 'Cement-and-Bricks-7';
const STORE = { id: 'store-kato', name: 'Kato Hardware & Cement', businessType: 'hardware_store' };

const PEOPLE = {
  owner: {
    email: 'grace@kato.example',
    name: 'Grace Kato',
    role: 'business_owner',
    status: 'active',
  },
  cashier: {
    email: 'amina@kato.example',
    name: 'Amina Nalwoga',
    role: 'cashier',
    status: 'active',
  },
} as const satisfies Record<string, StaffMember>;
type Person = keyof typeof PEOPLE;

let world: StoreWorld;

function secondSession() {
  const { server, url, publishableKey } = world.access;
  return cloudClient({ ...server, url, publishableKey });
}

async function signedIn(person: Person) {
  const opened = await openPage(world.browser, DESKTOP_VIEWPORT);
  await signIn(opened.page, world.cloud.url, PEOPLE[person].email, PASSWORD);
  return opened;
}

/** The key-figure cards as "label = value", once the figures have loaded. */
async function cards(page: Page): Promise<string[]> {
  const figures = page.getByRole('region', { name: 'Key figures' });
  await figures.waitFor();
  const labels = await figures.locator('.dash-card__label').allTextContents();
  const values = await figures.locator('.dash-card__value').allTextContents();
  return labels.map((label, n) => `${label} = ${values[n] ?? ''}`);
}

function cardValue(page: Page, label: string) {
  return page
    .locator('.dash-card')
    .filter({ has: page.getByRole('heading', { name: label, exact: true }) })
    .locator('.dash-card__value');
}

async function expandAll(page: Page): Promise<void> {
  const expand = page.getByRole('main').getByRole('button', { name: 'Expand', exact: true });
  while ((await expand.count()) > 0) await expand.first().click();
}

beforeAll(async () => {
  world = await startStoreWorld(STORE, Object.values(PEOPLE), PASSWORD);
  await sql(
    world.access,
    `INSERT INTO products (id, "businessId", name, "unitType", "expiryDate", quantity,
        "purchasePrice", "lowStockThreshold") VALUES
      ('p-cement', '${STORE.id}', 'Cement 50kg', 'bag', '', 2, 30000, 5),
      ('p-sheets', '${STORE.id}', 'Iron sheets', 'piece', '', 40, 25000, 10);
    INSERT INTO stock_items (id, "businessId", name, category, price, "purchasePrice", quantity, unit)
      VALUES ('i-nails', '${STORE.id}', 'Nails 2"', 'hardware', 1500, 1000, 100, 'kg')`,
  );
});

afterAll(async () => {
  await world?.stop();
});

describe('the dashboard by role', () => {
  it('shows an owner the store figures and a cashier the counter figures', async () => {
    const owner = await signedIn('owner');
    await owner.page.getByRole('heading', { name: 'Business Dashboard' }).waitFor();
    expect(await cards(owner.page)).toEqual([
      'Total Products = 3',
      'Low Stock Products = 1',
      expect.stringMatching(/^Today's Sales = \D*0$/),
      'Out of Stock = 0',
    ]);
    // Owners see the store value (2 × 30 000 + 40 × 25 000 + 100 × 1 000).
    await owner.page.getByText('1,160,000').waitFor();
    expect(await owner.page.getByRole('heading', { name: 'Top-selling products' }).count()).toBe(1);
    expect(owner.errors).toEqual([]);
    await owner.context.close();

    const cashier = await signedIn('cashier');
    await cashier.page.getByRole('heading', { name: 'Cashier Dashboard' }).waitFor();
    expect(await cards(cashier.page)).toEqual([
      expect.stringMatching(/^Today's Sales = \D*0$/),
      'Recent Receipts = 0',
      'Services Today = 0',
      'Branch Scope = Store',
    ]);
    expect(await cashier.page.getByText('Store Value').count()).toBe(0);
    expect(
      await cashier.page.getByRole('main').getByRole('link', { name: 'Manage Stock' }).count(),
    ).toBe(0);
    await cashier.page.getByRole('main').getByRole('link', { name: 'Record Sale' }).waitFor();
    await snap(cashier.page, 'dashboard-cashier');
    expect(cashier.errors).toEqual([]);
    await cashier.context.close();
  });
});

describe('live refresh', () => {
  it("brings a sale made in another session into the owner's open dashboard", async () => {
    const { page, context, errors } = await signedIn('owner');
    await page.getByRole('heading', { name: 'Business Dashboard' }).waitFor();
    await expect.poll(() => cardValue(page, "Today's Sales").textContent()).toMatch(/\D0$/);

    const second = secondSession();
    const { error: signInError } = await second.auth.signInWithPassword({
      email: PEOPLE.cashier.email,
      password: PASSWORD,
    });
    expect(signInError).toBeNull();
    const key = `e2e-dashboard-${Date.now()}`;
    const { error } = await second.rpc('korvani_sell_stock_item_safe', {
      p_business_id: STORE.id,
      p_stock_item_id: 'i-nails',
      p_client_name: 'Walk-in',
      p_quantity: 2,
      p_sold_quantity: 2,
      p_sold_unit: null,
      p_staff_name: PEOPLE.cashier.name,
      p_staff_uid: world.uids.get(PEOPLE.cashier.email),
      p_branch_id: null,
      p_idempotency_key: key,
      p_client_transaction_id: key,
      p_device_id: 'web',
      p_client_created_at: new Date().toISOString(),
      p_user_id: world.uids.get(PEOPLE.cashier.email),
      p_metadata: { source: 'web' },
    });
    expect(error).toBeNull();

    await expect
      .poll(() => cardValue(page, "Today's Sales").textContent(), { timeout: 20_000 })
      .toMatch(/3,000$/);
    await page.getByText('1 sales today').waitFor();
    await expandAll(page);
    await page.getByText('Customer: Walk-in', { exact: false }).waitFor();
    await page.getByRole('img', { name: 'Daily revenue for the last 7 days' }).waitFor();
    await snap(page, 'dashboard-owner');
    await page.setViewportSize(PHONE_VIEWPORT);
    await snap(page, 'dashboard-owner');
    expect(errors).toEqual([]);
    await context.close();
  });
});
