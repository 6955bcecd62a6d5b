// The dashboard in desktop mode: the page runs with the development bridge shim against a real
// korvani-desktop bridge server, and a sale made at the counter without a connection shows in
// the owner's figures and in the pending-sync badge until the sync engine has delivered it.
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
import {
  DESKTOP_VIEWPORT,
  launchBrowser,
  openPage,
  PHONE_VIEWPORT,
  startCloudServing,
} from './support/app';
import { buildShimBundle, forwardBridge } from './support/desktop-shim';
import { signIn } from './support/pages';
import { confirmedIdentity } from './support/store-staff';
import { snap } from './support/screenshots';

const PASSWORD = 'Counter-Top-42';
const OWNER = 'kato@kato.example';
const STORE = 'store-kato';
const ITEM = { id: 'item-cement', businessId: STORE, name: 'Cement 50kg', price: 32_000 };

let bridge: BridgeServer;
let cloud: CloudServer;
let browser: Browser;
let distDir: string;
let url: string;
let ownerUid: string;

beforeAll(async () => {
  const app = inject('korvaniE2eApp');
  url = `http://127.0.0.1:${app.port}`;
  bridge = await startBridgeServer();
  installWebView();
  distDir = await buildShimBundle({
    origin: url,
    cloudUrl: url,
    publishableKey: app.publishableKey,
    bridge,
  });
  cloud = await startCloudServing(distDir);
  ownerUid = await confirmedIdentity(
    { server: cloud, url, publishableKey: app.publishableKey },
    OWNER,
    PASSWORD,
  );
  await psql(
    cloud.databaseUrl,
    `INSERT INTO businesses (id, name, "businessType", "createdAt")
       VALUES ('${STORE}', 'Kato Hardware', 'hardware_store', '2024-01-01T00:00:00.000Z');
     INSERT INTO users (uid, email, "displayName", role, "businessId", "businessName")
       VALUES ('${ownerUid}', '${OWNER}', 'Kato', 'business_owner', '${STORE}', 'Kato Hardware');
     INSERT INTO stock_items (id, "businessId", name, price, "purchasePrice", quantity)
       VALUES ('${ITEM.id}', '${STORE}', '${ITEM.name}', ${ITEM.price}, 28000, 100)`,
  );
  browser = await launchBrowser();
});

afterAll(async () => {
  await browser?.close();
  await cloud?.stop();
  await bridge?.stop();
  if (distDir) rmSync(distDir, { recursive: true, force: true });
});

describe('the desktop dashboard', () => {
  it('counts an offline sale in the figures and as waiting to sync', async () => {
    const { page, context, errors } = await openPage(browser);
    await forwardBridge(page, url, bridge);
    await signIn(page, url, OWNER, PASSWORD);
    await page.getByRole('heading', { name: 'Business Dashboard' }).waitFor();

    await execute(
      `INSERT OR IGNORE INTO stock_items (id, businessId, name, price, purchasePrice, quantity)
       VALUES (?, ?, ?, ?, 28000, 100)`,
      [ITEM.id, STORE, ITEM.name, ITEM.price],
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
