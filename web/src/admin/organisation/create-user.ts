// Pushing a new user profile. A staff account created offline by an administrator carries its
// initial password (sealed in the queue); the account itself can only be made by the hosted
// web app's admin route, with an administrator's session. Other profiles are plain inserts.

import { currentAccessToken } from '../../platform/cloud/auth';
import { callHostedRoute, HOSTED_ROUTES } from '../../platform/cloud/hosted-routes';
import { readHostedAnswer } from '../../platform/cloud/response-reader';
import { createUserProfileCloud } from './users';
import { errorKind, errorMessage, KindedError } from '../../lib/errors';
import { execute } from '../../store/db';
import { decryptQueuedPassword, type SyncQueueRow } from '../../platform/queue/queue';
import type { ChangePayload } from '../../platform/queue/queue-payload';
import { RefusedChangeError } from '../../platform/queue/refused-change';

export const NO_ADMIN_SESSION = 'No admin session available to push CREATE_USER (will retry).';
export const UNREADABLE_PASSWORD =
  'The queued password of CREATE_USER is malformed and cannot be sent; create the account again.';

function text(value: unknown): string | null {
  return typeof value === 'string' && value !== '' ? value : null;
}

/** A staff account with its profile, as the hosted web app's create-user route takes it. */
export interface StaffAccount {
  readonly email: string;
  readonly password: string;
  readonly displayName: string;
  readonly role: string;
  readonly businessId: string | null;
  readonly branchId: string | null;
}

/** Asks the hosted web app to create the account; the caller reads the answer. */
export function requestStaffAccount(account: StaffAccount, accessToken: string): Promise<Response> {
  return callHostedRoute(HOSTED_ROUTES.createUser, {
    accessToken,
    body: {
      email: account.email,
      password: account.password,
      displayName: account.displayName,
      role: account.role,
      businessId: account.businessId,
      branchId: account.branchId,
    },
  });
}

function idOrNull(value: unknown): string | null {
  return typeof value === 'string' ? value : null;
}

function hasAccountFields(payload: ChangePayload): boolean {
  return (
    payload.password !== undefined &&
    payload.password !== null &&
    !!text(payload.email) &&
    !!text(payload.role)
  );
}

export async function createUser(row: SyncQueueRow, payload: ChangePayload): Promise<void> {
  const uid = text(payload.uid) ?? row.row_id;
  if (hasAccountFields(payload)) {
    await createAccount(row, payload, uid);
    return;
  }
  const fields = { ...payload };
  delete fields.uid;
  delete fields.password;
  try {
    await createUserProfileCloud(uid, fields);
  } catch (error) {
    // A first attempt whose answer was lost already made the profile (the uid is its key).
    if (errorKind(error) !== 'conflict') throw error;
  }
}

async function createAccount(row: SyncQueueRow, payload: ChangePayload, localUid: string) {
  const password = await decryptQueuedPassword(row);
  if (password === '') throw new RefusedChangeError(UNREADABLE_PASSWORD);
  const token = await currentAccessToken().catch((error: unknown) => {
    console.warn('[sync-engine] no session for CREATE_USER:', errorMessage(error));
    return null;
  });
  if (token === null || token === '') throw new KindedError(NO_ADMIN_SESSION, 'session-expired');

  const account: StaffAccount = {
    email: text(payload.email) ?? '',
    password,
    displayName: text(payload.displayName) ?? '',
    role: text(payload.role) ?? '',
    businessId: idOrNull(payload.businessId),
    branchId: idOrNull(payload.branchId),
  };
  const response = await requestStaffAccount(account, token);
  const answer = await readHostedAnswer(response, `admin/create-user returned ${response.status}`);
  const cloudUid = text(answer.uid);
  if (cloudUid !== null && cloudUid !== localUid) await remapLocalUid(localUid, cloudUid);
}

// The account exists in the cloud either way; a profile left under the old uid is replaced
// by the next pull of `users`.
async function remapLocalUid(localUid: string, cloudUid: string): Promise<void> {
  try {
    await execute('UPDATE users SET uid = ? WHERE uid = ?', [cloudUid, localUid]);
  } catch (error) {
    console.error('[sync-engine] CREATE_USER uid remap failed:', error);
  }
}
