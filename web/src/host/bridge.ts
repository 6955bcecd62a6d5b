// Typed access to the bridge object that the desktop host (or the development shim)
// places on the global scope. Its presence is what makes the front end run in
// desktop mode, so it is looked up afresh on every call.

import { errorMessage, KindedError, type ErrorKind } from '../lib/errors';

export interface KorvaniChannel {
  readonly id: number;
  toJSON(): { __korvaniChannel: number };
}

export interface KorvaniBridge {
  /**
   * Resolves with the command's JSON result; rejects with an Error carrying the host's message,
   * its machine `code` and any further fields of the answer (`sqliteCode`, `statement`).
   */
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  /** Messages reach `onMessage` in index order; `onEnd` runs once after the last one. */
  channel(onMessage: (message: unknown) => void, onEnd?: () => void): KorvaniChannel;
}

declare global {
  var __KORVANI_BRIDGE__: KorvaniBridge | undefined;
}

/**
 * Machine codes of the host's refusals (docs/bridge.md lists them); callers decide by these,
 * never by the message. Codes of newer hosts pass through as they are.
 */
export type BridgeErrorCode =
  | 'not_allowed'
  | 'unknown_command'
  | 'invalid_request'
  | 'command_failed'
  | 'internal_error'
  | 'sqlite_error'
  | 'invalid_json'
  | 'duplicate_column'
  | 'no_row_changed'
  | 'bridge_unavailable'
  | 'not_sent'
  | 'transport_failed'
  | (string & {});

export interface BridgeErrorDetails {
  readonly code?: BridgeErrorCode;
  /** SQLite's result code name of a statement failure, e.g. "SQLITE_CONSTRAINT_UNIQUE". */
  readonly sqliteCode?: string;
  /** The 1-based position of the batch statement that failed. */
  readonly statement?: number;
}

/**
 * A command the host refused, with the host's message and code. A statement SQLite refused for
 * a unique or primary key is a `conflict`, for a foreign key a `foreign-key`; other local
 * refusals are of kind `other`, and the bridge client knows the kinds of its own failures.
 */
export class BridgeError extends KindedError {
  readonly code: BridgeErrorCode;
  readonly sqliteCode: string | undefined;
  readonly statement: number | undefined;

  constructor(
    message: string,
    details: BridgeErrorDetails = {},
    kind: ErrorKind = kindOfSqliteCode(details.sqliteCode),
    options?: ErrorOptions,
  ) {
    super(message, kind, options);
    this.name = 'BridgeError';
    this.code = details.code ?? 'command_failed';
    this.sqliteCode = details.sqliteCode;
    this.statement = details.statement;
  }
}

export class BridgeUnavailableError extends BridgeError {
  constructor() {
    super('The desktop bridge is not available in this environment.', {
      code: 'bridge_unavailable',
    });
    this.name = 'BridgeUnavailableError';
  }
}

export function getBridge(): KorvaniBridge | null {
  const candidate: unknown = globalThis.__KORVANI_BRIDGE__;
  if (typeof candidate !== 'object' || candidate === null) return null;
  const bridge = candidate as Partial<KorvaniBridge>;
  return typeof bridge.invoke === 'function' ? (candidate as KorvaniBridge) : null;
}

/**
 * The one test of the mode: desktop exactly when the host bridge is in the page, web
 * otherwise. Everything that behaves differently in the two modes asks this.
 */
export function isDesktopMode(): boolean {
  return getBridge() !== null;
}

/**
 * Sends one command. A failure is passed on as the bridge gave it; callers that promise a
 * BridgeError convert it with `asError`.
 */
export async function invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const bridge = getBridge();
  if (bridge === null) throw new BridgeUnavailableError();
  return (await bridge.invoke(cmd, args)) as T;
}

export function createChannel(
  onMessage: (message: unknown) => void,
  onEnd?: () => void,
): KorvaniChannel {
  const bridge = getBridge();
  if (bridge === null) throw new BridgeUnavailableError();
  return bridge.channel(onMessage, onEnd);
}

/**
 * Turns a bridge rejection into a BridgeError with the same message, code and details. Errors
 * without a code (not the bridge's) pass unchanged.
 */
export function asError(reason: unknown): Error {
  if (reason instanceof BridgeError) return reason;
  const details = bridgeErrorDetails(reason);
  if (reason instanceof Error && details.code === undefined) return reason;
  return new BridgeError(errorMessage(reason), details, undefined, { cause: reason });
}

// SQLite's extended result codes of a refused statement, by kind; the rest are `other`.
const KIND_BY_SQLITE_CODE: Readonly<Record<string, ErrorKind>> = {
  SQLITE_CONSTRAINT_UNIQUE: 'conflict',
  SQLITE_CONSTRAINT_PRIMARYKEY: 'conflict',
  SQLITE_CONSTRAINT_FOREIGNKEY: 'foreign-key',
};

/** The kind of a statement failure from SQLite's result code name; `other` without one. */
export function kindOfSqliteCode(sqliteCode: string | undefined): ErrorKind {
  if (sqliteCode === undefined || !Object.hasOwn(KIND_BY_SQLITE_CODE, sqliteCode)) return 'other';
  return KIND_BY_SQLITE_CODE[sqliteCode] ?? 'other';
}

/** The code of a bridge failure, or undefined for anything else. */
export function bridgeErrorCode(reason: unknown): BridgeErrorCode | undefined {
  return reason instanceof BridgeError ? reason.code : bridgeErrorDetails(reason).code;
}

/** The code and details a bridge failure (or a server's failure answer) carries. */
export function bridgeErrorDetails(reason: unknown): BridgeErrorDetails {
  if (typeof reason !== 'object' || reason === null) return {};
  const { code, sqliteCode, statement } = reason as Record<string, unknown>;
  return {
    ...(typeof code === 'string' ? { code } : {}),
    ...(typeof sqliteCode === 'string' ? { sqliteCode } : {}),
    ...(typeof statement === 'number' ? { statement } : {}),
  };
}
