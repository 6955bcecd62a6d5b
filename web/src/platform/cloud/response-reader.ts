// Reads the JSON answers of the hosted web app's routes, the one reader of them all. They
// answer `{ ok, error, code, ... }`; anything else (an HTML error page from a proxy, a route
// that does not exist) is reported with the caller's own message rather than a JSON parse
// error.

import { CloudError } from './errors';

/** A refused route call: the route's text, its code, and a kind decided from both. */
export class HostedRouteError extends CloudError {
  declare readonly status: number;

  constructor(message: string, status: number, code?: string) {
    super(message, { status, code });
    this.name = 'HostedRouteError';
  }
}

function isJson(response: Response): boolean {
  return (response.headers.get('content-type') ?? '').toLowerCase().includes('application/json');
}

function textField(body: unknown, name: 'error' | 'code'): string | undefined {
  if (typeof body !== 'object' || body === null) return undefined;
  const value: unknown = (body as Record<string, unknown>)[name];
  return typeof value === 'string' && value.trim() !== '' ? value : undefined;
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
    const code = textField(body, 'code');
    throw new HostedRouteError(textField(body, 'error') ?? fallback, response.status, code);
  }
  return body as T;
}
