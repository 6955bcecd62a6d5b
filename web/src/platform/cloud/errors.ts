// The one error type of every cloud call. Its kind is decided here, once, from the answer's
// status and the service's code; callers that fall back to simpler queries when the cloud
// project lacks a table or column read that kind.

import { errorMessage, KindedError, kindOfAnswer, type ErrorKind } from '../../lib/errors';

export interface CloudErrorDetails {
  /** PostgREST or PostgreSQL error code ("PGRST205", "42703"), or the auth service's code. */
  readonly code?: string | undefined;
  readonly details?: string | undefined;
  readonly hint?: string | undefined;
  /** HTTP status of the answer, when the failure came from one; 0 when none came. */
  readonly status?: number | undefined;
  /** The kind, when the caller knows it better than the status and code can tell. */
  readonly kind?: ErrorKind | undefined;
}

export class CloudError extends KindedError {
  readonly code: string | undefined;
  readonly details: string | undefined;
  readonly hint: string | undefined;
  readonly status: number | undefined;

  constructor(message: string, extra: CloudErrorDetails = {}, options?: ErrorOptions) {
    super(message, extra.kind ?? kindOfAnswer(extra.status, extra.code), options);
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
  if (reason instanceof KindedError) {
    return new CloudError(message, { kind: reason.kind, status: answerStatus }, { cause: reason });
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
