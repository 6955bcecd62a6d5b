// Reading rows of one cloud table: columns, equality and range filters, free-text search,
// order, a window of rows and an optional exact count.

import { cloudClient } from './client';
import { CloudError, throwOnFailure, type ClientAnswer } from './errors';
import { searchFilter } from './search';

export type FilterValue = string | number | boolean;
export type Row = Record<string, unknown>;

export interface TableOrder {
  readonly column: string;
  readonly ascending?: boolean;
}

export interface TableReadOptions {
  /** Column names, or "*" (the default) for all. */
  readonly columns?: readonly string[] | '*';
  readonly equal?: Readonly<Record<string, FilterValue>>;
  readonly notEqual?: Readonly<Record<string, FilterValue>>;
  /** Columns that must be null. */
  readonly isNull?: readonly string[];
  readonly atLeast?: Readonly<Record<string, FilterValue>>;
  readonly atMost?: Readonly<Record<string, FilterValue>>;
  /** Rows where any of the columns contains the text, ignoring case. */
  readonly search?: { readonly columns: readonly string[]; readonly text: string };
  /** One sort key, or several: each later key orders the rows the earlier ones tie on. */
  readonly order?: TableOrder | readonly TableOrder[];
  /** First row to return, counted from 0 (default 0); needs a limit when above 0. */
  readonly offset?: number;
  /** How many rows at most; without it the server's own limit applies. */
  readonly limit?: number;
  /** Also count every row that matches the filters, ignoring offset and limit. */
  readonly exactCount?: boolean;
}

export interface TableReadResult<T> {
  readonly rows: T[];
  /** Number of matching rows when an exact count was asked for, else null. */
  readonly count: number | null;
}

// The builder type of supabase-js is generic over a schema we do not describe; the few
// methods used here are typed structurally instead.
interface FilterBuilder {
  eq(column: string, value: FilterValue): FilterBuilder;
  neq(column: string, value: FilterValue): FilterBuilder;
  is(column: string, value: null): FilterBuilder;
  gte(column: string, value: FilterValue): FilterBuilder;
  lte(column: string, value: FilterValue): FilterBuilder;
  or(filters: string): FilterBuilder;
  order(column: string, options: { ascending: boolean }): FilterBuilder;
  range(from: number, to: number): FilterBuilder;
  limit(count: number): FilterBuilder;
  maybeSingle(): PromiseLike<ClientAnswer>;
  then: PromiseLike<ClientAnswer>['then'];
}

function selectList(columns: TableReadOptions['columns']): string {
  if (columns === undefined || columns === '*') return '*';
  if (columns.length === 0) throw new CloudError('A table read needs at least one column.');
  return columns.join(',');
}

/** Rejects values that would reach the server as the text "undefined" or "null". */
function checkedValue(table: string, column: string, value: unknown): FilterValue {
  if (typeof value === 'string' || typeof value === 'number' || typeof value === 'boolean') {
    return value;
  }
  throw new CloudError(`The filter on ${table}.${column} has no value.`);
}

function entries(
  table: string,
  filters: Readonly<Record<string, FilterValue>> | undefined,
): [string, FilterValue][] {
  return Object.entries(filters ?? {}).map(([column, value]) => [
    column,
    checkedValue(table, column, value),
  ]);
}

function checkedWindow(offset: number | undefined, limit: number | undefined): void {
  const valid = (n: number | undefined) => n === undefined || (Number.isInteger(n) && n >= 0);
  if (!valid(offset) || !valid(limit)) {
    throw new CloudError(
      `Rows are read with a whole, non-negative offset and limit (got ${offset}, ${limit}).`,
    );
  }
  if (offset !== undefined && offset > 0 && limit === undefined) {
    throw new CloudError('Rows read from an offset need a limit.');
  }
}

function orderKeys(order: TableReadOptions['order']): readonly TableOrder[] {
  if (order === undefined) return [];
  return 'column' in order ? [order] : order;
}

// Everything is checked before the client is touched, so a malformed read fails the same way
// whether or not the cloud is configured.
function buildQuery(table: string, options: TableReadOptions): FilterBuilder {
  checkedWindow(options.offset, options.limit);
  const columns = selectList(options.columns);
  const equal = entries(table, options.equal);
  const notEqual = entries(table, options.notEqual);
  const atLeast = entries(table, options.atLeast);
  const atMost = entries(table, options.atMost);
  const search = options.search ? searchFilter(options.search.columns, options.search.text) : null;

  const count = options.exactCount === true ? { count: 'exact' as const } : {};
  let query = cloudClient().from(table).select(columns, count) as unknown as FilterBuilder;
  for (const [column, value] of equal) query = query.eq(column, value);
  for (const [column, value] of notEqual) query = query.neq(column, value);
  for (const column of options.isNull ?? []) query = query.is(column, null);
  for (const [column, value] of atLeast) query = query.gte(column, value);
  for (const [column, value] of atMost) query = query.lte(column, value);
  if (search !== null) query = query.or(search);
  for (const key of orderKeys(options.order)) {
    query = query.order(key.column, { ascending: key.ascending ?? true });
  }
  if (options.limit !== undefined) {
    const offset = options.offset ?? 0;
    // An empty window still has to reach the server for the count; a range cannot be empty.
    query = options.limit === 0 ? query.limit(0) : query.range(offset, offset + options.limit - 1);
  }
  return query;
}

export async function readTable<T extends Row = Row>(
  table: string,
  options: TableReadOptions = {},
): Promise<TableReadResult<T>> {
  const answer = await buildQuery(table, options);
  throwOnFailure(answer);
  const rows = Array.isArray(answer.data) ? (answer.data as T[]) : [];
  return { rows, count: options.exactCount === true ? (answer.count ?? 0) : null };
}

/** The one row matching the filters, or null; more than one match is an error. */
export async function readRow<T extends Row = Row>(
  table: string,
  options: Omit<TableReadOptions, 'exactCount'> = {},
): Promise<T | null> {
  const answer = await buildQuery(table, options).maybeSingle();
  throwOnFailure(answer);
  return (answer.data ?? null) as T | null;
}
