// Receipt Settings in desktop mode: the page runs with the development bridge shim against a
// real korvani-desktop bridge server, so the settings are written to the local SQLite store,
// read back from it after a reload, and reach the cloud through the sync queue.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { execute, selectOne } from '../../src/store/db';
import { startDesktopWorld, syncNowButton, type DesktopWorld } from './support/desktop-world';
import { signIn } from './support/pages';
import { snap } from './support/screenshots';
import { seedStoreStaff, type StaffMember } from './support/store-staff';

const PASSWORD = 'Receipt-Roll-58';
const STORE = { id: 'store-kato', name: 'Kato Hardware' };
const OWNER: StaffMember = {
  email: 'grace@kato.example',
  name: 'Grace Kato',
  role: 'business_owner',
  status: 'active',
};

let world: DesktopWorld;

beforeAll(async () => {
  world = await startDesktopWorld({}, async ({ access }) => {
    await seedStoreStaff(access, STORE, [OWNER], PASSWORD);
    // The store's row as a pull would have left it in the local store.
    await execute(
      `INSERT OR IGNORE INTO businesses (id, name, createdAt, updatedAt) VALUES (?, ?, ?, ?)`,
      [STORE.id, STORE.name, '2024-01-01T00:00:00.000Z', '2024-01-01T00:00:00.000Z'],
    );
  });
});

afterAll(async () => {
  await world?.stop();
});

describe('Receipt Settings in desktop mode', () => {
  it('saves to the local store, shows the same after a reload, and syncs to the cloud', async () => {
    const { page, context, errors } = await world.openDesktopPage();
    await signIn(page, world.url, OWNER.email, PASSWORD);
    await page.goto(`${world.url}/receipt-settings`);
    await page.getByText('Changes are scoped to this store.').waitFor();

    await page.getByLabel('Receipt prefix').fill('kt');
    await page.getByLabel('TIN / tax number').fill(' 1000234567 ');
    await page.getByLabel('Footer note').fill('Asante sana');
    await page.getByLabel('Receipt template').selectOption({ label: 'Detailed Business Receipt' });
    const live = page.getByTestId('live-receipt');
    await live.getByText('Receipt: KT-000123').waitFor();
    await live.getByText('Asante sana').waitFor();
    await page.getByRole('button', { name: 'Save settings' }).click();
    await page.getByText('Receipt settings saved', { exact: false }).waitFor();

    const local = await selectOne<Record<string, unknown>>(
      'SELECT receiptPrefix, taxNumber, receiptFooterNote, receiptTemplate FROM businesses WHERE id = ?',
      [STORE.id],
    );
    expect(local).toEqual({
      receiptPrefix: 'KT',
      taxNumber: '1000234567',
      receiptFooterNote: 'Asante sana',
      receiptTemplate: 'detailed_business',
    });

    await page.reload();
    await page.getByText('Changes are scoped to this store.').waitFor();
    expect(await page.getByLabel('Receipt prefix').inputValue()).toBe('KT');
    expect(await page.getByLabel('TIN / tax number').inputValue()).toBe('1000234567');
    expect(await page.getByLabel('Receipt template').inputValue()).toBe('detailed_business');
    await snap(page, 'receipt-settings-desktop');

    // The queued change reaches the cloud on a sync cycle, the badge's or the window's own.
    const syncNow = syncNowButton(page);
    await expect
      .poll(
        async () => {
          if (await syncNow.isEnabled().catch(() => false)) await syncNow.click();
          return world.cloudSql(
            `SELECT "receiptPrefix" || '|' || "receiptTemplate" FROM businesses WHERE id = '${STORE.id}'`,
          );
        },
        { timeout: 60_000, interval: 2_000 },
      )
      .toBe('KT|detailed_business');
    expect(errors).toEqual([]);
    await context.close();
  });
});
