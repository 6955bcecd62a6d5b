// User profiles (the `users` rows keyed by the authentication service's uid), in the local
// store with a change left in the sync queue, or directly in the cloud store.

import { errorKind } from '../../lib/errors';
import { readRow, readTable } from '../../platform/cloud/table-read';
import { insertRows, updateRows } from '../../platform/cloud/table-write';
import { execute, selectAll, selectOne } from '../../store/db';
import { enqueue } from '../../platform/queue/queue';
import { localOperation } from '../../platform/operation/local-operation';
import { nowIso, pageWindow, type Row } from '../../platform/operation/records';
import { toUserProfile, type UserProfile } from './records';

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
  const { users } = await listUsers(
    { businessId: businessId ?? null, status: 'all' },
    Math.floor(page.offset / page.limit),
    page.limit,
  );
  return users;
}

export const USER_PAGE_SIZE = 25;

export interface UserListFilter {
  businessId?: string | null;
  role?: string | null;
  /** "all" (the default: every status but deleted), "active" or "inactive". */
  status?: string | null;
  /** Matched against the display name and e-mail, ignoring case. */
  search?: string | null;
}

export interface UserListPage {
  users: UserProfile[];
  /** Every profile that matches the filter, over all pages. */
  total: number;
}

/**
 * One page of the staff listing, newest first, with the number of matching profiles. Deleted
 * profiles are left out by the cloud store itself, so a page is always full while more follow.
 */
export async function listUsers(
  filter: UserListFilter = {},
  page = 0,
  pageSize = USER_PAGE_SIZE,
): Promise<UserListPage> {
  const status = filter.status || 'all';
  const equal: Record<string, string> = {};
  if (filter.businessId) equal.businessId = filter.businessId;
  if (filter.role) equal.role = filter.role;
  if (status !== 'all') equal.status = status;
  const { rows, count } = await readTable('users', {
    equal,
    ...(status === 'all' ? { notEqual: { status: 'deleted' } } : {}),
    ...(filter.search
      ? { search: { columns: ['displayName', 'email'], text: filter.search } }
      : {}),
    order: { column: 'createdAt', ascending: false },
    offset: page * pageSize,
    limit: pageSize,
    exactCount: true,
  });
  const users = rows.map((row) => toUserProfile(row, 'cloud'));
  return { users, total: count ?? users.length };
}

/** Activates or deactivates a member's account. */
export async function setUserStatus(uid: string, status: string): Promise<void> {
  try {
    await updateRows('users', { status, updatedAt: nowIso() }, { uid });
  } catch (error) {
    if (errorKind(error) !== 'missing-column') throw error;
    await updateRows('users', { status }, { uid });
  }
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
