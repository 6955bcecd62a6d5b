// The frame in desktop mode: the page runs with the development bridge shim against a real
// korvani-desktop bridge server, and "Sync Now" delivers an offline sale to the cloud. The
// bridge is reached through the page's own origin; the browser forwards those requests.
import { rmSync } from 'node:fs';
import type { Browser } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest';
import { execute } from '../../src/store/db';
import { enqueue } from '../../src/sync/queue/queue';
import { startBridgeServer, type BridgeServer } from '../support/bridge-server';
import type { CloudServer } from '../support/cloud-server';
import { sellOffline } from '../support/offline-sale';
import { psql } from '../support/sync-world';
import { installWebView } from '../support/web-view';
import { launchBrowser, openPage, startCloudServing } from './support/app';
import { buildShimBundle, forwardBridge } from './support/desktop-shim';
import { signIn } from './support/pages';
import { confirmedIdentity } from './support/store-staff';
import { snap } from './support/screenshots';

const PASSWORD = 'Counter-Top-42';
const CASHIER = 'amina@kato.example';
const OWNER = 'kato@kato.example';
const STORE = 'store-kato';
const ITEM = { id: 'item-cement', businessId: STORE, name: 'Cement 50kg', price: 32_000 };

let bridge: BridgeServer;
let cloud: CloudServer;
let browser: Browser;
let distDir: string;
let url: string;
let cashierUid: string;
let ownerUid: string;

async function seedCashier(): Promise<void> {
  const app = inject('korvaniE2eApp');
  const access = { server: cloud, url, publishableKey: app.publishableKey };
  cashierUid = await confirmedIdentity(access, CASHIER, PASSWORD);
  ownerUid = await confirmedIdentity(access, OWNER, PASSWORD);
  await psql(
    cloud.databaseUrl,
    `INSERT INTO businesses (id, name, "createdAt") VALUES ('${STORE}', 'Kato Hardware', '2024-01-01T00:00:00.000Z');
     INSERT INTO users (uid, email, "displayName", role, "businessId", "businessName")
       VALUES ('${cashierUid}', '${CASHIER}', 'Amina', 'cashier', '${STORE}', 'Kato Hardware'),
              ('${ownerUid}', '${OWNER}', 'Kato', 'business_owner', '${STORE}', 'Kato Hardware');
     INSERT INTO stock_items (id, "businessId", name, price, quantity)
       VALUES ('${ITEM.id}', '${STORE}', '${ITEM.name}', ${ITEM.price}, 100)`,
  );
}

beforeAll(async () => {
  const app = inject('korvaniE2eApp');
  url = `http://127.0.0.1:${app.port}`;
  // The shim in this process writes the offline sale into the same local store as the page.
  bridge = await startBridgeServer();
  // Local storage for the queue's device id on this side.
  installWebView();
  distDir = await buildShimBundle({
    origin: url,
    cloudUrl: url,
    publishableKey: app.publishableKey,
    bridge,
  });
  cloud = await startCloudServing(distDir);
  await seedCashier();
  browser = await launchBrowser();
});

afterAll(async () => {
  await browser?.close();
  await cloud?.stop();
  await bridge?.stop();
  if (distDir) rmSync(distDir, { recursive: true, force: true });
});

describe('the desktop sync badge', () => {
  it('goes from "1 pending" to synced when Sync Now delivers an offline sale', async () => {
    const { page, context, errors } = await openPage(browser);
    await forwardBridge(page, url, bridge);
    await signIn(page, url, CASHIER, PASSWORD);
    const badge = page.getByTestId('sync-badge');
    await badge.getByRole('button', { name: 'Sync Now' }).waitFor();

    await execute(
      'INSERT OR IGNORE INTO stock_items (id, businessId, name, price, quantity) VALUES (?, ?, ?, ?, ?)',
      [ITEM.id, STORE, ITEM.name, ITEM.price, 100],
    );
    await sellOffline({ execute, enqueue }, ITEM, 4, cashierUid);
    // The page learns of the change the way it learns of its own: through the change event.
    await page.evaluate(() => window.dispatchEvent(new Event('korvani:data-changed')));
    await badge.getByText('1 pending').waitFor({ timeout: 20_000 });
    await snap(page, 'frame-desktop-pending');

    await badge.getByRole('button', { name: 'Sync Now' }).click();
    await expect.poll(() => badge.getByText('1 pending').count(), { timeout: 30_000 }).toBe(0);
    await badge.getByText(/^Synced (just now|\d+ min ago)$/).waitFor();
    const quantity = await psql(
      cloud.databaseUrl,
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
        businessId: STORE,
        name: 'Hinges',
        unitType: 'pair',
        expiryDate: '2030-01-01',
      });
      await execute(
        `UPDATE sync_queue SET status = 'failed', attempts = 5, last_error = ? WHERE row_id = ?`,
        ['[terminal] new row violates row-level security policy for table "products"', id],
      );

      const { page, context, errors } = await openPage(browser, viewport);
      await forwardBridge(page, url, bridge);
      await signIn(page, url, OWNER, PASSWORD);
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
            return psql(cloud.databaseUrl, `SELECT name FROM products WHERE id = '${id}'`);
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
