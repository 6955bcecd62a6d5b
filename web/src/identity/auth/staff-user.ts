// Creating a staff account on behalf of the signed-in administrator: who may create whom,
// the desktop path (a local profile and a queued account creation) and the web path (the
// hosted web app's create-user route).

import { execute } from '../../store/db';
import { localOrganisation } from '../../admin/organisation';
import { nowIso } from '../../platform/operation/records';
import { cachedAccessToken } from '../../platform/cloud/access-token';
import { readSession } from '../../platform/cloud/auth';
import { requestStaffAccount } from '../../admin/organisation/create-user';
import { SESSION_EXPIRED_MESSAGE } from '../../platform/cloud/hosted-routes';
import { errorKind, errorMessage, KindedError } from '../../lib/errors';
import { enqueue } from '../../platform/queue/queue';
import type { NewStaffUser, UserProfile } from './types';

export const STAFF_CREATE_MESSAGES = {
  notAdmin: 'Only a Master Admin or store owner can create new users.',
  otherStore: 'You can only create users for your own store.',
  noMasterAdmin: 'Cannot create a Master Admin from this account.',
  sessionUnverified: 'Could not verify your session. Please refresh and try again.',
  network: 'Network error - could not reach the server. Check your connection and try again.',
} as const;

const CREATING_ROLES: readonly string[] = ['master_admin', 'business_owner', 'store_manager'];

/** The refusal for this caller and new user, or null when the creation is allowed. */
export function staffCreationRefusal(
  caller: Pick<UserProfile, 'role' | 'businessId'> | null,
  user: Pick<NewStaffUser, 'role' | 'businessId'>,
): string | null {
  if (caller === null || !CREATING_ROLES.includes(caller.role)) {
    return STAFF_CREATE_MESSAGES.notAdmin;
  }
  if (caller.role === 'master_admin') return null;
  // A platform administrator belongs to no store, so this refusal must come before the store
  // check, which would otherwise answer it with the wrong reason.
  if (user.role === 'master_admin') return STAFF_CREATE_MESSAGES.noMasterAdmin;
  if ((user.businessId ?? null) !== (caller.businessId ?? null)) {
    return STAFF_CREATE_MESSAGES.otherStore;
  }
  return null;
}

// ---------------------------------------------------------------------------------------------
// Desktop mode

function localUid(): string {
  const source = globalThis.crypto as Partial<Crypto> | undefined;
  if (typeof source?.randomUUID === 'function') return `local-${source.randomUUID()}`;
  return `local-${Date.now()}-${Math.random().toString(36).slice(2)}`;
}

async function businessNameOf(businessId: string | null): Promise<string | null> {
  if (!businessId) return null;
  try {
    return (await localOrganisation.getBusiness(businessId))?.name ?? null;
  } catch (error) {
    console.warn('[auth] business name unavailable for a new user:', error);
    return null;
  }
}

/**
 * Writes the local profile and queues the account creation with the initial password,
 * which the queue keeps sealed until the push. Returns the provisional uid.
 */
export async function createStaffUserLocally(user: NewStaffUser): Promise<string> {
  try {
    const uid = localUid();
    const businessName = await businessNameOf(user.businessId);
    const now = nowIso();
    await execute(
      `INSERT OR REPLACE INTO users (uid, email, displayName, role, businessId, businessName,
         branchId, status, createdAt, updatedAt)
       VALUES (?, ?, ?, ?, ?, ?, ?, 'active', ?, ?)`,
      [
        uid,
        user.email,
        user.displayName,
        user.role,
        user.businessId,
        businessName,
        user.branchId,
        now,
        now,
      ],
    );
    await enqueue('CREATE_USER', 'users', uid, {
      uid,
      email: user.email,
      password: user.password,
      displayName: user.displayName,
      role: user.role,
      businessId: user.businessId,
      branchId: user.branchId,
      businessName,
      status: 'active',
      createdAt: now,
    });
    console.info(`[offline] signUp queued locally uid=${uid} ${user.email} ${user.role}`);
    return uid;
  } catch (error) {
    throw new Error(`Could not create user locally: ${errorMessage(error)}`, { cause: error });
  }
}

// ---------------------------------------------------------------------------------------------
// Web mode

const SESSION_READ_TRIES = 3;

// The auth client's lock was taken by another request (the browser's lock API reports that as
// an AbortError) or could not be had in time.
function isLockFailure(error: unknown): boolean {
  return (
    error instanceof Error &&
    (error.name === 'AbortError' || error.name === 'NavigatorLockAcquireTimeoutError')
  );
}

function sleep(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

/** The session's token, retrying reads that lost a race for the auth client's lock. */
async function freshSessionToken(): Promise<string> {
  for (let attempt = 1; attempt <= SESSION_READ_TRIES; attempt += 1) {
    try {
      const token = (await readSession())?.access_token ?? null;
      if (token === null || token === '') throw new Error(SESSION_EXPIRED_MESSAGE);
      return token;
    } catch (error) {
      const message = errorMessage(error);
      if (!isLockFailure(error)) throw error instanceof Error ? error : new Error(message);
      console.warn(`[auth] session read lost its lock (try ${attempt}):`, message);
      if (attempt < SESSION_READ_TRIES) await sleep(200 * attempt);
    }
  }
  throw new Error(STAFF_CREATE_MESSAGES.sessionUnverified);
}

async function sendCreateUser(user: NewStaffUser, token: string): Promise<Response> {
  try {
    return await requestStaffAccount(user, token);
  } catch (error) {
    if (errorKind(error) === 'network') {
      throw new KindedError(STAFF_CREATE_MESSAGES.network, 'network', { cause: error });
    }
    throw error instanceof Error ? error : new Error(errorMessage(error));
  }
}

/** The most useful detail of a refused answer, short enough for a toast. */
export function failureDetail(
  status: number,
  statusText: string,
  contentType: string,
  bodyText: string,
): string {
  if (contentType.toLowerCase().includes('application/json')) {
    try {
      const body = JSON.parse(bodyText) as { error?: unknown; message?: unknown };
      for (const field of [body.error, body.message]) {
        if (typeof field === 'string' && field.trim() !== '') return field;
      }
    } catch {
      // Not JSON after all: fall through to the text.
    }
  }
  const text = bodyText
    .replace(/<[^>]*>/g, ' ')
    .replace(/\s+/g, ' ')
    .trim()
    .slice(0, 240);
  if (text !== '') return text;
  return `HTTP ${status} ${statusText}`.trim();
}

export async function createStaffUserOnline(user: NewStaffUser): Promise<void> {
  let token = cachedAccessToken() ?? (await freshSessionToken());
  let response = await sendCreateUser(user, token);
  if (response.status === 401) {
    const retried = await freshSessionToken();
    if (retried !== token) {
      token = retried;
      response = await sendCreateUser(user, token);
    }
  }
  if (response.ok) return;
  const detail = failureDetail(
    response.status,
    response.statusText,
    response.headers.get('content-type') ?? '',
    await response.text().catch(() => ''),
  );
  throw new Error(`Could not create user: ${detail}`);
}
