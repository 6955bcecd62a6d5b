// How the organisation's queued changes (stores, staff profiles and accounts, the activity
// log, the set-up flag) reach the cloud.

import { upsertRows } from '../../platform/cloud/table-write';
import { errorKind } from '../../lib/errors';
import { CLOUD_COLUMNS, restrictToColumns } from '../../platform/queue/cloud-columns';
import { applyVersioned } from '../../platform/queue/conflicts';
import { required, text, versioned, without } from '../../platform/queue/push-kit';
import type { PushHandler, PushHandlers } from '../../platform/queue/push-registry';
import { OLDEST_ACTIVITY_COLUMNS } from './activity-log';
import { createBusinessCloud, updateBusinessCloud } from './businesses';
import { createUser } from './create-user';
import { markSystemInitializedCloud } from './system-flag';
import { deleteUserProfileCloud, updateUserProfileCloud } from './users';

const createBusiness: PushHandler = async ({ payload }) => {
  const field = (name: string) => text(payload[name]);
  await createBusinessCloud({
    name: field('name') ?? '',
    email: field('email'),
    phone: field('phone'),
    address: field('address'),
    currencyCode: field('currencyCode') ?? 'UGX',
    currencySymbol: field('currencySymbol') ?? 'USh',
    businessType: field('businessType') ?? 'general_trade',
    receiptLogoUrl: field('receiptLogoUrl'),
    receiptPhone: field('receiptPhone'),
    receiptEmail: field('receiptEmail'),
    receiptAddress: field('receiptAddress'),
    receiptFooterNote: field('receiptFooterNote') ?? 'Thank you for shopping with us.',
    receiptSlogan: field('receiptSlogan'),
    receiptPrefix: field('receiptPrefix') ?? 'RCPT',
    receiptTemplate: field('receiptTemplate') ?? 'simple_pos',
    taxNumber: field('taxNumber'),
  });
};

const updateBusiness: PushHandler = async (change) => {
  const id = required(change.payload, 'id', 'UPDATE_BUSINESS');
  // The store fields the cloud update knows, and the edit's own bookkeeping: a store flagged for
  // review is clean again once an edit based on its current version went through.
  await applyVersioned(versioned('businesses', change), () =>
    updateBusinessCloud(id, without(change.payload, 'id'), {
      conflict_status: 'clean',
      last_modified_source: 'desktop_sync',
    }),
  );
};

const updateUser: PushHandler = async ({ payload }) => {
  const uid = required(payload, 'uid', 'UPDATE_USER');
  await updateUserProfileCloud(uid, without(payload, 'uid'));
};

const deleteUser: PushHandler = async ({ payload }) => {
  await deleteUserProfileCloud(required(payload, 'uid', 'DELETE_USER'));
};

// The cloud stamps its own update time on activity entries.
const PUSHED_ACTIVITY_COLUMNS = CLOUD_COLUMNS.activity_logs.filter((c) => c !== 'updatedAt');

// An entry is written once and never changed, so a second push of it (its first answer was
// lost) leaves the stored one alone; that needs only the right to insert entries.
async function insertActivity(columns: readonly string[], payload: Record<string, unknown>) {
  await upsertRows('activity_logs', restrictToColumns(payload, columns), {
    onConflict: 'id',
    ignoreDuplicates: true,
  });
}

const logActivity: PushHandler = async ({ payload }) => {
  try {
    await insertActivity(PUSHED_ACTIVITY_COLUMNS, payload);
  } catch (error) {
    // An older cloud lacks some of the newer columns: the entry is stored in its oldest form.
    if (errorKind(error) !== 'missing-column') throw error;
    console.warn('[sync-engine] activity entry stored in its oldest form:', error);
    await insertActivity(OLDEST_ACTIVITY_COLUMNS, payload);
  }
};

const markSystemInitialized: PushHandler = async ({ payload }) => {
  await markSystemInitializedCloud(text(payload.by) ?? '');
};

export const ORGANISATION_PUSH_HANDLERS: PushHandlers = {
  CREATE_BUSINESS: createBusiness,
  UPDATE_BUSINESS: updateBusiness,
  CREATE_USER: ({ row, payload }) => createUser(row, payload),
  UPDATE_USER: updateUser,
  DELETE_USER: deleteUser,
  LOG_ACTIVITY: logActivity,
  MARK_SYSTEM_INITIALIZED: markSystemInitialized,
};
