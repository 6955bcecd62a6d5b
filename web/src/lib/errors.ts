// The one error model of the front end. A failure carries a user-readable message and a kind,
// decided once where the failure is first seen (from the answer's HTTP status and the
// service's error code, never from its text); everything that branches on a failure (the
// sync engine's retry rules, the sign-in messages, the frame's failure screen) reads the kind.

export const ERROR_KINDS = [
  /** The service could not be reached or gave no answer in time. */
  'network',
  /** No valid sign-in: the token is missing, expired or no longer accepted. */
  'session-expired',
  /** Signed in, but the access rules do not allow it. */
  'forbidden',
  /** The service is holding requests back for a while. */
  'rate-limited',
  /** The row (or account) already exists. */
  'conflict',
  /** A row it refers to does not exist. */
  'foreign-key',
  'missing-table',
  'missing-column',
  'missing-function',
  /** The request is refused for what it contains; sending it again changes nothing. */
  'refused',
  'other',
] as const;

export type ErrorKind = (typeof ERROR_KINDS)[number];

// PostgreSQL SQLSTATEs, PostgREST codes and the auth service's error codes, by kind.
const KIND_BY_CODE: Readonly<Record<string, ErrorKind>> = {
  '23505': 'conflict',
  '23503': 'foreign-key',
  '42P01': 'missing-table',
  PGRST205: 'missing-table',
  '42703': 'missing-column',
  PGRST204: 'missing-column',
  '42883': 'missing-function',
  PGRST202: 'missing-function',
  '42501': 'forbidden',
  PGRST301: 'session-expired',
  PGRST302: 'session-expired',
  PGRST303: 'session-expired',
  no_authorization: 'session-expired',
  bad_jwt: 'session-expired',
  session_not_found: 'session-expired',
  session_expired: 'session-expired',
  refresh_token_not_found: 'session-expired',
  refresh_token_already_used: 'session-expired',
  user_not_found: 'session-expired',
  not_signed_in: 'session-expired',
  over_request_rate_limit: 'rate-limited',
  over_email_send_rate_limit: 'rate-limited',
  rate_limited: 'rate-limited',
  user_already_exists: 'conflict',
  email_exists: 'conflict',
  PGRST001: 'network',
};

function kindOfStatus(status: number): ErrorKind {
  if (status === 0 || status === 408 || status === 502 || status === 503 || status === 504) {
    return 'network';
  }
  if (status === 401) return 'session-expired';
  if (status === 403) return 'forbidden';
  if (status === 409) return 'conflict';
  if (status === 429) return 'rate-limited';
  if (status >= 400 && status < 500) return 'refused';
  return 'other';
}

/**
 * The kind of a failed answer. A known code decides; SQLSTATE classes 22 (bad data) and 23
 * (integrity) are refusals; otherwise the status does. No status and no code: `other`.
 */
export function kindOfAnswer(status: number | undefined, code: string | undefined): ErrorKind {
  if (code !== undefined && code !== '') {
    const known = Object.hasOwn(KIND_BY_CODE, code) ? KIND_BY_CODE[code] : undefined;
    if (known !== undefined) return known;
    if (/^2[23][0-9A-Z]{3}$/.test(code)) return 'refused';
  }
  return status === undefined ? 'other' : kindOfStatus(status);
}

/** An error whose kind is part of it. */
export class KindedError extends Error {
  readonly kind: ErrorKind;

  constructor(message: string, kind: ErrorKind, options?: ErrorOptions) {
    super(message, options);
    this.name = 'KindedError';
    this.kind = kind;
  }
}

/** A wait that ran out: as good as no answer. */
export class TimeoutError extends KindedError {
  constructor(message: string) {
    super(message, 'network');
    this.name = 'TimeoutError';
  }
}

/**
 * The kind a failure was given where it arose; `other` for anything that carries none. A
 * fetch that could not be sent (a TypeError from `fetch` itself) is a network failure.
 */
export function errorKind(reason: unknown): ErrorKind {
  if (reason instanceof KindedError) return reason.kind;
  if (typeof reason === 'object' && reason !== null) {
    const kind: unknown = (reason as { kind?: unknown }).kind;
    if (typeof kind === 'string' && isErrorKind(kind)) return kind;
  }
  return 'other';
}

function isErrorKind(text: string): text is ErrorKind {
  return (ERROR_KINDS as readonly string[]).includes(text);
}

/** The readable text of a failure, whether it arrived as an Error, a string or anything else. */
export function errorMessage(reason: unknown): string {
  if (reason instanceof Error) return reason.message;
  if (typeof reason === 'string') return reason;
  if (typeof reason === 'object' && reason !== null && 'message' in reason) {
    const { message } = reason;
    if (typeof message === 'string') return message;
  }
  try {
    return JSON.stringify(reason) ?? String(reason);
  } catch {
    return String(reason);
  }
}
