// Organisation records in desktop mode: the local variants against a real korvani-desktop
// bridge server and its SQLite file, checking both the rows and the changes left to sync.
import { describe, expect, it, vi } from 'vitest';
import { openDesktopSessions } from '../../../tests/support/desktop-session';
import { execute, selectAll, selectOne } from '../../store/db';
import { readPayload, type SyncQueueRow } from '../../platform/queue/queue';
import { getActivityLogsLocal, logActivityLocal } from './activity-log';
import { getAllBranchesLocal, getBranchesLocal } from './branches';
import {
  createBusinessLocal,
  getBusinessesLocal,
  getBusinessLocal,
  updateBusinessLocal,
} from './businesses';
import { isSystemInitializedLocal, markSystemInitializedLocal } from './system-flag';
import {
  createUserProfileLocal,
  deleteUserProfileLocal,
  getUserProfileByUidLocal,
  getUsersLocal,
  updateUserProfileLocal,
} from './users';

const DEVICE = '5f0c2a8e-1b7d-4c3e-9a6f-2d8b1e0c7a45';
const T0 = Date.parse('2024-06-10T09:30:00.000Z');
const T0_ISO = '2024-06-10T09:30:00.000Z';

const desktop = openDesktopSessions({
  device: DEVICE,
  emptyTables: ['businesses', 'branches', 'users', 'activity_logs', 'system', 'sync_queue'],
});

function atTime(ms: number): void {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(ms);
}

async function queued(): Promise<SyncQueueRow[]> {
  return selectAll<SyncQueueRow>('SELECT * FROM sync_queue ORDER BY id');
}

/** Renames a table away for the duration of `work`, so that statements on it fail. */
async function withoutTable(table: string, work: () => Promise<void>): Promise<void> {
  await execute(`ALTER TABLE ${table} RENAME TO ${table}_away`);
  try {
    await work();
  } finally {
    await execute(`ALTER TABLE ${table}_away RENAME TO ${table}`);
  }
}

describe('stores', () => {
  it('creates a store with defaults and queues it for the cloud', async () => {
    atTime(T0);
    const id = await createBusinessLocal({
      name: 'Kato Hardware',
      phone: '+256 700 111222',
      currencyCode: '  ',
      businessType: 'Hardware Store',
    });

    expect(await getBusinessLocal(id)).toMatchObject({
      id,
      name: 'Kato Hardware',
      phone: '+256 700 111222',
      email: '',
      currencyCode: 'UGX',
      currencySymbol: 'USh',
      businessType: 'hardware_store',
      receiptFooterNote: 'Thank you for shopping with us.',
      receiptPrefix: 'RCPT',
      createdAt: T0_ISO,
      deletedAt: null,
    });
    const [change] = await queued();
    expect(change).toMatchObject({ type: 'CREATE_BUSINESS', table_name: 'businesses', row_id: id });
    expect(readPayload(change!)).toMatchObject({
      id,
      name: 'Kato Hardware',
      phone: '+256 700 111222',
      currencyCode: 'UGX',
      businessType: 'hardware_store',
      receiptTemplate: 'simple_pos',
      taxNumber: null,
      createdAt: T0_ISO,
      device_id: DEVICE,
    });
    expect(await getBranchesLocal(id)).toEqual([]);
  });

  it('updates only the given fields and queues them with the row’s version', async () => {
    const id = await createBusinessLocal({ name: 'Kato Hardware', address: 'Plot 4' });
    await execute('UPDATE businesses SET record_version = 3 WHERE id = ?', [id]);
    atTime(T0);

    await updateBusinessLocal(id, { email: 'kato@shop.example', address: null, taxNumber: 'T-9' });

    const row = await selectOne('SELECT * FROM businesses WHERE id = ?', [id]);
    expect(row).toMatchObject({
      name: 'Kato Hardware',
      contactEmail: 'kato@shop.example',
      address: '',
      taxNumber: 'T-9',
      record_version: 3,
      updatedAt: T0_ISO,
    });
    const change = (await queued()).at(-1)!;
    expect(change.type).toBe('UPDATE_BUSINESS');
    expect(readPayload(change)).toMatchObject({
      id,
      email: 'kato@shop.example',
      address: '',
      taxNumber: 'T-9',
      updatedAt: T0_ISO,
      record_version: 3,
      conflict_status: 'clean',
      last_modified_source: 'desktop',
    });
    expect(readPayload(change)).not.toHaveProperty('name');
  });

  it('lists live stores by name but still finds a deleted one by id', async () => {
    const zebra = await createBusinessLocal({ name: 'Zebra Traders' });
    const gone = await createBusinessLocal({ name: 'Gone Ltd' });
    const alpha = await createBusinessLocal({ name: 'Alpha Agro' });
    await execute('UPDATE businesses SET deletedAt = ? WHERE id = ?', [T0_ISO, gone]);

    expect((await getBusinessesLocal()).map((b) => b.id)).toEqual([alpha, zebra]);
    expect((await getBusinessesLocal(1, 1)).map((b) => b.id)).toEqual([zebra]);
    expect(await getBusinessLocal(gone)).toMatchObject({ name: 'Gone Ltd', deletedAt: T0_ISO });
    expect(await getBusinessLocal('no-such-store')).toBeNull();
  });
});

describe('branches', () => {
  it('lists a store’s branches oldest first, the active ones on their own', async () => {
    await execute(
      `INSERT INTO branches (id, businessId, branchName, branchCode, status, createdAt) VALUES
         ('br-2', 'b1', 'Market', 'MKT', 'inactive', '2024-02-01T00:00:00.000Z'),
         ('br-1', 'b1', 'MAIN', 'MAIN', 'active', '2024-01-01T00:00:00.000Z'),
         ('br-3', 'b1', 'Road', 'RD', 'active', '2024-03-01T00:00:00.000Z'),
         ('br-x', 'b2', 'MAIN', 'MAIN', 'active', '2024-01-01T00:00:00.000Z')`,
    );
    expect((await getBranchesLocal('b1')).map((b) => b.id)).toEqual(['br-1', 'br-3']);
    expect((await getAllBranchesLocal('b1')).map((b) => b.id)).toEqual(['br-1', 'br-2', 'br-3']);
  });
});

describe('user profiles', () => {
  it('creates, changes and deletes a profile, queueing each change', async () => {
    await createUserProfileLocal('u-amina', {
      email: 'amina@kato.example',
      displayName: 'Amina',
      role: 'cashier',
      businessId: 'b1',
      branchId: 'br-1',
    });
    await updateUserProfileLocal('u-amina', { role: 'store_manager', branchId: null });
    atTime(T0);
    await deleteUserProfileLocal('u-amina');

    expect(await getUserProfileByUidLocal('u-amina')).toMatchObject({
      uid: 'u-amina',
      displayName: 'Amina',
      role: 'store_manager',
      branchId: null,
      status: 'deleted',
      deletedAt: T0_ISO,
    });
    expect(await getUsersLocal('b1')).toEqual([]);

    const changes = await queued();
    expect(changes.map((c) => [c.type, c.table_name, c.row_id])).toEqual([
      ['CREATE_USER', 'users', 'u-amina'],
      ['UPDATE_USER', 'users', 'u-amina'],
      ['DELETE_USER', 'users', 'u-amina'],
    ]);
    expect(readPayload(changes[0]!)).toMatchObject({ uid: 'u-amina', role: 'cashier' });
    expect(readPayload(changes[1]!)).toMatchObject({ role: 'store_manager', branchId: null });
    expect(readPayload(changes[2]!)).toMatchObject({
      uid: 'u-amina',
      status: 'deleted',
      updatedAt: T0_ISO,
      deletedAt: T0_ISO,
    });
  });

  it('reads profiles of one store or of all, with a sane window', async () => {
    for (const [uid, business] of [
      ['u1', 'b1'],
      ['u2', 'b1'],
      ['u3', 'b2'],
    ] as const) {
      await createUserProfileLocal(uid, { businessId: business });
    }
    const uids = (list: { uid: string }[]) => list.map((profile) => profile.uid).sort();

    expect(uids(await getUsersLocal('b1'))).toEqual(['u1', 'u2']);
    expect(uids(await getUsersLocal(null, 0, -3))).toEqual(['u1', 'u2', 'u3']);
    expect(await getUsersLocal(undefined, 5000, 2)).toHaveLength(1);
  });

  it('reports a failed enqueue as a failure although the row was written', async () => {
    await createUserProfileLocal('u1', { displayName: 'Old name' });
    await withoutTable('sync_queue', async () => {
      await expect(updateUserProfileLocal('u1', { displayName: 'New name' })).rejects.toThrow(
        /sync_queue/,
      );
    });
    expect(desktop.errors).toHaveBeenCalledWith(
      '[desktop-db.updateUserProfile] failed:',
      expect.anything(),
    );
    expect(await getUserProfileByUidLocal('u1')).toMatchObject({ displayName: 'New name' });
  });
});

describe('failures of local reads', () => {
  it('logs the operation and passes the failure on without naming it', async () => {
    await withoutTable('branches', async () => {
      await expect(getAllBranchesLocal('b1')).rejects.toThrow(/branches/);
    });
    expect(desktop.errors).toHaveBeenCalledWith(
      '[desktop-db.getAllBranches] failed:',
      expect.anything(),
    );
  });
});

describe('system flag', () => {
  it('is set by a stored flag or by an existing platform operator', async () => {
    expect(await isSystemInitializedLocal()).toBe(false);
    await createUserProfileLocal('u-root', { role: 'master_admin' });
    expect(await isSystemInitializedLocal()).toBe(true);

    await execute('DELETE FROM users');
    atTime(T0);
    await markSystemInitializedLocal('u-root');
    expect(await isSystemInitializedLocal()).toBe(true);
    const change = (await queued()).at(-1)!;
    expect(change).toMatchObject({
      type: 'MARK_SYSTEM_INITIALIZED',
      table_name: 'system',
      row_id: 'initialized',
    });
    expect(readPayload(change)).toMatchObject({ by: 'u-root', at: T0_ISO });
  });

  it('answers false when the store cannot be read', async () => {
    await markSystemInitializedLocal('u-root');
    await withoutTable('system', async () => {
      expect(await isSystemInitializedLocal()).toBe(false);
    });
    expect(desktop.errors).toHaveBeenCalledWith(
      '[desktop-db.isSystemInitialized] failed, assuming false:',
      expect.anything(),
    );
  });
});

describe('activity log', () => {
  it('stores a classified entry, queues it and shows only store entries, newest first', async () => {
    atTime(T0);
    await logActivityLocal('b1', 'sold', 'Cement 50kg', 'Amina', 'u-amina', {
      actionType: 'sale_create',
      userRole: 'cashier',
      idempotencyKey: 'sale-77',
      displayQuantityAfter: 12,
      displayUnitAfter: 'Bag',
    });
    atTime(T0 + 1000);
    await logActivityLocal('b1', 'edited', 'Store settings', 'Root', 'u-root', {
      userRole: 'MASTER_ADMIN',
    });
    atTime(T0 + 2000);
    await logActivityLocal('b1', 'added', 'Iron sheet', 'Amina', 'u-amina');
    await logActivityLocal('b2', 'added', 'Elsewhere', 'Bob', 'u-bob');

    const stored = await selectAll(
      'SELECT itemName, scope, isMasterAdminAction, actorRole, source FROM activity_logs ORDER BY timestamp',
    );
    expect(stored).toContainEqual({
      itemName: 'Store settings',
      scope: 'system',
      isMasterAdminAction: 1,
      actorRole: 'MASTER_ADMIN',
      source: 'desktop',
    });

    const visible = await getActivityLogsLocal('b1');
    expect(visible.map((entry) => entry.itemName)).toEqual(['Iron sheet', 'Cement 50kg']);
    expect(visible[1]).toMatchObject({
      description: 'Cement 50kg',
      actionType: 'sale_create',
      idempotencyKey: 'sale-77',
      client_transaction_id: 'sale-77',
      device_id: DEVICE,
      displayQuantityAfter: 12,
    });
    expect(visible[0]).toMatchObject({ actionType: 'added', description: 'Iron sheet' });
    expect(await getActivityLogsLocal('b1', 1, 1)).toHaveLength(1);

    const sale = (await queued()).find((change) => change.checkpoint_id === 'sale-77')!;
    expect(sale).toMatchObject({ type: 'LOG_ACTIVITY', table_name: 'activity_logs' });
    expect(readPayload(sale)).toMatchObject({
      businessId: 'b1',
      performedBy: 'Amina',
      scope: 'business',
      isMasterAdminAction: false,
      platformAdminOnly: false,
      actorRole: 'cashier',
      source: 'desktop',
      idempotencyKey: 'sale-77',
    });
  });

  // Whichever of the two writes fails, neither the entry nor its change is left behind.
  it.each(['activity_logs', 'sync_queue'])(
    'never fails the caller; without %s it leaves a warning, no entry and nothing queued',
    async (missing) => {
      await withoutTable(missing, async () => {
        await expect(
          logActivityLocal('b1', 'sold', 'Cement', 'Amina', 'u-amina'),
        ).resolves.toBeUndefined();
      });
      expect(desktop.warnings).toHaveBeenCalledWith(
        '[desktop-db.logActivity] failed:',
        expect.anything(),
      );
      expect(await queued()).toEqual([]);
      expect(await selectAll('SELECT id FROM activity_logs')).toEqual([]);
    },
  );
});
