// The dashboard in web mode: an owner and a cashier of one store land on their own card sets,
// and a sale made by a second session of the store reaches the owner's open dashboard through
// the change feed, without a reload. Screens at desktop and phone widths.
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest';
import { cloudClient, followLink } from '../support/cloud-server';
import {
  DESKTOP_VIEWPORT,
  launchBrowser,
  linkIn,
  openPage,
  PHONE_VIEWPORT,
  startE2eCloud,
  waitForMail,
  type E2eCloud,
} from './support/app';
import { signIn } from './support/pages';
import { snap } from './support/screenshots';

const PASSWORD = 'Cement-and-Bricks-7';
const STORE = 'store-kato';
const STORE_NAME = 'Kato Hardware & Cement';

const PEOPLE = {
  owner: { email: 'grace@kato.example', name: 'Grace Kato', role: 'business_owner' },
  cashier: { email: 'amina@kato.example', name: 'Amina Nalwoga', role: 'cashier' },
} as const;
type Person = keyof typeof PEOPLE;

let cloud: E2eCloud;
let browser: Browser;
const uids: Partial<Record<Person, string>> = {};

function secondSession() {
  const { publishableKey } = inject('korvaniE2eApp');
  return cloudClient({ ...cloud.server, url: cloud.url, publishableKey });
}

async function confirmedUser(email: string): Promise<string> {
  const { data, error } = await secondSession().auth.signUp({ email, password: PASSWORD });
  if (error || !data.user) throw new Error(`sign-up of ${email} failed: ${error?.message}`);
  await followLink(linkIn(await waitForMail(cloud, email)));
  return data.user.id;
}

async function seedStore(): Promise<void> {
  const rows: string[] = [];
  for (const [key, person] of Object.entries(PEOPLE) as [Person, (typeof PEOPLE)[Person]][]) {
    const uid = await confirmedUser(person.email);
    uids[key] = uid;
    rows.push(
      `('${uid}', '${person.email}', '${person.name}', '${person.role}', '${STORE}', '${STORE_NAME}', 'active')`,
    );
  }
  await cloud.query(`
    INSERT INTO businesses (id, name, "businessType", "createdAt")
      VALUES ('${STORE}', '${STORE_NAME}', 'hardware_store', '2024-01-01T00:00:00.000Z');
    INSERT INTO users (uid, email, "displayName", role, "businessId", "businessName", status)
      VALUES ${rows.join(', ')};
    INSERT INTO products (id, "businessId", name, "unitType", "expiryDate", quantity,
        "purchasePrice", "lowStockThreshold") VALUES
      ('p-cement', '${STORE}', 'Cement 50kg', 'bag', '', 2, 30000, 5),
      ('p-sheets', '${STORE}', 'Iron sheets', 'piece', '', 40, 25000, 10);
    INSERT INTO stock_items (id, "businessId", name, category, price, "purchasePrice", quantity, unit)
      VALUES ('i-nails', '${STORE}', 'Nails 2"', 'hardware', 1500, 1000, 100, 'kg')`);
}

async function signedIn(person: Person) {
  const opened = await openPage(browser, DESKTOP_VIEWPORT);
  await signIn(opened.page, cloud.url, PEOPLE[person].email, PASSWORD);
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
  cloud = await startE2eCloud();
  browser = await launchBrowser();
  await seedStore();
});

afterAll(async () => {
  await browser?.close();
  await cloud?.stop();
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
      p_business_id: STORE,
      p_stock_item_id: 'i-nails',
      p_client_name: 'Walk-in',
      p_quantity: 2,
      p_sold_quantity: 2,
      p_sold_unit: null,
      p_staff_name: PEOPLE.cashier.name,
      p_staff_uid: uids.cashier,
      p_branch_id: null,
      p_idempotency_key: key,
      p_client_transaction_id: key,
      p_device_id: 'web',
      p_client_created_at: new Date().toISOString(),
      p_user_id: uids.cashier,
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
