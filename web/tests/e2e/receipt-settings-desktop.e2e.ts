// Receipt Settings in desktop mode: the page runs with the development bridge shim against a
// real korvani-desktop bridge server, so the settings are written to the local SQLite store,
// read back from it after a reload, and reach the cloud through the sync queue.
import { rmSync } from 'node:fs';
import type { Browser } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest';
import { execute, selectOne } from '../../src/store/db';
import { startBridgeServer, type BridgeServer } from '../support/bridge-server';
import type { CloudServer } from '../support/cloud-server';
import { psql } from '../support/sync-world';
import { installWebView } from '../support/web-view';
import { launchBrowser, openPage, startCloudServing } from './support/app';
import { buildShimBundle, forwardBridge } from './support/desktop-shim';
import { signIn } from './support/pages';
import { snap } from './support/screenshots';
import { confirmedIdentity } from './support/store-staff';

const PASSWORD = 'Receipt-Roll-58';
const OWNER = 'grace@kato.example';
const STORE = 'store-kato';

let bridge: BridgeServer;
let cloud: CloudServer;
let browser: Browser;
let distDir: string;
let url: string;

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
  const uid = await confirmedIdentity(
    { server: cloud, url, publishableKey: app.publishableKey },
    OWNER,
    PASSWORD,
  );
  await psql(
    cloud.databaseUrl,
    `INSERT INTO businesses (id, name, "createdAt") VALUES ('${STORE}', 'Kato Hardware', '2024-01-01T00:00:00.000Z');
     INSERT INTO users (uid, email, "displayName", role, "businessId", "businessName")
       VALUES ('${uid}', '${OWNER}', 'Grace Kato', 'business_owner', '${STORE}', 'Kato Hardware')`,
  );
  // The store's row as a pull would have left it in the local store.
  await execute(
    `INSERT OR IGNORE INTO businesses (id, name, createdAt, updatedAt) VALUES (?, ?, ?, ?)`,
    [STORE, 'Kato Hardware', '2024-01-01T00:00:00.000Z', '2024-01-01T00:00:00.000Z'],
  );
  browser = await launchBrowser();
});

afterAll(async () => {
  await browser?.close();
  await cloud?.stop();
  await bridge?.stop();
  if (distDir) rmSync(distDir, { recursive: true, force: true });
});

describe('Receipt Settings in desktop mode', () => {
  it('saves to the local store, shows the same after a reload, and syncs to the cloud', async () => {
    const { page, context, errors } = await openPage(browser);
    await forwardBridge(page, url, bridge);
    await signIn(page, url, OWNER, PASSWORD);
    await page.goto(`${url}/receipt-settings`);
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
      [STORE],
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
    const syncNow = page.getByTestId('sync-badge').getByRole('button', { name: 'Sync Now' });
    await expect
      .poll(
        async () => {
          if (await syncNow.isEnabled().catch(() => false)) await syncNow.click();
          return psql(
            cloud.databaseUrl,
            `SELECT "receiptPrefix" || '|' || "receiptTemplate" FROM businesses WHERE id = '${STORE}'`,
          );
        },
        { timeout: 60_000, interval: 2_000 },
      )
      .toBe('KT|detailed_business');
    expect(errors).toEqual([]);
    await context.close();
  });
});
