// The debt management screen in web mode against korvani-cloud: an owner creates a debtor, the
// debtor buys on credit, the owner records a payment, reads the statement and exports the
// report; the screen and the statement are looked at on desktop and phone.
import { readFile } from 'node:fs/promises';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { cloudClient } from '../support/cloud-server';
import { DESKTOP_VIEWPORT, PHONE_VIEWPORT } from './support/app';
import { openSignedInScreen, rowWith } from './support/pages';
import { snap } from './support/screenshots';
import { sql, startStoreWorld, type StoreWorld } from './support/store-staff';

const PASSWORD = 'Ledger-and-Till-7';
const STORE = { id: 'store-kato', name: 'Kato Hardware' };
const OWNER = {
  email: 'grace@kato.example',
  name: 'Grace Kato',
  role: 'business_owner',
  status: 'active',
} as const;
const CUSTOMER = 'Mama "Big" Shop, Ltd';

let world: StoreWorld;

const access = () => world.access;

function signedIn(viewport = DESKTOP_VIEWPORT) {
  return openSignedInScreen(
    world.browser,
    world.cloud.url,
    { email: OWNER.email, password: PASSWORD },
    { path: '/debtors', heading: 'Debt Management' },
    viewport,
  );
}

/** A credit sale of 50 000 with 20 000 paid, as the sale screen's web variant records it. */
async function sellOnCredit(debtorId: string): Promise<void> {
  const client = cloudClient({
    ...access().server,
    url: world.cloud.url,
    publishableKey: access().publishableKey,
  });
  const { error } = await client.auth.signInWithPassword({
    email: OWNER.email,
    password: PASSWORD,
  });
  if (error) throw new Error(`owner sign-in failed: ${error.message}`);
  const sale = await client.rpc('record_credit_debt', {
    p_business_id: STORE.id,
    p_branch_id: null,
    p_debtor_id: debtorId,
    p_sale_id: 'sale-e2e-1',
    p_total: 50000,
    p_paid: 20000,
    p_due_date: null,
    p_notes: null,
    p_idempotency_key: 'credit_e2e_1',
  });
  if (sale.error) throw new Error(`credit sale failed: ${sale.error.message}`);
}

beforeAll(async () => {
  world = await startStoreWorld(STORE, [OWNER], PASSWORD);
});

afterAll(async () => {
  await world?.stop();
});

describe('debt management', () => {
  it('creates a debtor, records a payment and shows it in the statement and report', async () => {
    const { page, context, errors } = await signedIn();

    await page.getByRole('button', { name: 'Create debtor' }).click();
    const create = page.getByRole('dialog', { name: 'Create debtor' });
    await create.getByLabel('Customer name').fill(CUSTOMER);
    await create.getByLabel('Phone').fill('0772 100200');
    await create.getByRole('button', { name: 'Save debtor' }).click();
    await create.waitFor({ state: 'detached' });
    await rowWith(page, CUSTOMER).waitFor();

    const [debtorId] = await sql(access(), `SELECT id FROM debtors WHERE name = '${CUSTOMER}'`);
    await sellOnCredit(debtorId ?? '');
    await page.reload();
    await rowWith(page, CUSTOMER)
      .getByRole('cell', { name: /30,000/ })
      .waitFor();

    await rowWith(page, CUSTOMER).getByRole('button', { name: 'Statement' }).click();
    const statement = page.getByRole('dialog', { name: `${CUSTOMER} — Statement` });
    await statement.getByRole('row').filter({ hasText: 'Credit sale' }).waitFor();
    await statement.getByRole('button', { name: 'Record payment' }).click();
    const payment = page.getByRole('dialog', { name: 'Record debtor payment' });
    await payment.getByLabel('Amount paid').fill('10000');
    await payment.getByLabel('Payment method').selectOption('mobile_money');
    await payment.getByRole('button', { name: 'Save payment' }).click();
    await payment.waitFor({ state: 'detached' });
    await rowWith(page, CUSTOMER)
      .getByRole('cell', { name: /20,000/ })
      .waitFor();

    await rowWith(page, CUSTOMER).getByRole('button', { name: 'Statement' }).click();
    const paid = statement.getByRole('row').filter({ hasText: 'Payment (mobile_money)' });
    await paid.waitFor();
    expect(await paid.getByRole('cell').nth(3).textContent()).toMatch(/10,000/);
    expect(await statement.getByText(/^Closing:/).textContent()).toMatch(/20,000/);
    expect(await statement.getByText(/^Credit sales:/).textContent()).toMatch(/50,000/);
    await snap(page, 'debtors-statement');
    await statement.getByRole('contentinfo').getByRole('button', { name: 'Close' }).click();
    await page
      .locator('.k-debtors__figure')
      .filter({ hasText: 'Received Today' })
      .getByText(/10,000/)
      .waitFor();

    const [download] = await Promise.all([
      page.waitForEvent('download'),
      page.getByRole('button', { name: 'Excel / CSV' }).click(),
    ]);
    expect(download.suggestedFilename()).toBe('debtor-report.csv');
    const text = await readFile((await download.path()) ?? '', 'utf8');
    expect(text).toBe(
      '\uFEFFCustomer,Phone,Status,Outstanding\n"Mama ""Big"" Shop, Ltd","0772 100200",partially_paid,20000',
    );
    await snap(page, 'debtors');

    expect(errors).toEqual([]);
    await context.close();
  });

  it('shows the list and a statement on a phone', async () => {
    const { page, context, errors } = await signedIn(PHONE_VIEWPORT);
    await rowWith(page, CUSTOMER).waitFor();
    await snap(page, 'debtors');
    // The button column gives way on a phone; the row itself opens the statement.
    await rowWith(page, CUSTOMER).getByRole('cell', { name: CUSTOMER }).click();
    await page.getByRole('row').filter({ hasText: 'Payment (mobile_money)' }).waitFor();
    await snap(page, 'debtors-statement');
    expect(errors).toEqual([]);
    await context.close();
  });
});
