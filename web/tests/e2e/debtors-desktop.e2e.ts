// The debt management screen in desktop mode: the page runs with the development bridge shim
// against a real korvani-desktop bridge server. An owner creates a debtor in the local store, a
// credit sale is recorded there as the sale screen does it, the owner receives a payment, and
// "Sync Now" leaves the cloud ledger with the same balance.
import { rmSync } from 'node:fs';
import type { Browser } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest';
import { selectOne } from '../../src/store/db';
import { recordCreditDebtLocal } from '../../src/trade/debtors/local-debtors';
import { startBridgeServer, type BridgeServer } from '../support/bridge-server';
import type { CloudServer } from '../support/cloud-server';
import { psql } from '../support/sync-world';
import { installWebView } from '../support/web-view';
import { launchBrowser, openPage, startCloudServing } from './support/app';
import { buildShimBundle, forwardBridge } from './support/desktop-shim';
import { signIn } from './support/pages';
import { confirmedIdentity } from './support/store-staff';

const PASSWORD = 'Counter-Top-42';
const OWNER = 'kato@kato.example';
const STORE = 'store-kato';
const CUSTOMER = 'Okello Hardware';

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
       VALUES ('${uid}', '${OWNER}', 'Kato', 'business_owner', '${STORE}', 'Kato Hardware')`,
  );
  browser = await launchBrowser();
});

afterAll(async () => {
  await browser?.close();
  await cloud?.stop();
  await bridge?.stop();
  if (distDir) rmSync(distDir, { recursive: true, force: true });
});

describe('debt management on the desktop', () => {
  it('keeps the ledger in the local store and syncs it to the cloud', async () => {
    const { page, context, errors } = await openPage(browser);
    await forwardBridge(page, url, bridge);
    await signIn(page, url, OWNER, PASSWORD);
    await page.goto(`${url}/debtors`);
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
    await recordCreditDebtLocal(STORE, null, debtor!.id, 'sale-1', 1200, 0);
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

    const badge = page.getByTestId('sync-badge');
    await badge.getByRole('button', { name: 'Sync Now' }).click();
    await expect
      .poll(
        () =>
          psql(
            cloud.databaseUrl,
            `SELECT current_balance || ' ' || status FROM debtors WHERE id = '${debtor!.id}'`,
          ),
        { timeout: 30_000 },
      )
      .toBe('1000 partially_paid');
    expect(errors).toEqual([]);
    await context.close();
  });
});
