// Organisation records in web mode: the cloud variants against a real korvani-cloud and
// PostgreSQL, signed in as the platform operator or as the owners of two separate stores.
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { startCloudServer, type CloudServer } from '../../../tests/support/cloud-server';
import {
  confirmedUserOn,
  signInAs,
  sqlOn,
  useCloudFromApp,
} from '../../../tests/support/cloud-users';
import { getActivityLogsCloud, logActivityCloud } from './activity-log';
import { getAllBranchesCloud, getBranchesCloud } from './branches';
import {
  MAIN_BRANCH_FAILED,
  createBusinessCloud,
  getBusinessCloud,
  getBusinessesCloud,
  updateBusinessCloud,
} from './businesses';
import { markSystemInitializedCloud } from './system-flag';
import {
  createUserProfileCloud,
  deleteUserProfileCloud,
  getUserProfileByUidCloud,
  getUsersCloud,
  updateUserProfileCloud,
} from './users';

const ROOT = 'root@korvani.example';
const OWNER_A = 'owner@kato.example';
const OWNER_B = 'owner@mbale.example';
const STORE_A = 'store-kato';
const STORE_B = 'store-mbale';

let server: CloudServer;

function sql(text: string): Promise<string> {
  return sqlOn(server, text);
}

function confirmedUser(email: string): Promise<string> {
  return confirmedUserOn(server, email);
}

/** Activity entries are written in the signed-in user's own name. */
let ownerAUid = '';

beforeAll(async () => {
  server = await startCloudServer();
  useCloudFromApp(server);

  const root = await confirmedUser(ROOT);
  const ownerA = await confirmedUser(OWNER_A);
  ownerAUid = ownerA;
  const ownerB = await confirmedUser(OWNER_B);
  // The operator's role and the two stores are set up directly; no API call may grant them.
  await sql(`INSERT INTO businesses (id, name, "createdAt") VALUES
               ('${STORE_A}', 'Kato Hardware', '2024-01-01T00:00:00.000Z'),
               ('${STORE_B}', 'Mbale Agro', '2024-01-01T00:00:00.000Z');
             INSERT INTO users (uid, email, role, "businessId") VALUES
               ('${root}', '${ROOT}', 'master_admin', NULL),
               ('${ownerA}', '${OWNER_A}', 'business_owner', '${STORE_A}'),
               ('${ownerB}', '${OWNER_B}', 'business_owner', '${STORE_B}')`);
});

afterAll(async () => {
  await server?.stop();
});

describe('creating stores as the platform operator', () => {
  beforeEach(() => signInAs(ROOT));

  it('creates the store with its defaults and exactly one active main branch', async () => {
    const id = await createBusinessCloud({
      name: 'Jinja Depot',
      address: '  Main Street 5 ',
      businessType: 'general trade',
      currencyCode: null,
      receiptFooterNote: null,
    });

    expect(await getBusinessCloud(id)).toMatchObject({
      id,
      name: 'Jinja Depot',
      email: '',
      phone: '',
      currencyCode: 'UGX',
      currencySymbol: 'USh',
      businessType: 'other',
      receiptFooterNote: '',
      receiptPrefix: 'RCPT',
    });
    const branches = await getBranchesCloud(id);
    expect(branches).toEqual([
      expect.objectContaining({
        businessId: id,
        branchName: 'MAIN',
        branchCode: 'MAIN',
        location: 'Main Street 5',
        status: 'active',
      }),
    ]);
  });

  it('leaves no store behind when its main branch is refused for another reason', async () => {
    // Injected fault: the store's own trigger is off and every main branch is refused.
    await sql(`ALTER TABLE businesses DISABLE TRIGGER businesses_main_branch;
               ALTER TABLE branches ADD CONSTRAINT no_main CHECK ("branchCode" <> 'MAIN') NOT VALID`);
    try {
      await expect(createBusinessCloud({ name: 'Doomed Traders' })).rejects.toThrow(
        new RegExp(`^${MAIN_BRANCH_FAILED}.*no_main`),
      );
    } finally {
      await sql(`ALTER TABLE branches DROP CONSTRAINT no_main;
                 ALTER TABLE businesses ENABLE TRIGGER businesses_main_branch`);
    }
    expect(await sql(`SELECT count(*) FROM businesses WHERE name = 'Doomed Traders'`)).toBe('0');
  });

  it('sets the system flag', async () => {
    await markSystemInitializedCloud('u-root');
    await markSystemInitializedCloud('u-root-again');
    expect(await sql(`SELECT "by" FROM system WHERE key = 'initialized'`)).toBe('u-root-again');
  });
});

describe('a store owner', () => {
  beforeEach(() => signInAs(OWNER_A));

  it('reads and changes their own store only', async () => {
    await updateBusinessCloud(STORE_A, {
      phone: '+256 700 111222',
      address: null,
      businessType: 'Hardware_Shop',
      receiptPrefix: null,
    });
    await updateBusinessCloud(STORE_A, {});

    expect(await getBusinessCloud(STORE_A)).toMatchObject({
      phone: '+256 700 111222',
      address: '',
      businessType: 'hardware_store',
      receiptPrefix: 'RCPT',
    });
    expect((await getBusinessesCloud(0, -1)).map((b) => b.id)).toEqual([STORE_A]);

    expect(await getBusinessCloud(STORE_B)).toBeNull();
    await updateBusinessCloud(STORE_B, { name: 'Taken over' });
    expect(await sql(`SELECT name FROM businesses WHERE id = '${STORE_B}'`)).toBe('Mbale Agro');
    await expect(markSystemInitializedCloud('u-owner')).rejects.toThrow();
  });

  it('manages staff profiles of the store; deleted ones stay readable but unlisted', async () => {
    await createUserProfileCloud('u-staff-a', {
      email: 'amina@kato.example',
      displayName: 'Amina',
      role: 'cashier',
      businessId: STORE_A,
    });
    await updateUserProfileCloud('u-staff-a', { displayName: 'Amina N.', role: 'stock_manager' });
    expect((await getUsersCloud(STORE_A)).map((u) => u.uid).sort()).toContain('u-staff-a');

    await deleteUserProfileCloud('u-staff-a');
    expect(await getUserProfileByUidCloud('u-staff-a')).toMatchObject({
      displayName: 'Amina N.',
      role: 'stock_manager',
      status: 'deleted',
      deletedAt: expect.any(String) as unknown,
    });
    expect((await getUsersCloud(STORE_A)).map((u) => u.uid)).not.toContain('u-staff-a');
  });

  it('cannot read or write the profiles of another store', async () => {
    await sql(
      `INSERT INTO users (uid, role, "businessId") VALUES ('u-staff-b', 'cashier', '${STORE_B}')`,
    );

    expect(await getUserProfileByUidCloud('u-staff-b')).toBeNull();
    expect((await getUsersCloud(STORE_B)).map((u) => u.uid)).toEqual([]);
    await expect(
      createUserProfileCloud('u-intruder', { role: 'cashier', businessId: STORE_B }),
    ).rejects.toThrow();
    await updateUserProfileCloud('u-staff-b', { displayName: 'Renamed' });
    await deleteUserProfileCloud('u-staff-b');
    expect(
      await sql(`SELECT "displayName" || '/' || status FROM users WHERE uid = 'u-staff-b'`),
    ).toBe('/active');
  });

  it('logs activity once per idempotency key and sees only the store’s own entries', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const sale = {
      actionType: 'sale_create',
      userRole: 'business_owner',
      idempotencyKey: 'sale-9',
    };
    await logActivityCloud(STORE_A, 'sold', 'Cement 50kg', 'Owner', ownerAUid, sale);
    await logActivityCloud(STORE_A, 'sold', 'Cement 50kg', 'Owner', ownerAUid, sale);
    await logActivityCloud(STORE_A, 'edited', 'Receipt layout', 'Root', ownerAUid, {
      userRole: 'Master_Admin',
    });
    await logActivityCloud(STORE_B, 'sold', 'Smuggled entry', 'Owner', ownerAUid);

    // Logging never fails the caller; the refused entry for the other store leaves a warning.
    expect(warn).toHaveBeenCalledWith(
      '[data] activity entry not stored:',
      expect.stringContaining('row-level security'),
    );
    expect(await sql(`SELECT count(*) FROM activity_logs WHERE "idempotencyKey" = 'sale-9'`)).toBe(
      '1',
    );
    // A store member claiming the platform operator's role cannot write a platform-only entry.
    expect(warn).toHaveBeenCalledWith(
      '[data] activity entry not stored:',
      expect.stringContaining('Only a System Admin'),
    );
    expect(
      await sql(`SELECT count(*) FROM activity_logs WHERE "itemName" = 'Receipt layout'`),
    ).toBe('0');
    expect(await sql(`SELECT count(*) FROM activity_logs WHERE "businessId" = '${STORE_B}'`)).toBe(
      '0',
    );

    const entries = await getActivityLogsCloud(STORE_A);
    expect(entries).toEqual([
      expect.objectContaining({
        itemName: 'Cement 50kg',
        description: 'Cement 50kg',
        source: 'web',
        isMasterAdminAction: false,
      }),
    ]);
    await signInAs(OWNER_B);
    expect(await getActivityLogsCloud(STORE_A)).toEqual([]);
  });

  it('reads all branches of the store, oldest first, and none of another store', async () => {
    await sql(`INSERT INTO branches ("businessId", "branchName", "branchCode", status, "createdAt") VALUES
                 ('${STORE_A}', 'Market', 'MKT', 'inactive', '2024-02-01T00:00:00.000Z'),
                 ('${STORE_B}', 'Depot', 'DEP', 'active', '2024-02-01T00:00:00.000Z')`);
    expect((await getAllBranchesCloud(STORE_A)).map((b) => b.branchCode)).toEqual(['MAIN', 'MKT']);
    expect((await getBranchesCloud(STORE_A)).map((b) => b.branchCode)).toEqual(['MAIN']);
    expect(await getAllBranchesCloud(STORE_B)).toEqual([]);
  });
});
