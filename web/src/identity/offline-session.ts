// Offline sign-in for desktop mode. A successful online sign-in leaves one row per user in
// `offline_sessions`: a password verifier, who the user is, the last access token sealed
// under this device's key, and an expiry. Without a connection the sign-in page checks the
// typed password against that row instead of the cloud.

import { KindedError } from '../lib/errors';
import { execute, selectOne, type Row } from '../store/db';
import { getDeviceId } from '../platform/device-id';
import { makePasswordVerifier, passwordMatches } from './password-verifier';
import { encryptToken } from '../platform/token-crypto';
import { onAccountsRemoved } from '../sync/account-removals';

export { decryptStoredToken } from '../platform/token-crypto';

const DAY_MS = 86_400_000;
const DEFAULT_VALIDITY_DAYS = 14;

export interface OfflineSession {
  userId: string;
  email: string;
  displayName: string;
  role: string;
  businessId: string | null;
  businessName: string | null;
  branchId: string | null;
  deviceId: string;
  createdAt: string;
  expiresAt: string;
}

export interface SaveOfflineSessionInput {
  userId: string;
  email: string;
  password: string;
  displayName?: string | null;
  role?: string | null;
  businessId?: string | null;
  businessName?: string | null;
  branchId?: string | null;
  accessToken?: string | null;
  validityDays?: number;
}

export type OfflineLoginFailure =
  'no-session' | 'expired' | 'revoked' | 'other-device' | 'wrong-password';

export const OFFLINE_LOGIN_MESSAGES: Readonly<Record<OfflineLoginFailure, string>> = {
  'no-session':
    'No offline session found for this account. Please sign in once while online to enable offline access.',
  expired: 'Your offline session has expired. Please connect to the internet and sign in again.',
  revoked: 'Access revoked. Please contact administrator.',
  'other-device':
    'This offline session belongs to a different device. Please sign in online to register this computer.',
  'wrong-password': 'Invalid email or password.',
};

/** A refused offline sign-in; the message is meant for the sign-in page as it is. */
export class OfflineLoginError extends KindedError {
  readonly reason: OfflineLoginFailure;

  constructor(reason: OfflineLoginFailure) {
    // A revoked account is refused access; the other reasons refuse this sign-in as it is.
    super(OFFLINE_LOGIN_MESSAGES[reason], reason === 'revoked' ? 'forbidden' : 'refused');
    this.name = 'OfflineLoginError';
    this.reason = reason;
  }
}

export type RevocationReason = 'user' | 'clinic';

export interface RevocationState {
  revoked: boolean;
  reason: RevocationReason | null;
}

interface SessionRow extends Row {
  user_id: string;
  email: string;
  display_name: string | null;
  role: string | null;
  business_id: string | null;
  business_name: string | null;
  branch_id: string | null;
  password_hash: string;
  password_salt: string;
  device_id: string;
  created_at: string;
  expires_at: string;
}

const SESSION_COLUMNS =
  'user_id, email, display_name, role, business_id, business_name, branch_id, ' +
  'password_hash, password_salt, device_id, created_at, expires_at';

export function normaliseEmail(email: string): string {
  return email.trim().toLowerCase();
}

function validityMs(days: number | undefined): number {
  const asked = days !== undefined && Number.isFinite(days) ? days : DEFAULT_VALIDITY_DAYS;
  return Math.max(1, asked) * DAY_MS;
}

function isoAt(ms: number): string {
  return new Date(ms).toISOString();
}

function toSession(row: SessionRow): OfflineSession {
  return {
    userId: row.user_id,
    email: row.email,
    displayName: row.display_name ?? '',
    role: row.role ?? 'salesperson',
    businessId: row.business_id ?? null,
    businessName: row.business_name ?? null,
    branchId: row.branch_id ?? null,
    deviceId: row.device_id,
    createdAt: row.created_at,
    expiresAt: row.expires_at,
  };
}

/** Keeps what an offline sign-in needs, replacing the row of the same user or e-mail. */
export async function saveOfflineSession(input: SaveOfflineSessionInput): Promise<OfflineSession> {
  const deviceId = getDeviceId();
  const now = Date.now();
  const createdAt = isoAt(now);
  const expiresAt = isoAt(now + validityMs(input.validityDays));
  const verifier = await makePasswordVerifier(input.password);
  const token = input.accessToken ? await encryptToken(input.accessToken, deviceId) : null;
  const email = normaliseEmail(input.email);
  console.info('[offline] Saving offline session for', email);

  const row: SessionRow = {
    user_id: input.userId,
    email,
    display_name: input.displayName ?? '',
    role: input.role || 'salesperson',
    business_id: input.businessId ?? null,
    business_name: input.businessName ?? null,
    branch_id: input.branchId ?? null,
    password_hash: verifier.hash,
    password_salt: verifier.salt,
    device_id: deviceId,
    created_at: createdAt,
    expires_at: expiresAt,
  };
  // REPLACE removes every row that clashes on the user id or on the unique e-mail.
  await execute(
    `INSERT OR REPLACE INTO offline_sessions (${SESSION_COLUMNS}, access_token, last_used_at)
     VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)`,
    [
      row.user_id,
      row.email,
      row.display_name,
      row.role,
      row.business_id,
      row.business_name,
      row.branch_id,
      row.password_hash,
      row.password_salt,
      row.device_id,
      row.created_at,
      row.expires_at,
      token,
      createdAt,
    ],
  );
  return toSession(row);
}

/**
 * Stores a renewed access token and restarts the validity, so a user who is online from
 * time to time keeps an offline session that does not run out. Never fails.
 */
export async function updateOfflineSessionToken(
  userId: string,
  accessToken: string,
  days: number = DEFAULT_VALIDITY_DAYS,
): Promise<void> {
  try {
    const token = await encryptToken(accessToken, getDeviceId());
    const now = Date.now();
    await execute(
      'UPDATE offline_sessions SET access_token = ?, expires_at = ?, last_used_at = ? WHERE user_id = ?',
      [token, isoAt(now + validityMs(days)), isoAt(now), userId],
    );
    console.info('[offline] Updating session after reconnect for userId=' + userId);
  } catch (error) {
    console.error('[offline-auth.updateOfflineSessionToken] failed:', error);
  }
}

/** The stored session of an e-mail, without any check. */
export async function peekOfflineSession(email: string): Promise<OfflineSession | null> {
  const row = await sessionByEmail(normaliseEmail(email));
  return row === null ? null : toSession(row);
}

async function sessionByEmail(email: string): Promise<SessionRow | null> {
  return selectOne<SessionRow>(`SELECT ${SESSION_COLUMNS} FROM offline_sessions WHERE email = ?`, [
    email,
  ]);
}

/**
 * Signs in without the cloud. The checks run in a fixed order: a known e-mail, an unexpired
 * session, no revocation in the local data, this device, then the password, so that a
 * revoked or foreign session is refused without testing the password at all.
 */
export async function tryOfflineLogin(email: string, password: string): Promise<OfflineSession> {
  const key = normaliseEmail(email);
  const row = await sessionByEmail(key);
  if (row === null) refuse('no-session', key);

  const expiry = Date.parse(row.expires_at);
  if (!Number.isFinite(expiry) || expiry <= Date.now()) refuse('expired', key);

  if (await revokeIfDeletedLocally(row)) refuse('revoked', key);

  if (row.device_id !== getDeviceId()) refuse('other-device', key);

  if (!(await storedPasswordMatches(password, row))) refuse('wrong-password', key);

  await touchSession(row.user_id);
  console.info('[offline] Offline login successful for', key, row.user_id);
  return toSession(row);
}

function refuse(reason: OfflineLoginFailure, email: string): never {
  console.warn(`[offline] Offline login refused (${reason}) for`, email);
  throw new OfflineLoginError(reason);
}

async function storedPasswordMatches(password: string, row: SessionRow): Promise<boolean> {
  try {
    return await passwordMatches(password, { hash: row.password_hash, salt: row.password_salt });
  } catch (error) {
    // A damaged verifier cannot confirm anything; the user signs in online instead.
    console.warn('[offline] stored password verifier unusable for', row.email, error);
    return false;
  }
}

async function touchSession(userId: string): Promise<void> {
  try {
    await execute('UPDATE offline_sessions SET last_used_at = ? WHERE user_id = ?', [
      isoAt(Date.now()),
      userId,
    ]);
  } catch (error) {
    console.warn('[offline] could not record the offline sign-in time:', error);
  }
}

interface LocalUserState extends Row {
  status: string | null;
  deletedAt: string | null;
  businessId: string | null;
}

function isDeletedUser(user: LocalUserState): boolean {
  return user.status === 'deleted' || isSet(user.deletedAt);
}

function isSet(value: unknown): boolean {
  return value !== null && value !== undefined && value !== '';
}

async function localUserState(uid: string): Promise<LocalUserState | null> {
  return selectOne<LocalUserState>(
    'SELECT status, deletedAt, businessId FROM users WHERE uid = ?',
    [uid],
  );
}

async function isBusinessDeletedLocally(businessId: string | null): Promise<boolean> {
  if (!isSet(businessId)) return false;
  const business = await selectOne<{ deletedAt: string | null }>(
    'SELECT deletedAt FROM businesses WHERE id = ?',
    [businessId],
  );
  return business !== null && isSet(business.deletedAt);
}

/**
 * Removes the offline access of a user (or of the whole store) whose local record says it
 * was deleted. A check that cannot read the local tables lets the sign-in continue; once
 * revocation is known, the sign-in is refused even if removing the rows fails.
 */
async function revokeIfDeletedLocally(row: SessionRow): Promise<boolean> {
  let revocation: RevocationReason | null;
  let businessId: string | null = null;
  try {
    const user = await localUserState(row.user_id);
    if (user !== null && isDeletedUser(user)) {
      revocation = 'user';
    } else {
      businessId = user !== null && isSet(user.businessId) ? user.businessId : row.business_id;
      revocation = (await isBusinessDeletedLocally(businessId)) ? 'clinic' : null;
    }
  } catch (error) {
    console.warn('[offline] Revocation check failed (continuing):', error);
    return false;
  }
  if (revocation === null) return false;

  try {
    if (revocation === 'user') {
      await execute('DELETE FROM offline_sessions WHERE user_id = ?', [row.user_id]);
    } else {
      await execute('DELETE FROM offline_sessions WHERE user_id = ? OR business_id = ?', [
        row.user_id,
        businessId,
      ]);
    }
  } catch (error) {
    console.error('[offline] could not remove revoked offline sessions:', error);
  }
  return true;
}

/** The unexpired session of this user on this device; null when there is none or on failure. */
export async function getOfflineSessionByUserId(userId: string): Promise<OfflineSession | null> {
  try {
    const row = await selectOne<SessionRow>(
      `SELECT ${SESSION_COLUMNS} FROM offline_sessions
       WHERE user_id = ? AND device_id = ? AND expires_at > ?`,
      [userId, getDeviceId(), isoAt(Date.now())],
    );
    return row === null ? null : toSession(row);
  } catch (error) {
    console.warn('[offline] getOfflineSessionByUserId failed:', error);
    return null;
  }
}

/** Whether anybody could sign in offline on this device now; false on failure. */
export async function hasUsableOfflineSession(): Promise<boolean> {
  try {
    const row = await selectOne<{ n: number }>(
      'SELECT COUNT(*) AS n FROM offline_sessions WHERE device_id = ? AND expires_at > ?',
      [getDeviceId(), isoAt(Date.now())],
    );
    return Number(row?.n ?? 0) > 0;
  } catch (error) {
    console.warn('[offline] hasUsableOfflineSession failed:', error);
    return false;
  }
}

/** Deletes one user's session, or every session without a user id. Failures are only logged. */
export async function clearOfflineSession(userId?: string): Promise<void> {
  try {
    if (userId === undefined) {
      await execute('DELETE FROM offline_sessions');
    } else {
      await execute('DELETE FROM offline_sessions WHERE user_id = ?', [userId]);
    }
  } catch (error) {
    console.error('[offline-auth.clearOfflineSession] failed:', error);
  }
}

/**
 * Removes the sessions of deleted users and of every user of deleted stores. Returns how
 * many ids were processed; after a failure, the count up to that point.
 */
export async function clearOfflineSessionsForDeleted(
  userIds: readonly string[],
  businessIds: readonly string[],
): Promise<number> {
  const users = usableIds(userIds);
  const businesses = usableIds(businessIds);
  let processed = 0;
  try {
    if (users.length > 0) {
      await execute(`DELETE FROM offline_sessions WHERE user_id IN (${marks(users)})`, users);
      processed += users.length;
      console.info('[offline] Cleared offline_sessions for deleted users:', users.length);
    }
    if (businesses.length > 0) {
      await execute(
        `DELETE FROM offline_sessions WHERE business_id IN (${marks(businesses)})`,
        businesses,
      );
      processed += businesses.length;
      console.info('[offline] Cleared offline_sessions for deleted businesses:', businesses.length);
    }
  } catch (error) {
    console.error('[offline-auth.clearOfflineSessionsForDeleted] failed:', error);
  }
  return processed;
}

function usableIds(ids: readonly string[]): string[] {
  return ids.filter((id) => typeof id === 'string' && id !== '');
}

function marks(values: readonly unknown[]): string {
  return values.map(() => '?').join(', ');
}

/** Whether the local data says this user, or the user's store, has been deleted. Never fails. */
export async function isCurrentSessionRevokedLocal(
  uid: string,
  businessId?: string | null,
): Promise<RevocationState> {
  const notRevoked: RevocationState = { revoked: false, reason: null };
  try {
    const user = await localUserState(uid);
    if (user === null) return notRevoked;
    if (isDeletedUser(user)) return { revoked: true, reason: 'user' };
    const storeId = isSet(user.businessId) ? user.businessId : (businessId ?? null);
    if (await isBusinessDeletedLocally(storeId)) {
      return { revoked: true, reason: 'clinic' };
    }
    return notRevoked;
  } catch (error) {
    console.warn('[offline] isCurrentSessionRevokedLocal failed:', error);
    return notRevoked;
  }
}

// Accounts a pull finds deleted in the cloud lose their offline sign-in here.
onAccountsRemoved(async ({ userIds, businessIds }) => {
  await clearOfflineSessionsForDeleted(userIds, businessIds);
});
