// The one error type of every cloud call, and the tests callers use to fall back to simpler
// queries when the cloud project lacks a table or column.

import { errorMessage } from '../../host/bridge';

export interface CloudErrorDetails {
  /** PostgREST or PostgreSQL error code ("PGRST205", "42703"), or the auth service's code. */
  readonly code?: string | undefined;
  readonly details?: string | undefined;
  readonly hint?: string | undefined;
  /** HTTP status of the answer, when the failure came from one. */
  readonly status?: number | undefined;
}

export class CloudError extends Error {
  readonly code: string | undefined;
  readonly details: string | undefined;
  readonly hint: string | undefined;
  readonly status: number | undefined;

  constructor(message: string, extra: CloudErrorDetails = {}, options?: ErrorOptions) {
    super(message, options);
    this.name = 'CloudError';
    this.code = extra.code;
    this.details = extra.details;
    this.hint = extra.hint;
    this.status = extra.status;
  }
}

export class CloudNotConfiguredError extends CloudError {
  constructor(reason: string) {
    super(`The cloud service is not configured: ${reason}.`, { code: 'not_configured' });
    this.name = 'CloudNotConfiguredError';
  }
}

function textField(source: object, name: string): string | undefined {
  const value: unknown = (source as Record<string, unknown>)[name];
  if (typeof value === 'string' && value !== '') return value;
  if (typeof value === 'number') return String(value);
  return undefined;
}

/**
 * Turns what the client library reported (a PostgREST error, an auth error, a thrown
 * TypeError from fetch, ...) into a CloudError with the service's own message. PostgREST
 * errors carry no status of their own; `answerStatus` is that of the answer they came in.
 */
export function toCloudError(
  reason: unknown,
  fallback = 'The cloud service failed.',
  answerStatus?: number,
): CloudError {
  if (reason instanceof CloudError) return reason;
  const message = errorMessage(reason).trim() || fallback;
  if (typeof reason !== 'object' || reason === null) {
    return new CloudError(message, { status: answerStatus });
  }
  const own: unknown = (reason as { status?: unknown }).status;
  const status = typeof own === 'number' ? own : answerStatus;
  return new CloudError(
    message,
    {
      code: textField(reason, 'code'),
      details: textField(reason, 'details'),
      hint: textField(reason, 'hint'),
      status,
    },
    { cause: reason },
  );
}

/** What the client library's table and function calls resolve with. */
export interface ClientAnswer {
  readonly data: unknown;
  readonly error: unknown;
  readonly status?: number;
  readonly count?: number | null;
}

/** Raises the answer's failure as a CloudError; a successful answer passes. */
export function throwOnFailure(answer: ClientAnswer): void {
  if (answer.error) throw toCloudError(answer.error, undefined, answer.status);
}

function lowerMessage(reason: unknown): string {
  return (typeof reason === 'string' ? reason : errorMessage(reason)).toLowerCase();
}

function escapeForPattern(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

// PostgreSQL: 'column products.cost does not exist', 'column "cost" of relation "products"
// does not exist'. The second also names a relation, so it must not pass for a missing table.
const COLUMN_DOES_NOT_EXIST = /\bcolumn\b[\s\S]*\bdoes not exist\b/;

/**
 * True for "Could not find the table 'public.x' in the schema cache" (PostgREST) and
 * 'relation "x" does not exist' (PostgreSQL), in any letter case.
 */
export function isMissingTableError(reason: unknown): boolean {
  const text = lowerMessage(reason);
  if (text.includes('could not find the table')) return true;
  return (
    text.includes('relation') &&
    text.includes('does not exist') &&
    !COLUMN_DOES_NOT_EXIST.test(text)
  );
}

/**
 * True when the failure says that `column` does not exist: PostgreSQL's 'column x.c does not
 * exist' and 'column "c" of relation "x" does not exist', and PostgREST's "Could not find the
 * 'c' column of 'x' in the schema cache" (its answer to writes naming an unknown column). The
 * column must appear as a whole name, so "name" does not match a missing "displayName".
 */
export function isMissingColumnError(reason: unknown, column: string): boolean {
  const text = lowerMessage(reason);
  const name = column.trim().toLowerCase();
  if (name === '' || !/\bcolumn\b/.test(text)) return false;
  const wholeName = new RegExp(`(^|[^a-z0-9_$])${escapeForPattern(name)}($|[^a-z0-9_$])`);
  if (!wholeName.test(text)) return false;
  return text.includes('does not exist') || /could not find the '[^']*' column/.test(text);
}
