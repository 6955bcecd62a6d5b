// The debt management screen in desktop mode: the page runs with the development bridge shim
// against a real korvani-desktop bridge server. An owner creates a debtor in the local store, a
// credit sale is recorded there as the sale screen does it, the owner receives a payment, and
// "Sync Now" leaves the cloud ledger with the same balance.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { selectOne } from '../../src/store/db';
import { recordCreditDebtLocal } from '../../src/trade/debtors/local-debtors';
import {
  startDesktopWorld,
  syncNowUntilCloudHas,
  type DesktopWorld,
} from './support/desktop-world';
import { signIn } from './support/pages';
import { seedStoreStaff, type StaffMember } from './support/store-staff';

const PASSWORD = 'Counter-Top-42';
const STORE = { id: 'store-kato', name: 'Kato Hardware' };
const OWNER: StaffMember = {
  email: 'kato@kato.example',
  name: 'Kato',
  role: 'business_owner',
  status: 'active',
};
const CUSTOMER = 'Okello Hardware';

let world: DesktopWorld;

beforeAll(async () => {
  world = await startDesktopWorld({}, async ({ access }) => {
    await seedStoreStaff(access, STORE, [OWNER], PASSWORD);
  });
});

afterAll(async () => {
  await world?.stop();
});

describe('debt management on the desktop', () => {
  it('keeps the ledger in the local store and syncs it to the cloud', async () => {
    const { page, context, errors } = await world.openDesktopPage();
    await signIn(page, world.url, OWNER.email, PASSWORD);
    await page.goto(`${world.url}/debtors`);
    await page.getByRole('heading', { name: 'Debt Management' }).waitFor();

    await page.getByRole('button', { name: 'Create debtor' }).click();
    const create = page.getByRole('dialog', { name: 'Create debtor' });
    await create.getByLabel('Customer name').fill(CUSTOMER);
    await create.getByRole('button', { name: 'Save debtor' }).click();
    const row = page.getByRole('row').filter({ hasText: CUSTOMER });
    await row.waitFor();

    const debtor = await selectOne<{ id: string }>('SELECT id FROM debtors WHERE name = ?', [
      CUSTOMER,
    ]);
    await recordCreditDebtLocal(STORE.id, null, debtor!.id, 'sale-1', 1200, 0);
    await page.evaluate(() => window.dispatchEvent(new Event('korvani:data-changed')));
    await row.getByRole('cell', { name: /1,200/ }).waitFor();

    await row.getByRole('button', { name: 'Statement' }).click();
    await page.getByRole('button', { name: 'Record payment' }).click();
    const payment = page.getByRole('dialog', { name: 'Record debtor payment' });
    await payment.getByLabel('Amount paid').fill('200');
    await payment.getByRole('button', { name: 'Save payment' }).click();
    await row.getByRole('cell', { name: /1,000/ }).waitFor();
    expect(
      await selectOne('SELECT current_balance, status FROM debtors WHERE id = ?', [debtor!.id]),
    ).toEqual({ current_balance: 1000, status: 'partially_paid' });

    await syncNowUntilCloudHas(
      page,
      () =>
        world.cloudSql(
          `SELECT current_balance || ' ' || status FROM debtors WHERE id = '${debtor!.id}'`,
        ),
      '1000 partially_paid',
    );
    expect(errors).toEqual([]);
    await context.close();
  });
});
