// Writing rows of one cloud table. Updates and deletes are always narrowed by equality on at
// least one column: a missing filter would otherwise change every row the user may write.

import { cloudClient } from './client';
import { CloudError, throwOnFailure, type ClientAnswer } from './errors';
import type { FilterValue, Row } from './table-read';

export type Match = Readonly<Record<string, FilterValue>>;

interface MatchBuilder extends PromiseLike<ClientAnswer> {
  eq(column: string, value: FilterValue): MatchBuilder;
}

function matchEntries(table: string, action: string, match: Match): [string, FilterValue][] {
  const pairs = Object.entries(match);
  if (pairs.length === 0) {
    throw new CloudError(`Refusing to ${action} ${table} without a row filter.`);
  }
  for (const [column, value] of pairs) {
    if (!['string', 'number', 'boolean'].includes(typeof value)) {
      throw new CloudError(`The filter on ${table}.${column} has no value.`);
    }
  }
  return pairs;
}

function narrowed(builder: MatchBuilder, pairs: [string, FilterValue][]): MatchBuilder {
  return pairs.reduce((query, [column, value]) => query.eq(column, value), builder);
}

export async function insertRows(table: string, rows: Row | readonly Row[]): Promise<void> {
  if (Array.isArray(rows) && rows.length === 0) return;
  throwOnFailure(await cloudClient().from(table).insert(rows));
}

/** Inserts one row and returns the `id` the cloud store gave it (or kept from the row). */
export async function insertRowReturningId(table: string, row: Row): Promise<string> {
  const answer = await cloudClient().from(table).insert(row).select('id').single();
  throwOnFailure(answer);
  const id: unknown = (answer.data as { id?: unknown } | null)?.id;
  if (typeof id === 'string' || typeof id === 'number') return String(id);
  throw new CloudError(`The new ${table} row came back without an id.`);
}

export async function updateRows(table: string, changes: Row, match: Match): Promise<void> {
  const pairs = matchEntries(table, 'update', match);
  const builder = cloudClient().from(table).update(changes) as unknown as MatchBuilder;
  throwOnFailure(await narrowed(builder, pairs));
}

export interface UpsertOptions {
  /** Columns of the unique key that decides between insert and update (default: primary key). */
  readonly onConflict?: string | readonly string[];
  /** Leave existing rows as they are instead of updating them. */
  readonly ignoreDuplicates?: boolean;
}

export async function upsertRows(
  table: string,
  rows: Row | readonly Row[],
  options: UpsertOptions = {},
): Promise<void> {
  if (Array.isArray(rows) && rows.length === 0) return;
  const { onConflict, ignoreDuplicates = false } = options;
  const conflict = typeof onConflict === 'string' ? onConflict : onConflict?.join(',');
  const settings =
    conflict === undefined ? { ignoreDuplicates } : { ignoreDuplicates, onConflict: conflict };
  throwOnFailure(await cloudClient().from(table).upsert(rows, settings));
}

export async function deleteRows(table: string, match: Match): Promise<void> {
  const pairs = matchEntries(table, 'delete from', match);
  const builder = cloudClient().from(table).delete() as unknown as MatchBuilder;
  throwOnFailure(await narrowed(builder, pairs));
}
