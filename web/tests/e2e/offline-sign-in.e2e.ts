// Offline sign-in in desktop mode, in Chromium through the bridge shim against a real
// korvani-desktop bridge server. The page loads from korvani-cloud, but its cloud calls go
// through a proxy whose link the test cuts: the app stays loadable while the cloud's auth and
// data become unreachable, as on a shop computer whose internet has gone.
import { rmSync } from 'node:fs';
import type { Browser } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest';
import { startBridgeServer, type BridgeServer } from '../support/bridge-server';
import type { CloudServer } from '../support/cloud-server';
import { FlakyProxy } from '../support/flaky-proxy';
import { launchBrowser, openPage, startCloudServing } from './support/app';
import { buildShimBundle, forwardBridge } from './support/desktop-shim';
import { snap } from './support/screenshots';
import { SIGN_IN_ANSWER, signInBanner, submitSignIn } from './support/pages';
import { seedStoreStaff, type StaffMember } from './support/store-staff';

const PASSWORD = 'Till-Roll-58';
const STORE = { id: 'store-nakato', name: 'Nakato General Traders' };
const CASHIER: StaffMember = {
  email: 'brenda@nakato.example',
  name: 'Brenda Nakato',
  role: 'cashier',
  status: 'active',
};

const REFUSALS = {
  wrongPassword: 'Invalid email or password.',
  noSession:
    'No offline session found for this account. Please sign in once while online to enable offline access.',
};

let bridge: BridgeServer;
let proxy: FlakyProxy;
let cloud: CloudServer;
let browser: Browser;
let distDir: string | undefined;
let origin: string;

beforeAll(async () => {
  const app = inject('korvaniE2eApp');
  origin = `http://127.0.0.1:${app.port}`;
  bridge = await startBridgeServer({ installShim: false });
  // The proxy only connects once asked, so it can stand before the cloud it leads to.
  proxy = await FlakyProxy.start(origin);
  distDir = await buildShimBundle({
    origin,
    cloudUrl: proxy.url,
    publishableKey: app.publishableKey,
    bridge,
  });
  cloud = await startCloudServing(distDir);
  await seedStoreStaff(
    { server: cloud, url: origin, publishableKey: app.publishableKey },
    STORE,
    [CASHIER],
    PASSWORD,
  );
  browser = await launchBrowser();
});

afterAll(async () => {
  await browser?.close();
  await proxy?.stop();
  await cloud?.stop();
  await bridge?.stop();
  if (distDir) rmSync(distDir, { recursive: true, force: true });
});

describe('a cashier on a desktop whose cloud is unreachable', () => {
  it('signs in offline with the password of the last online sign-in, and only with it', async () => {
    const { page, context, errors } = await openPage(browser);
    await forwardBridge(page, origin, bridge);
    await page.goto(`${origin}/login`);
    await submitSignIn(page, CASHIER.email, PASSWORD);
    await page.waitForURL('**/dashboard');
    await page.getByText(`Signed in as ${CASHIER.email}`).waitFor();

    proxy.cut();
    // The restored session carries the open window over a reload without the cloud.
    await page.reload();
    await page.getByText(`Signed in as ${CASHIER.email}`).waitFor();
    // Signing out without the cloud must stick, even while the restored session is still
    // being written to the local store, and must leave the offline session in place.
    await page.getByRole('button', { name: 'Sign out' }).last().click();
    await page.waitForURL('**/login');

    for (const [email, password, refusal] of [
      [CASHIER.email, 'not-the-till-password', REFUSALS.wrongPassword],
      ['stranger@nakato.example', PASSWORD, REFUSALS.noSession],
    ] as const) {
      await submitSignIn(page, email, password);
      await expect
        .poll(() => signInBanner(page).textContent(), { ...SIGN_IN_ANSWER, message: email })
        .toBe(refusal);
      expect(new URL(page.url()).pathname).toBe('/login');
    }
    await snap(page, 'offline-sign-in-refused');

    // The offline lookup is by the normalised address, as online sign-in is.
    await submitSignIn(page, CASHIER.email.toUpperCase(), PASSWORD);
    await page.waitForURL('**/dashboard');
    await page.getByText(`Signed in as ${CASHIER.email}`).waitFor();
    await snap(page, 'offline-sign-in-dashboard');

    // Signed in offline, a reload keeps the user in without the cloud.
    await page.reload();
    await page.getByText(`Signed in as ${CASHIER.email}`).waitFor();
    expect(new URL(page.url()).pathname).toBe('/dashboard');
    expect(proxy.cuts).toBe(1);
    expect(errors).toEqual([]);
    await context.close();
  });
});
