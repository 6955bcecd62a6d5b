// Branch and staff administration and the store directory through the data-source facade,
// in desktop mode (the host bridge present, a real local store behind it) against a real
// korvani-cloud and PostgreSQL: these operations work on the cloud store in both modes.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { startBridgeServer, type BridgeServer } from '../../../tests/support/bridge-server';
import { startCloudServer, type CloudServer } from '../../../tests/support/cloud-server';
import {
  confirmedUserOn,
  signInAs,
  sqlOn,
  useCloudFromApp,
} from '../../../tests/support/cloud-users';
import { eventNames, installWebView, type WebView } from '../../../tests/support/web-view';
import { getUsersCloud } from '../../admin/organisation/users';
import { selectAll } from '../../store/db';
import { DATA_CHANGED_EVENT } from '../../platform/window-events';
import {
  MAIN_BRANCH_STAYS,
  createBranch,
  deactivateBranch,
  isDesktopMode,
  listBusinesses,
  listUsers,
  setUserStatus,
  updateBranch,
} from './index';

const ROOT = 'root@korvani.example';
const OWNER = 'owner@kato.example';
const STORE = 'store-kato';

let cloud: CloudServer;
let bridge: BridgeServer;
let view: WebView;

function sql(text: string): Promise<string> {
  return sqlOn(cloud, text);
}

beforeAll(async () => {
  cloud = await startCloudServer();
  useCloudFromApp(cloud);
  bridge = await startBridgeServer();
  const root = await confirmedUserOn(cloud, ROOT);
  const owner = await confirmedUserOn(cloud, OWNER);
  await sql(`INSERT INTO businesses (id, name, "createdAt", "contactPhone") VALUES
               ('${STORE}', 'Kato Hardware', '2024-01-01T00:00:00.000Z', '+256 700 111222'),
               ('store-mbale', 'Mbale Agro 100%', '2024-02-01T00:00:00.000Z', ''),
               ('store-jinja', 'Jinja Depot', '2024-03-01T00:00:00.000Z', '');
             INSERT INTO users (uid, email, role, "businessId", "createdAt") VALUES
               ('${root}', '${ROOT}', 'master_admin', NULL, '2023-01-01T00:00:00.000Z'),
               ('${owner}', '${OWNER}', 'business_owner', '${STORE}', '2023-01-01T00:00:00.000Z')`);
}, 120_000);

afterAll(async () => {
  await bridge?.stop();
  await cloud?.stop();
});

beforeEach(() => {
  view = installWebView();
  return () => view.restore();
});

describe('branch administration in desktop mode', () => {
  beforeEach(() => signInAs(OWNER));

  it('creates, edits and deactivates branches in the cloud store and announces each write', async () => {
    expect(isDesktopMode()).toBe(true);
    const id = await createBranch(STORE, {
      branchName: '  Kampala Road #2 ',
      location: ' Plot 9 ',
    });
    expect(
      await sql(
        `SELECT "branchName" || '|' || "branchCode" || '|' || location || '|' || status
           FROM branches WHERE id = '${id}'`,
      ),
    ).toBe('Kampala Road #2|kampala_road_2|Plot 9|active');
    // Nothing was written to the local store or queued there: the pull brings the branch.
    expect(await selectAll('SELECT id FROM branches WHERE id = ?', [id])).toEqual([]);
    expect(await selectAll('SELECT id FROM sync_queue')).toEqual([]);

    await updateBranch(id, { branchCode: '  Jinja ', managerId: null });
    await updateBranch(id, {});
    expect(await sql(`SELECT "branchCode" FROM branches WHERE id = '${id}'`)).toBe('jinja');

    await deactivateBranch(id);
    expect(await sql(`SELECT status FROM branches WHERE id = '${id}'`)).toBe('inactive');
    expect(eventNames(view)).toEqual(Array(4).fill(DATA_CHANGED_EVENT));
  });

  it('refuses to deactivate the main branch, whatever the letter case of its code', async () => {
    const main = await sql(
      `SELECT id FROM branches WHERE "businessId" = '${STORE}' AND lower("branchCode") = 'main'`,
    );
    await expect(deactivateBranch(main)).rejects.toThrow(MAIN_BRANCH_STAYS);
    expect(await sql(`SELECT status FROM branches WHERE id = '${main}'`)).toBe('active');
    expect(eventNames(view)).toEqual([]);
  });
});

describe('staff listing in desktop mode', () => {
  beforeAll(async () => {
    // Thirty staff, one a day; the six newest were deleted since.
    const rows = Array.from({ length: 30 }, (_, n) => {
      const day = String(n + 1).padStart(2, '0');
      const status = n >= 24 ? 'deleted' : n % 5 === 0 ? 'inactive' : 'active';
      return `('u-staff-${day}', 'staff${day}@kato.example', 'Staff ${day}', 'cashier',
               '${STORE}', '${status}', '2024-05-${day}T08:00:00.000Z')`;
    });
    await sql(`INSERT INTO users (uid, email, "displayName", role, "businessId", status, "createdAt")
               VALUES ${rows.join(', ')}`);
  });

  beforeEach(() => signInAs(OWNER));

  it('fills every page with live profiles, however many deleted ones are newer', async () => {
    // The cloud variant of getUsers (web mode) pages through the same listing.
    const first = await getUsersCloud(STORE, 10, 0);
    expect(first.map((user) => user.uid)).toEqual(
      Array.from({ length: 10 }, (_, n) => `u-staff-${String(24 - n).padStart(2, '0')}`),
    );
    const page = await listUsers({ businessId: STORE }, 1, 10);
    expect(page.total).toBe(25);
    expect(page.users.map((user) => user.uid)[0]).toBe('u-staff-14');
  });

  it('filters by status, role and a search text whose wildcards are dropped', async () => {
    const inactive = await listUsers({ businessId: STORE, status: 'inactive' });
    expect(inactive.users.map((user) => user.uid)).toEqual([
      'u-staff-21',
      'u-staff-16',
      'u-staff-11',
      'u-staff-06',
      'u-staff-01',
    ]);
    expect((await listUsers({ businessId: STORE, role: 'business_owner' })).total).toBe(1);
    const search = await listUsers({ businessId: STORE, search: ' STAFF0_%7 ' });
    expect(search.users.map((user) => user.uid)).toEqual(['u-staff-07']);
  });

  it('switches a member between active and inactive', async () => {
    await setUserStatus('u-staff-02', 'inactive');
    expect(await sql(`SELECT status FROM users WHERE uid = 'u-staff-02'`)).toBe('inactive');
    await setUserStatus('u-staff-02', 'active');
    expect(await sql(`SELECT status FROM users WHERE uid = 'u-staff-02'`)).toBe('active');
  });
});

describe('store directory in desktop mode', () => {
  beforeEach(() => signInAs(ROOT));

  it('lists stores newest first with their number, a page at a time and by search', async () => {
    const all = await listBusinesses();
    expect(all.businesses.map((store) => store.id)).toEqual(['store-jinja', 'store-mbale', STORE]);
    expect(all.total).toBe(3);
    expect((await listBusinesses({}, 1, 2)).businesses.map((store) => store.id)).toEqual([STORE]);
    expect((await listBusinesses({ search: '%' })).total).toBe(3);
    expect((await listBusinesses({ search: '700 111' })).businesses.map((s) => s.id)).toEqual([
      STORE,
    ]);
  });
});
