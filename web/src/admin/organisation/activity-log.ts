// The activity log: one entry per thing a user did, shown in the activity feed, reports and the
// audit log. Writing an entry never fails the caller; entries meant for the platform operator
// are never returned to a store's own users.

import { errorKind, errorMessage } from '../../lib/errors';
import { readRow, readTable } from '../../platform/cloud/table-read';
import { insertRows } from '../../platform/cloud/table-write';
import { getDeviceId } from '../../platform/device-id';
import { selectAll } from '../../store/db';
import { commitWithChange } from '../../platform/queue/queue';
import { localOperation } from '../../platform/operation/local-operation';
import { newRecordId, nowIso, pageWindow, type Row } from '../../platform/operation/records';
import { toActivityEntry, type ActivityEntry } from './records';
import {
  classifyActivity,
  isBusinessVisible,
  type ActivityClassification,
} from '../../platform/activity-scope';

export const DEFAULT_ACTIVITY_LIMIT = 40;

type Quantity = number | null | undefined;

export interface LogActivityOptions {
  idempotencyKey?: string | null;
  description?: string | null;
  actionType?: string | null;
  userRole?: string | null;
  branchId?: string | null;
  source?: string | null;
  internalQuantityBefore?: Quantity;
  internalQuantityAfter?: Quantity;
  displayQuantityBefore?: Quantity;
  displayUnitBefore?: string | null;
  displayQuantityAfter?: Quantity;
  displayUnitAfter?: string | null;
}

const QUANTITY_FIELDS = [
  'internalQuantityBefore',
  'internalQuantityAfter',
  'displayQuantityBefore',
  'displayUnitBefore',
  'displayQuantityAfter',
  'displayUnitAfter',
] as const;

interface ActivityBasics {
  description: string;
  actionType: string;
  classification: ActivityClassification;
}

function basics(action: string, itemName: string, options: LogActivityOptions): ActivityBasics {
  const actionType = options.actionType || action;
  return {
    description: options.description || itemName,
    actionType,
    classification: classifyActivity(options.userRole, actionType),
  };
}

function quantities(options: LogActivityOptions): Row {
  return Object.fromEntries(QUANTITY_FIELDS.map((field) => [field, options[field] ?? null]));
}

// ---------------------------------------------------------------------------------------------
// Local variants

export async function logActivityLocal(
  businessId: string,
  action: string,
  itemName: string,
  performedBy: string,
  performedByUid: string,
  options: LogActivityOptions = {},
): Promise<void> {
  try {
    const id = newRecordId();
    const now = nowIso();
    const key = options.idempotencyKey || id;
    const { description, actionType, classification } = basics(action, itemName, options);
    const entry: Row = {
      id,
      businessId,
      action,
      itemName,
      performedBy,
      performedByUid,
      timestamp: now,
      userRole: options.userRole ?? null,
      ...classification,
      actionType,
      description,
      branchId: options.branchId ?? null,
      source: options.source || 'desktop',
      idempotencyKey: key,
      ...quantities(options),
      client_transaction_id: key,
      device_id: getDeviceId(),
      client_created_at: now,
      server_received_at: null,
      updatedAt: now,
    };
    // The stored actor role is the one given, as is the user role; the payload carries the
    // classified one.
    const stored: Row = {
      ...entry,
      actorRole: options.userRole ?? null,
      isMasterAdminAction: classification.isMasterAdminAction ? 1 : 0,
      platformAdminOnly: classification.platformAdminOnly ? 1 : 0,
    };
    const columns = Object.keys(stored);
    // The entry and its change commit together: an entry can never stay on this device unsent.
    const insert = {
      sql: `INSERT INTO activity_logs (${columns.map((column) => `"${column}"`).join(', ')})
       VALUES (${columns.map(() => '?').join(', ')})`,
      values: columns.map((column) => stored[column] as string | number | null),
    };
    await commitWithChange([insert], 'LOG_ACTIVITY', 'activity_logs', id, entry);
  } catch (error) {
    console.warn('[desktop-db.logActivity] failed:', error);
  }
}

const LOCAL_VISIBLE = `businessId = ?
  AND COALESCE(scope, 'business') = 'business'
  AND COALESCE(visibilityScope, 'business') = 'business'
  AND COALESCE(isMasterAdminAction, 0) = 0
  AND COALESCE(platformAdminOnly, 0) = 0
  AND LOWER(COALESCE(userRole, actorRole, '')) != 'master_admin'`;

export function getActivityLogsLocal(
  businessId: string,
  limit?: number,
  offset?: number,
): Promise<ActivityEntry[]> {
  return localOperation('getActivityLogs', async () => {
    const page = pageWindow(limit, offset, DEFAULT_ACTIVITY_LIMIT);
    const rows = await selectAll(
      `SELECT * FROM activity_logs WHERE ${LOCAL_VISIBLE} ORDER BY timestamp DESC LIMIT ? OFFSET ?`,
      [businessId, page.limit, page.offset],
    );
    return rows.filter(isBusinessVisible).map(toActivityEntry);
  });
}

// ---------------------------------------------------------------------------------------------
// Cloud variants

// Older cloud projects may lack the newer columns (the role and classification of an entry,
// its source, idempotency key, branch and quantities); an insert or a read that names one of
// them is retried with fewer columns. Only those newer columns can be missing, so a missing
// column is one of them.

/** The columns every cloud activity log has had, from its first version on. */
export const OLDEST_ACTIVITY_COLUMNS = [
  'id',
  'businessId',
  'action',
  'itemName',
  'performedBy',
  'performedByUid',
  'timestamp',
] as const;

const BASIC_READ_COLUMNS = [
  ...OLDEST_ACTIVITY_COLUMNS,
  'userRole',
  'actionType',
  'description',
  'updatedAt',
];

function lacksNewerColumns(error: unknown): boolean {
  return errorKind(error) === 'missing-column';
}

async function alreadyLogged(idempotencyKey: string): Promise<boolean> {
  const found = await readRow('activity_logs', {
    columns: ['id'],
    equal: { idempotencyKey },
    limit: 1,
  });
  return found !== null;
}

export async function logActivityCloud(
  businessId: string,
  action: string,
  itemName: string,
  performedBy: string,
  performedByUid: string,
  options: LogActivityOptions = {},
): Promise<void> {
  const { description, actionType, classification } = basics(action, itemName, options);
  const timestamp = nowIso();
  const minimal: Row = { businessId, action, itemName, performedBy, performedByUid, timestamp };
  const simple: Row = {
    ...minimal,
    userRole: options.userRole ?? null,
    actionType,
    description,
    source: options.source || 'web',
    idempotencyKey: options.idempotencyKey || null,
    branchId: options.branchId ?? null,
  };
  const full: Row = {
    ...simple,
    ...quantities(options),
    ...classification,
  };
  if (!options.branchId) delete full.branchId;

  try {
    if (options.idempotencyKey && (await alreadyLogged(options.idempotencyKey))) return;
    await insertRows('activity_logs', full);
  } catch (error) {
    if (!lacksNewerColumns(error)) {
      console.warn('[data] activity entry not stored:', errorMessage(error));
      return;
    }
    await insertSimpler(simple, minimal);
  }
}

async function insertSimpler(simple: Row, minimal: Row): Promise<void> {
  try {
    await insertRows('activity_logs', simple);
  } catch {
    try {
      await insertRows('activity_logs', minimal);
    } catch (error) {
      console.warn('[data] activity entry not stored:', errorMessage(error));
    }
  }
}

export async function getActivityLogsCloud(
  businessId: string,
  limit?: number,
  offset?: number,
): Promise<ActivityEntry[]> {
  const page = pageWindow(limit, offset, DEFAULT_ACTIVITY_LIMIT);
  const window = {
    order: { column: 'timestamp', ascending: false },
    offset: page.offset,
    limit: page.limit,
  } as const;
  let rows: Row[];
  try {
    ({ rows } = await readTable('activity_logs', {
      equal: { businessId, scope: 'business', isMasterAdminAction: false },
      ...window,
    }));
  } catch (error) {
    if (!lacksNewerColumns(error) && errorKind(error) !== 'missing-table') {
      throw error;
    }
    ({ rows } = await readTable('activity_logs', {
      columns: BASIC_READ_COLUMNS,
      equal: { businessId },
      ...window,
    }));
  }
  return rows.slice(0, page.limit).filter(isBusinessVisible).map(toActivityEntry);
}
