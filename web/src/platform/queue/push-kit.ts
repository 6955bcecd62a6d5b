// The pieces push handlers are built from: reading payload fields, restricting a payload to a
// table's cloud columns, and the handler shapes several domains share (an upsert, a versioned
// update, a soft delete, a call of one idempotent server function).

import { errorKind } from '../../lib/errors';
import { deleteRows, updateRows, upsertRows } from '../cloud/table-write';
import { callFunction } from '../cloud/rpc';
import { CLOUD_COLUMNS, restrictToColumns, type CloudTable } from './cloud-columns';
import { applyVersioned, type VersionedTable } from './conflicts';
import type { PushHandler, QueuedChange } from './push-registry';
import type { ChangePayload } from './queue-payload';
import { RefusedChangeError } from './refused-change';

export function text(value: unknown): string | null {
  if (typeof value === 'string' && value !== '') return value;
  if (typeof value === 'number' && Number.isFinite(value)) return String(value);
  return null;
}

/** The field's text; a change without it can never be replayed and is refused for good. */
export function required(payload: ChangePayload, field: string, type: string): string {
  const value = text(payload[field]);
  if (value === null) throw new RefusedChangeError(`Malformed ${type} change: it has no ${field}.`);
  return value;
}

export function orNull(value: unknown): unknown {
  return value === undefined ? null : value;
}

export function without(payload: ChangePayload, ...fields: string[]): ChangePayload {
  const rest = { ...payload };
  for (const field of fields) delete rest[field];
  return rest;
}

export function upsertInto(
  table: CloudTable,
  columns: readonly string[] = CLOUD_COLUMNS[table],
): PushHandler {
  return ({ payload }) => upsertRows(table, restrictToColumns(payload, columns));
}

export function versioned(table: VersionedTable, change: QueuedChange) {
  return {
    table,
    payload: change.payload,
    deviceId: change.row.device_id,
    nowIso: change.nowIso,
  };
}

export function versionedUpdate(table: 'products' | 'stock_items'): PushHandler {
  return async (change) => {
    const id = required(change.payload, 'id', `${table} update`);
    const changes = without(restrictToColumns(change.payload, CLOUD_COLUMNS[table]), 'id');
    await applyVersioned(versioned(table, change), () =>
      updateRows(
        table,
        { ...changes, conflict_status: 'clean', last_modified_source: 'desktop_sync' },
        { id },
      ),
    );
  };
}

/** Marks the row deleted; a cloud table without `deletedAt` loses the row when allowed. */
export function softDelete(
  table: 'products' | 'stock_items',
  hardDeleteFallback: boolean,
): PushHandler {
  return async ({ payload }) => {
    const id = required(payload, 'id', `${table} delete`);
    const deletedAt = orNull(payload.deletedAt);
    try {
      await updateRows(table, { deletedAt, updatedAt: deletedAt }, { id });
    } catch (error) {
      if (!hardDeleteFallback || errorKind(error) !== 'missing-column') throw error;
      await deleteRows(table, { id });
    }
  };
}

type ArgumentSource = string | ((payload: ChangePayload) => unknown);

/** A handler calling `name` with each parameter taken from a payload field (null if none). */
export function ledgerCall(
  name: string,
  parameters: Readonly<Record<string, ArgumentSource>>,
): PushHandler {
  return async ({ payload }) => {
    const args: Record<string, unknown> = {};
    for (const [parameter, source] of Object.entries(parameters)) {
      args[parameter] = orNull(typeof source === 'string' ? payload[source] : source(payload));
    }
    await callFunction(name, args);
  };
}

export const firstOf =
  (...fields: string[]) =>
  (payload: ChangePayload): unknown =>
    fields.map((field) => payload[field]).find((value) => value !== undefined && value !== null);

export const PLACE = { p_business_id: 'businessId', p_branch_id: 'branchId' } as const;
export const KEY = { p_idempotency_key: 'idempotencyKey' } as const;
