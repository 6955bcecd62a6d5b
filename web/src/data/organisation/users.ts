// User profiles (the `users` rows keyed by the authentication service's uid), in the local
// store with a change left in the sync queue, or directly in the cloud store.

import { errorKind } from '../../lib/errors';
import { readRow, readTable } from '../cloud/table-read';
import { insertRows, updateRows } from '../cloud/table-write';
import { execute, selectAll, selectOne } from '../../store/db';
import { enqueue } from '../../sync/queue/queue';
import { localOperation } from './local-operation';
import { nowIso, pageWindow, toUserProfile, type Row, type UserProfile } from './records';

type Text = string | null | undefined;

export interface NewUserProfileFields {
  email?: Text;
  displayName?: Text;
  role?: Text;
  businessId?: Text;
  branchId?: Text;
  businessName?: Text;
  status?: Text;
  createdAt?: Text;
}

export interface UserProfileChanges {
  displayName?: Text;
  email?: Text;
  role?: Text;
  businessId?: Text;
  branchId?: Text;
}

// Only these fields are ever written, so a caller's object can never name a column of its own.
const PROFILE_FIELDS: readonly (keyof NewUserProfileFields)[] = [
  'email',
  'displayName',
  'role',
  'businessId',
  'branchId',
  'businessName',
  'status',
  'createdAt',
];
const CHANGE_FIELDS: readonly (keyof UserProfileChanges)[] = [
  'displayName',
  'email',
  'role',
  'businessId',
  'branchId',
];

function given<K extends string>(fields: Partial<Record<K, Text>>, names: readonly K[]): Row {
  const picked: Row = {};
  for (const name of names) if (fields[name] !== undefined) picked[name] = fields[name];
  return picked;
}

// ---------------------------------------------------------------------------------------------
// Local variants

export function getUsersLocal(
  businessId?: string | null,
  limit?: number,
  offset?: number,
): Promise<UserProfile[]> {
  return localOperation('getUsers', async () => {
    const page = pageWindow(limit, offset);
    const ofBusiness = businessId ? ' AND businessId = ?' : '';
    const rows = await selectAll(
      `SELECT * FROM users WHERE status != 'deleted' AND deletedAt IS NULL${ofBusiness}
       LIMIT ? OFFSET ?`,
      [...(businessId ? [businessId] : []), page.limit, page.offset],
    );
    return rows.map((row) => toUserProfile(row, 'local'));
  });
}

export function getUserProfileByUidLocal(uid: string): Promise<UserProfile | null> {
  return localOperation('getUserProfileByUid', async () => {
    const row = await selectOne('SELECT * FROM users WHERE uid = ?', [uid]);
    return row === null ? null : toUserProfile(row, 'local');
  });
}

export function createUserProfileLocal(uid: string, fields: NewUserProfileFields): Promise<void> {
  return localOperation('createUserProfile', async () => {
    const now = nowIso();
    await execute(
      `INSERT OR REPLACE INTO users (uid, email, displayName, role, businessId, branchId,
         businessName, status, createdAt, updatedAt)
       VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)`,
      [
        uid,
        fields.email ?? '',
        fields.displayName ?? '',
        fields.role ?? 'salesperson',
        fields.businessId ?? null,
        fields.branchId ?? null,
        fields.businessName ?? null,
        fields.status ?? 'active',
        fields.createdAt ?? now,
        now,
      ],
    );
    await enqueue('CREATE_USER', 'users', uid, { uid, ...given(fields, PROFILE_FIELDS) });
  });
}

export function updateUserProfileLocal(uid: string, changes: UserProfileChanges): Promise<void> {
  return localOperation('updateUserProfile', async () => {
    const fields = given(changes, CHANGE_FIELDS);
    const assignments = [...Object.entries(fields), ['updatedAt', nowIso()] as const];
    await execute(
      `UPDATE users SET ${assignments.map(([column]) => `"${column}" = ?`).join(', ')}
       WHERE uid = ?`,
      [...assignments.map(([, value]) => value as string | null), uid],
    );
    await enqueue('UPDATE_USER', 'users', uid, { uid, ...fields });
  });
}

/** Marks the profile deleted; the row stays so that its history still names the person. */
export function deleteUserProfileLocal(uid: string): Promise<void> {
  return localOperation('deleteUserProfile', async () => {
    const now = nowIso();
    await execute(
      `UPDATE users SET status = 'deleted', updatedAt = ?, deletedAt = ? WHERE uid = ?`,
      [now, now, uid],
    );
    await enqueue('DELETE_USER', 'users', uid, {
      uid,
      status: 'deleted',
      updatedAt: now,
      deletedAt: now,
    });
  });
}

// ---------------------------------------------------------------------------------------------
// Cloud variants

/** Profiles of the store (of every store when none is given), newest first, without deleted ones. */
export async function getUsersCloud(
  businessId?: string | null,
  limit?: number,
  offset?: number,
): Promise<UserProfile[]> {
  const page = pageWindow(limit, offset);
  // Whole pages of `limit` rows, as the staff listing pages them.
  const pageStart = Math.floor(page.offset / page.limit) * page.limit;
  const { rows } = await readTable('users', {
    ...(businessId ? { equal: { businessId } } : {}),
    order: { column: 'createdAt', ascending: false },
    offset: pageStart,
    limit: page.limit,
  });
  return rows
    .map((row) => toUserProfile(row, 'cloud'))
    .filter((profile) => profile.status !== 'deleted');
}

export async function getUserProfileByUidCloud(uid: string): Promise<UserProfile | null> {
  const row = await readRow('users', { equal: { uid } });
  return row === null ? null : toUserProfile(row, 'cloud');
}

export async function createUserProfileCloud(
  uid: string,
  fields: NewUserProfileFields,
): Promise<void> {
  await insertRows('users', { ...given(fields, PROFILE_FIELDS), uid });
}

export async function updateUserProfileCloud(
  uid: string,
  changes: UserProfileChanges,
): Promise<void> {
  const fields = given(changes, CHANGE_FIELDS);
  try {
    await updateRows('users', { ...fields, updatedAt: nowIso() }, { uid });
  } catch (error) {
    if (errorKind(error) !== 'missing-column') throw error;
    if (Object.keys(fields).length > 0) await updateRows('users', fields, { uid });
  }
}

export async function deleteUserProfileCloud(uid: string): Promise<void> {
  const now = nowIso();
  try {
    await updateRows('users', { status: 'deleted', deletedAt: now, updatedAt: now }, { uid });
  } catch (error) {
    if (errorKind(error) !== 'missing-column') throw error;
    await updateRows('users', { status: 'deleted' }, { uid });
  }
}
