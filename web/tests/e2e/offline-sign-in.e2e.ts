// Offline sign-in in desktop mode, in Chromium through the bridge shim against a real
// korvani-desktop bridge server. The page loads from korvani-cloud, but its cloud calls go
// through a proxy whose link the test cuts: the app stays loadable while the cloud's auth and
// data become unreachable, as on a shop computer whose internet has gone.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startDesktopWorld, type DesktopWorld } from './support/desktop-world';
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

let world: DesktopWorld;

beforeAll(async () => {
  world = await startDesktopWorld(
    { installShim: false, webView: false, cloudProxy: true },
    async ({ access }) => {
      await seedStoreStaff(access, STORE, [CASHIER], PASSWORD);
    },
  );
});

afterAll(async () => {
  await world?.stop();
});

describe('a cashier on a desktop whose cloud is unreachable', () => {
  it('signs in offline with the password of the last online sign-in, and only with it', async () => {
    const { page, context, errors } = await world.openDesktopPage();
    const proxy = world.proxy!;
    await page.goto(`${world.url}/login`);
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
