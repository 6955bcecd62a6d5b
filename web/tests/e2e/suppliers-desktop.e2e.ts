// The supplier screen in desktop mode: the page runs with the development bridge shim against a
// real korvani-desktop bridge server, so a stock manager's supplier, purchase and payment are
// written to the local SQLite store (stock received there at once) and reach the cloud through
// the sync queue.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { execute, selectOne } from '../../src/store/db';
import {
  startDesktopWorld,
  syncNowUntilCloudHas,
  type DesktopWorld,
} from './support/desktop-world';
import { signIn } from './support/pages';
import { snap } from './support/screenshots';
import { seedStoreStaff, type StaffMember } from './support/store-staff';

const PASSWORD = 'Offline-Cartons-4';
const STORE = { id: 'store-kato', name: 'Kato Hardware' };
const KEEPER: StaffMember = {
  email: 'okello@kato.example',
  name: 'Okello',
  role: 'stock_manager',
  status: 'active',
};
const SODA = 'item-soda';
const SUPPLIER = 'Crown Beverages';

let world: DesktopWorld;

beforeAll(async () => {
  world = await startDesktopWorld({}, async ({ access, cloudSql }) => {
    await seedStoreStaff(access, STORE, [KEEPER], PASSWORD);
    // Soda counted in pieces (12 on the shelf), bought by the carton of 24, in both stores as a
    // pull would have left it.
    await cloudSql(
      `INSERT INTO stock_items (id, "businessId", name, category, price, "purchasePrice", quantity, unit)
         VALUES ('${SODA}', '${STORE.id}', 'Soda 300ml', 'drinks', 1500, 900, 12, 'Carton');
       INSERT INTO product_units (id, "businessId", "stockItemId", "unitName", "conversionToSmallestUnit",
                                  "isSmallestUnit", "isDefaultPurchaseUnit", "createdAt")
         VALUES ('unit-piece', '${STORE.id}', '${SODA}', 'Piece', 1, true, false, '2024-01-01T00:00:00.000Z'),
                ('unit-carton', '${STORE.id}', '${SODA}', 'Carton', 24, false, true, '2024-01-01T00:00:00.000Z')`,
    );
    await execute(
      `INSERT OR IGNORE INTO stock_items (id, businessId, name, category, price, purchasePrice,
         quantity, unit, createdAt, updatedAt)
       VALUES (?, ?, 'Soda 300ml', 'drinks', 1500, 900, 12, 'Carton', '2024-01-01T00:00:00.000Z',
         '2024-01-01T00:00:00.000Z')`,
      [SODA, STORE.id],
    );
    await execute(
      `INSERT OR IGNORE INTO product_units (id, businessId, stockItemId, unitName,
         conversionToSmallestUnit, isSmallestUnit, isDefaultPurchaseUnit, createdAt)
       VALUES ('unit-piece', ?, ?, 'Piece', 1, 1, 0, '2024-01-01T00:00:00.000Z'),
              ('unit-carton', ?, ?, 'Carton', 24, 0, 1, '2024-01-01T00:00:00.000Z')`,
      [STORE.id, SODA, STORE.id, SODA],
    );
  });
});

afterAll(async () => {
  await world?.stop();
});

const cloudSql = (text: string) => world.cloudSql(text);

describe('Supplier Management in desktop mode', () => {
  it('records the ledger and the stock locally, then syncs the same to the cloud', async () => {
    const { page, context, errors } = await world.openDesktopPage();
    await signIn(page, world.url, KEEPER.email, PASSWORD);
    await page.goto(`${world.url}/suppliers`);
    await page.getByRole('heading', { name: 'Supplier Management' }).waitFor();

    await page.getByRole('button', { name: 'Create supplier' }).click();
    const create = page.getByRole('dialog', { name: 'Create supplier' });
    await create.getByLabel('Supplier name').fill(SUPPLIER);
    await create.getByRole('button', { name: 'Save supplier' }).click();
    await create.waitFor({ state: 'detached' });
    const row = page.getByRole('row').filter({ hasText: SUPPLIER });
    await row.getByRole('button', { name: 'Profile' }).click();

    const statement = page.getByRole('dialog', { name: `${SUPPLIER} — Statement` });
    await statement.getByRole('button', { name: 'Record purchase' }).click();
    const entry = page.getByRole('dialog', { name: 'Purchase entry' });
    await entry.getByLabel('Stock item').selectOption({ label: 'Soda 300ml' });
    await entry.getByLabel('Quantity').fill('2');
    await entry.getByLabel('Buying price').fill('24000');
    await entry.getByLabel('Amount paid').fill('20000');
    await snap(page, 'suppliers-desktop-purchase');
    await entry.getByRole('button', { name: 'Receive stock & save purchase' }).click();
    await entry.waitFor({ state: 'detached' });
    await row.getByRole('cell', { name: /28,000/ }).waitFor();
    expect(
      await selectOne('SELECT quantity, purchasePrice FROM stock_items WHERE id = ?', [SODA]),
    ).toEqual({ quantity: 60, purchasePrice: 1000 });

    await row.getByRole('button', { name: 'Profile' }).click();
    await statement.getByRole('button', { name: 'Record payment' }).click();
    const payment = page.getByRole('dialog', { name: 'Supplier payment' });
    await payment.getByLabel('Amount').fill('28000');
    await payment.getByRole('button', { name: 'Save payment' }).click();
    await payment.waitFor({ state: 'detached' });
    await row.getByText('paid', { exact: true }).waitFor();

    await syncNowUntilCloudHas(
      page,
      () => cloudSql(`SELECT current_balance || '|' || status FROM suppliers`),
      '0|paid',
    );
    expect(
      await cloudSql(
        `SELECT purchase_total || '|' || amount_paid || '|' || status FROM purchase_records`,
      ),
    ).toBe('48000|48000|paid');
    expect(await cloudSql(`SELECT quantity || '|' || "purchasePrice" FROM stock_items`)).toBe(
      '60|1000',
    );
    expect(errors).toEqual([]);
    await context.close();
  });
});
