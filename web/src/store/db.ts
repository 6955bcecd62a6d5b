// The only code that talks to the host's SQL service. The database is opened once per
// page load; that first open also creates and upgrades the schema. Every statement
// commits on its own, except those sent together through `batch`, which the host runs
// as one transaction.

import {
  asError,
  bridgeErrorCode,
  bridgeErrorDetails,
  isDesktopMode,
  invoke,
} from '../host/bridge';
import { errorMessage } from '../lib/errors';
import { logStatementFailure, storeLog, tagged } from './log';
import {
  COLUMN_MIGRATIONS,
  INDEX_STATEMENTS,
  TABLE_STATEMENTS,
  migrationStatement,
} from './schema';

export const LOCAL_DATABASE = 'sqlite:korvani-local.db';

export type SqlValue = string | number | boolean | null | undefined;
export type Row = Record<string, unknown>;

export interface LocalDatabase {
  /** Connection string under which the host addresses the open database. */
  readonly connection: string;
}

const SETTINGS = ['PRAGMA journal_mode = WAL', 'PRAGMA foreign_keys = ON'];

// The pending or completed open, shared by every caller; cleared when an open fails.
let opening: Promise<LocalDatabase> | null = null;

export function getDb(): Promise<LocalDatabase> {
  if (opening === null) {
    const attempt = openDatabase();
    opening = attempt;
    attempt.catch(() => {
      if (opening === attempt) opening = null;
    });
  }
  return opening;
}

export async function execute(sql: string, values: readonly SqlValue[] = []): Promise<void> {
  const db = await getDb();
  const bound = normaliseValues(values);
  try {
    await invoke('plugin:sql|execute', { db: db.connection, query: sql, values: bound });
  } catch (error) {
    logStatementFailure('execute failed', sql, { values: bound, error });
    throw asError(error);
  }
}

export async function selectAll<T extends Row = Row>(
  sql: string,
  values: readonly SqlValue[] = [],
): Promise<T[]> {
  const db = await getDb();
  const bound = normaliseValues(values);
  try {
    const rows = await invoke<T[] | null | undefined>('plugin:sql|select', {
      db: db.connection,
      query: sql,
      values: bound,
    });
    return Array.isArray(rows) ? rows : [];
  } catch (error) {
    logStatementFailure('select failed', sql, { values: bound, error });
    throw asError(error);
  }
}

export async function selectOne<T extends Row = Row>(
  sql: string,
  values: readonly SqlValue[] = [],
): Promise<T | null> {
  const rows = await selectAll<T>(sql, values);
  return rows[0] ?? null;
}

/**
 * Runs `work` once the database is open. Statements inside still commit one by one;
 * callers that write several rows undo earlier steps themselves when a later one fails.
 */
export async function transaction(work: () => Promise<unknown>): Promise<void> {
  await getDb();
  await work();
}

export interface BatchStatement {
  readonly sql: string;
  readonly values?: readonly SqlValue[];
  /** When this statement fails, only it is undone and the batch goes on. */
  readonly skipOnError?: boolean;
  /** When this statement changes no row, the whole batch is undone and fails. */
  readonly requireChange?: boolean;
}

/** A plain INSERT of every field of `row`, its columns quoted as named. */
export function insertStatement(
  table: string,
  row: Readonly<Record<string, unknown>>,
): BatchStatement {
  const columns = Object.keys(row);
  return {
    sql: `INSERT INTO ${table} (${columns.map((column) => `"${column}"`).join(', ')})
     VALUES (${columns.map(() => '?').join(', ')})`,
    values: columns.map((column) => row[column] as SqlValue),
  };
}

/** Whether a batch failed because a `requireChange` statement changed no row. */
export function isNoRowChanged(error: unknown): boolean {
  return bridgeErrorCode(error) === 'no_row_changed';
}

/** The host's code of a failed statement and, in a batch, the statement's 1-based position. */
export function statementFailure(error: unknown): {
  readonly code: string | undefined;
  readonly statement: number | undefined;
} {
  const { code, statement } = bridgeErrorDetails(error);
  return { code, statement };
}

export interface BatchOutcome {
  readonly rowsAffected: number;
  /** Why a statement marked `skipOnError` was skipped. */
  readonly error?: string;
}

/**
 * Runs the statements in order as one transaction: other readers see either none or all
 * of their effect, and any failure (other than of a `skipOnError` statement) undoes them
 * all. Answers one outcome per statement.
 */
export async function batch(statements: readonly BatchStatement[]): Promise<BatchOutcome[]> {
  const db = await getDb();
  const sent = statements.map((statement) => ({
    query: statement.sql,
    values: normaliseValues(statement.values ?? []),
    ...(statement.skipOnError === true ? { skipOnError: true } : {}),
    ...(statement.requireChange === true ? { requireChange: true } : {}),
  }));
  try {
    const outcomes = await invoke<unknown>('plugin:sql|batch', {
      db: db.connection,
      statements: sent,
    });
    return readBatchOutcomes(outcomes, statements.length);
  } catch (error) {
    const failure = asError(error);
    // A guard that matched nothing is an answer for the caller, not a store failure.
    if (!isNoRowChanged(failure)) {
      logStatementFailure('batch failed', statements[0]?.sql ?? '', {
        values: [`${statements.length} statements`],
        error,
      });
    }
    throw failure;
  }
}

function readBatchOutcomes(answer: unknown, expected: number): BatchOutcome[] {
  if (!Array.isArray(answer) || answer.length !== expected) {
    throw new Error(`The local database answered a batch of ${expected} statements unexpectedly.`);
  }
  return answer.map((entry: unknown) => {
    const fields = (typeof entry === 'object' && entry !== null ? entry : {}) as Record<
      string,
      unknown
    >;
    const rowsAffected = Number(fields.rowsAffected ?? 0);
    const outcome = { rowsAffected: Number.isFinite(rowsAffected) ? rowsAffected : 0 };
    return typeof fields.error === 'string' ? { ...outcome, error: fields.error } : outcome;
  });
}

/** Missing entries (undefined or holes) bind as NULL; everything else as given. */
export function normaliseValues(values: readonly SqlValue[]): (string | number | boolean | null)[] {
  return Array.from(values, (value) => (value === undefined ? null : value));
}

async function openDatabase(): Promise<LocalDatabase> {
  if (!isDesktopMode()) {
    const message = 'SQLite plugin is unavailable in this environment.';
    storeLog.error(tagged('the host SQL bridge is not available'));
    throw new Error(message);
  }

  let db: LocalDatabase;
  try {
    const connection = await invoke<unknown>('plugin:sql|load', { db: LOCAL_DATABASE });
    db = { connection: typeof connection === 'string' ? connection : LOCAL_DATABASE };
  } catch (error) {
    storeLog.error(tagged('Database.load failed'), error);
    throw new Error(`Could not open local database: ${errorMessage(error)}`, { cause: error });
  }

  try {
    await initialiseSchema(db);
  } catch (error) {
    storeLog.error(tagged('schema initialisation failed'), error);
    throw error;
  }

  storeLog.info(tagged('local database ready'));
  return db;
}

async function initialiseSchema(db: LocalDatabase): Promise<void> {
  for (const setting of SETTINGS) await run(db, setting);
  for (const statement of TABLE_STATEMENTS) await runSchemaStatement(db, statement);
  for (const migration of COLUMN_MIGRATIONS) {
    try {
      await run(db, migrationStatement(migration));
    } catch (error) {
      // The column is there already on every start after the first.
      if (bridgeErrorCode(error) !== 'duplicate_column') {
        storeLog.warn(
          tagged(
            `migration skipped: ${migration.table}.${migration.column} — ${errorMessage(error)}`,
          ),
        );
      }
    }
  }
  for (const statement of INDEX_STATEMENTS) await runSchemaStatement(db, statement);
}

async function runSchemaStatement(db: LocalDatabase, sql: string): Promise<void> {
  try {
    await run(db, sql);
  } catch (error) {
    logStatementFailure('schema statement failed', sql, { error });
    throw error;
  }
}

// Schema statements fail with an Error carrying the host's text, like every other statement.
async function run(db: LocalDatabase, sql: string): Promise<void> {
  try {
    await invoke('plugin:sql|execute', { db: db.connection, query: sql, values: [] });
  } catch (error) {
    throw asError(error);
  }
}
