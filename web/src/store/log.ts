// Log output of the local store. Lines go to the console when there is one; tests
// install their own sink to read them.

export interface StoreLogger {
  info(...parts: unknown[]): void;
  warn(...parts: unknown[]): void;
  error(...parts: unknown[]): void;
}

const TAG = '[sqlite-client]';
const MAX_SQL_IN_LOG = 240;

let installed: StoreLogger | undefined;

/** Replaces the console as the store's log sink; `undefined` goes back to the console. */
export function setStoreLogger(logger: StoreLogger | undefined): void {
  installed = logger;
}

function sink(): StoreLogger | undefined {
  // Some embedders run scripts without a console; then nothing is logged.
  const consoleSink: StoreLogger | undefined = globalThis.console;
  return installed ?? consoleSink;
}

export const storeLog: StoreLogger = {
  info: (...parts) => sink()?.info(...parts),
  warn: (...parts) => sink()?.warn(...parts),
  error: (...parts) => sink()?.error(...parts),
};

export function tagged(text: string): string {
  return `${TAG} ${text}`;
}

/** One line naming the failed statement, short enough to read in a console. */
export function statementFailureLine(label: string, sql: string): string {
  const compact = sql.replace(/\s+/g, ' ').trim().slice(0, MAX_SQL_IN_LOG);
  return `${TAG} ${label}: ${compact}`;
}

export function logStatementFailure(
  label: string,
  sql: string,
  details: { values?: readonly unknown[]; error: unknown },
): void {
  storeLog.error(statementFailureLine(label, sql), details);
}
