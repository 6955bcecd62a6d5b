// Version check of queued updates to prices, quantities and store settings. An offline edit
// based on an older cloud version that would overwrite a value someone else changed meanwhile
// is not applied: it is set aside as a conflict record for an administrator to review.
//
// "Based on" means the version this computer last saw or wrote: the local row keeps it. A pull
// stores the cloud's; each of this computer's own changes that the cloud applied (an edit, a
// sale's stock deduction) moves it on, but only past that change itself, so an edit made
// elsewhere in between still counts as one.

import { readRow } from '../cloud/table-read';
import { updateRows, upsertRows } from '../cloud/table-write';
import { errorMessage } from '../../lib/errors';
import { execute, selectOne } from '../../store/db';
import type { ChangePayload } from './queue-payload';

export type VersionedTable = 'products' | 'stock_items' | 'businesses';

export const WATCHED_COLUMNS: Readonly<Record<VersionedTable, readonly string[]>> = {
  products: [
    'sellingPrice',
    'purchasePrice',
    'quantity',
    'unitType',
    'alternateUnit',
    'conversionRate',
    'lowStockThreshold',
    'branchId',
  ],
  stock_items: [
    'price',
    'purchasePrice',
    'quantity',
    'unit',
    'alternateUnit',
    'conversionRate',
    'lowStockThreshold',
    'branchId',
  ],
  businesses: [
    'currencyCode',
    'currencySymbol',
    'businessType',
    'receiptLogoUrl',
    'receiptPhone',
    'receiptEmail',
    'receiptAddress',
    'receiptFooterNote',
    'receiptSlogan',
    'receiptPrefix',
    'receiptTemplate',
    'taxNumber',
  ],
};

export const CONFLICT_KEY = ['businessId', 'entity_table', 'entity_id', 'conflict_type'] as const;
export const UPDATE_CONFLICT = 'update_conflict';
export const PENDING_REVIEW = 'pending_review';

type CloudRow = Record<string, unknown>;

export interface VersionedChange {
  readonly table: VersionedTable;
  readonly payload: ChangePayload;
  /** Device id of the queue row. */
  readonly deviceId: string | null;
  readonly nowIso: string;
}

export type VersionOutcome = 'apply' | 'conflict';

/** A positive version number, or null when there is none. */
function versionOf(value: unknown): number | null {
  const n = Number(value);
  return Number.isFinite(n) && n !== 0 && value !== null && value !== '' ? n : null;
}

/** The watched columns the payload carries (a null counts) whose value differs from the cloud's. */
export function changedWatchedColumns(
  table: VersionedTable,
  payload: ChangePayload,
  cloud: CloudRow,
): string[] {
  return WATCHED_COLUMNS[table].filter(
    (column) => Object.hasOwn(payload, column) && payload[column] !== cloud[column],
  );
}

/**
 * True when the edit was based on another version than the cloud row's and would change a
 * watched value the cloud row holds differently.
 */
export function isConflicting(
  table: VersionedTable,
  payload: ChangePayload,
  cloud: CloudRow,
  baseVersion: number | null = null,
) {
  const local = baseVersion ?? versionOf(payload.record_version);
  const remote = versionOf(cloud.record_version) ?? 1;
  if (local === null || local === remote) return false;
  return changedWatchedColumns(table, payload, cloud).length > 0;
}

function entityId(payload: ChangePayload): string {
  const id = payload.id;
  return typeof id === 'string' || typeof id === 'number' ? String(id) : '';
}

function textOr(value: unknown, fallback: string): string {
  return typeof value === 'string' && value !== '' ? value : fallback;
}

/** The version the local row was last brought to, or null when it has none. */
async function localBaseVersion(table: VersionedTable, id: string): Promise<number | null> {
  try {
    const row = await selectOne<{ record_version: unknown }>(
      `SELECT record_version FROM ${table} WHERE id = ?`,
      [id],
    );
    return versionOf(row?.record_version);
  } catch (error) {
    console.warn(`[sync-engine] local version of ${table}#${id} unreadable:`, errorMessage(error));
    return null;
  }
}

/**
 * Moves the local row's version from `from` to `to` after one of this computer's own changes
 * took the cloud row from the one to the other. A local row at any other version (a pull or a
 * later change moved it) is left alone.
 */
export async function advanceLocalVersion(
  table: VersionedTable,
  id: string,
  from: unknown,
  to: unknown,
): Promise<void> {
  const before = versionOf(from) ?? 1;
  const after = versionOf(to);
  if (after === null) return;
  try {
    await execute(
      `UPDATE ${table} SET record_version = ? WHERE id = ? AND coalesce(record_version, 1) = ?`,
      [after, id, before],
    );
  } catch (error) {
    console.warn(`[sync-engine] could not record ${table}#${id} v${String(after)}:`, error);
  }
}

/** Checks the change against the cloud row; records the conflict when there is one. */
async function judge(
  change: VersionedChange,
): Promise<{ outcome: VersionOutcome; cloudVersion: number | null }> {
  const id = entityId(change.payload);
  const columns = ['record_version', 'updatedAt', ...WATCHED_COLUMNS[change.table]];
  // A read failure fails the push: without the cloud row the edit cannot be judged.
  const cloud = await readRow(change.table, { columns, equal: { id } });
  if (cloud === null) return { outcome: 'apply', cloudVersion: null };
  const cloudVersion = versionOf(cloud.record_version) ?? 1;
  const base = await localBaseVersion(change.table, id);
  if (!isConflicting(change.table, change.payload, cloud, base)) {
    return { outcome: 'apply', cloudVersion };
  }
  await recordConflict(change, id, cloud);
  await flagCloudRow(change.table, id);
  return { outcome: 'conflict', cloudVersion };
}

/**
 * The version check, then `apply` when the edit holds; afterwards the local row takes the
 * version the edit gave the cloud row, if nothing else changed that row in between.
 */
export async function applyVersioned(
  change: VersionedChange,
  apply: () => Promise<void>,
): Promise<VersionOutcome> {
  const { outcome, cloudVersion } = await judge(change);
  if (outcome === 'conflict') return outcome;
  await apply();
  if (cloudVersion === null) return outcome;
  const id = entityId(change.payload);
  try {
    const after = await readRow(change.table, { columns: ['record_version'], equal: { id } });
    if (versionOf(after?.record_version) === cloudVersion + 1) {
      await advanceLocalVersion(
        change.table,
        id,
        await localBaseVersion(change.table, id),
        cloudVersion + 1,
      );
    }
  } catch (error) {
    // The edit is in the cloud; only the local bookkeeping lags, which a pull puts right.
    console.warn(
      `[sync-engine] version of ${change.table}#${id} not read back:`,
      errorMessage(error),
    );
  }
  return outcome;
}

async function recordConflict(change: VersionedChange, id: string, cloud: CloudRow) {
  const isBusiness = change.table === 'businesses';
  const payload = change.payload;
  await upsertRows(
    'sync_conflicts',
    {
      businessId: isBusiness ? id : (payload.businessId ?? null),
      branchId: isBusiness ? null : (payload.branchId ?? null),
      entity_table: change.table,
      entity_id: id,
      conflict_type: UPDATE_CONFLICT,
      local_value: payload,
      remote_value: cloud,
      local_updated_at: textOr(payload.updatedAt, change.nowIso),
      remote_updated_at: textOr(cloud.updatedAt, change.nowIso),
      created_by: textOr(change.deviceId, 'desktop'),
      status: PENDING_REVIEW,
      // A replaced record counts as new for the review list, which shows the newest first.
      created_at: change.nowIso,
    },
    { onConflict: CONFLICT_KEY },
  );
}

// The flag only helps the review screens; the conflict record is what counts.
async function flagCloudRow(table: VersionedTable, id: string): Promise<void> {
  try {
    await updateRows(table, { conflict_status: PENDING_REVIEW }, { id });
  } catch (error) {
    console.warn(`[sync-engine] could not flag ${table}#${id} for review:`, errorMessage(error));
  }
}
