// Reads the JSON answers of the hosted web app's routes. They answer `{ ok, error, ... }`;
// anything else (an HTML error page from a proxy, a route that does not exist) is reported
// with the caller's own message rather than a JSON parse error.

export class HostedRouteError extends Error {
  /** HTTP status of the answer. */
  readonly status: number;

  constructor(message: string, status: number) {
    super(message);
    this.name = 'HostedRouteError';
    this.status = status;
  }
}

function isJson(response: Response): boolean {
  return (response.headers.get('content-type') ?? '').toLowerCase().includes('application/json');
}

function failureText(body: unknown): string | null {
  if (typeof body !== 'object' || body === null) return null;
  const error: unknown = (body as { error?: unknown }).error;
  return typeof error === 'string' && error.trim() !== '' ? error : null;
}

/**
 * The answer's JSON. Fails with `fallback` when the answer is not JSON, and with the answer's
 * `error` (else `fallback`) when the status is not a success or the body says `ok: false`.
 */
export async function readHostedAnswer<T = Record<string, unknown>>(
  response: Response,
  fallback: string,
): Promise<T> {
  if (!isJson(response)) {
    console.warn(`[cloud] ${response.url} answered ${response.status} without JSON`);
    throw new HostedRouteError(fallback, response.status);
  }
  let body: unknown;
  try {
    body = await response.json();
  } catch (error) {
    console.warn(`[cloud] ${response.url} answered unreadable JSON:`, error);
    throw new HostedRouteError(fallback, response.status);
  }
  const refused =
    typeof body === 'object' && body !== null && (body as { ok?: unknown }).ok === false;
  if (!response.ok || refused) {
    throw new HostedRouteError(failureText(body) ?? fallback, response.status);
  }
  return body as T;
}
