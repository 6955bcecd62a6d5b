// The pull's rules that need no store: which tables a user pulls and how they are filtered,
// which tables queued work holds back, and how a cloud row becomes local values.

import { isBusinessVisible } from '../platform/activity-scope';
import type { SqlValue } from '../store/db';
import type { SyncChangeType } from '../platform/queue/change-types';
import {
  LEDGER_TABLES,
  MASTER_PULL_TABLES,
  NOW_FILLED_COLUMNS,
  OPTIONAL_COLUMNS,
  PULL_COLUMNS,
  STORE_PULL_TABLES,
  TABLES_TOUCHED_BY_CHANGE,
  TIME_COLUMNS,
  type PullTable,
} from './pull-tables';

export type CloudRow = Record<string, unknown>;

/** Whose rows a pull reads: the signed-in user's store, and whether they run the platform. */
export interface PullScope {
  readonly businessId: string | null;
  readonly isMaster: boolean;
}

export function pullTablesFor(scope: PullScope): readonly PullTable[] {
  return scope.isMaster ? MASTER_PULL_TABLES : STORE_PULL_TABLES;
}

/** Tables touched by the given queued change types; unknown types hold nothing. */
export function pendingTablesFor(changeTypes: readonly string[]): Set<string> {
  const pending = new Set<string>();
  for (const type of changeTypes) {
    if (!Object.hasOwn(TABLES_TOUCHED_BY_CHANGE, type)) continue;
    for (const table of TABLES_TOUCHED_BY_CHANGE[type as SyncChangeType]) pending.add(table);
  }
  return pending;
}

/**
 * The equality filter confining a read to the user's store, or null for the platform
 * operator and users without a store (the cloud's access rules decide for them).
 */
export function businessFilterFor(
  table: PullTable,
  scope: PullScope,
): Readonly<Record<string, string>> | null {
  if (scope.isMaster || scope.businessId === null || scope.businessId === '') return null;
  if (table === 'system') return null;
  if (table === 'businesses') return { id: scope.businessId };
  const column = (LEDGER_TABLES as readonly string[]).includes(table)
    ? 'business_id'
    : 'businessId';
  return { [column]: scope.businessId };
}

function escapeForPattern(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

/** Whether the cloud refused the read because one of the table's optional columns is missing. */
export function isMissingOptionalColumn(table: PullTable, message: string): boolean {
  const optional = OPTIONAL_COLUMNS[table] ?? [];
  return optional.some((name) =>
    new RegExp(`column[\\s\\S]*\\b${escapeForPattern(name)}\\b[\\s\\S]*does not exist`, 'i').test(
      message,
    ),
  );
}

/** The table's read columns without the optional ones. */
export function requiredColumns(table: PullTable): readonly string[] {
  const optional = new Set(OPTIONAL_COLUMNS[table] ?? []);
  return PULL_COLUMNS[table].filter((column) => !optional.has(column));
}

/** Activity entries this user may keep: platform-level ones for the operator, the rest otherwise. */
export function visibleActivityRows(rows: readonly CloudRow[], isMaster: boolean): CloudRow[] {
  return rows.filter((row) => isBusinessVisible(row) !== isMaster);
}

function hasToDate(value: object): value is { toDate(): Date } {
  return typeof (value as { toDate?: unknown }).toDate === 'function';
}

/** A time value as ISO text; text is kept as received and null stays null. */
export function timeText(value: unknown): string | null {
  if (value === null || value === undefined) return null;
  if (typeof value === 'string') return value;
  const date =
    value instanceof Date
      ? value
      : typeof value === 'number'
        ? new Date(value)
        : typeof value === 'object' && hasToDate(value)
          ? value.toDate()
          : null;
  if (date !== null) return Number.isNaN(date.getTime()) ? null : date.toISOString();
  if (typeof value === 'boolean' || typeof value === 'bigint') return String(value);
  return JSON.stringify(value) ?? null;
}

function plainValue(value: unknown): SqlValue {
  if (value === undefined || value === null) return null;
  if (typeof value === 'string' || typeof value === 'number' || typeof value === 'boolean') {
    return value;
  }
  // Lists and objects are kept as their JSON text, as the host would bind them.
  return JSON.stringify(value) ?? null;
}

/** The values of one pulled row in the order of the table's column list. */
export function localRowValues(table: PullTable, row: CloudRow, nowIso: string): SqlValue[] {
  const nowFilled = NOW_FILLED_COLUMNS[table] ?? [];
  return PULL_COLUMNS[table].map((column) => {
    const value = row[column];
    if ((value === null || value === undefined) && nowFilled.includes(column)) return nowIso;
    if (TIME_COLUMNS.has(column)) return timeText(value);
    return plainValue(value);
  });
}

function isSet(value: unknown): boolean {
  return value !== null && value !== undefined && value !== '';
}

/** Ids of users (by uid) or stores that the cloud marks deleted. */
export function deletedIds(table: 'users' | 'businesses', rows: readonly CloudRow[]): string[] {
  const key = table === 'users' ? 'uid' : 'id';
  const ids: string[] = [];
  for (const row of rows) {
    if (!isSet(row.deletedAt) && row.status !== 'deleted') continue;
    const id = row[key];
    if (typeof id === 'string' && id !== '') ids.push(id);
  }
  return ids;
}
