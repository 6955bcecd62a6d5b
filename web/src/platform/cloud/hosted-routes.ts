// Calls to the hosted web app's "/api/" routes, which do what the browser may not do itself
// (create staff accounts, finish a store's set-up). They take a JSON body and the signed-in
// user's access token as bearer.

import { currentAccessToken } from './auth';
import { errorMessage } from '../../lib/errors';
import { CloudError } from './errors';
import { readHostedAnswer } from './response-reader';
import { hostedAppBaseUrl } from './settings';

export const HOSTED_ROUTES = {
  setup: '/api/setup',
  completeSignup: '/api/auth/complete-signup',
  registerPending: '/api/auth/register-pending',
  linkPendingUser: '/api/auth/link-pending-user',
  passwordChangedNotify: '/api/auth/password-changed-notify',
  createUser: '/api/admin/create-user',
  updateUser: '/api/admin/update-user',
  storeBranches: '/api/admin/store-branches',
  saasStats: '/api/admin/saas-stats',
} as const;

// Set-up creates the first platform administrator, before anyone can be signed in.
const ROUTES_WITHOUT_SIGN_IN: readonly string[] = [HOSTED_ROUTES.setup];
// Registration runs before the new owner's account exists; a token goes along only when the
// caller hands one over.
const ROUTES_WITH_OPTIONAL_SIGN_IN: readonly string[] = [
  HOSTED_ROUTES.registerPending,
  HOSTED_ROUTES.linkPendingUser,
];

export const SESSION_EXPIRED_MESSAGE = 'Your session expired. Please sign in again.';

export interface HostedRouteRequest {
  /** Default: POST with a body, GET without. */
  readonly method?: 'GET' | 'POST' | 'PATCH' | 'PUT' | 'DELETE';
  readonly body?: unknown;
  readonly query?: Readonly<Record<string, string>>;
  /** Bearer token to send; default: the signed-in user's current token. */
  readonly accessToken?: string;
}

export function hostedRouteUrl(path: string, query: HostedRouteRequest['query'] = {}): string {
  // A path such as "//elsewhere.example" would leave the hosted web app.
  if (!path.startsWith('/') || path.startsWith('//')) {
    throw new CloudError(`A hosted route path starts with a single "/" (got "${path}").`);
  }
  const search = new URLSearchParams(query).toString();
  return `${hostedAppBaseUrl()}${path}${search === '' ? '' : `?${search}`}`;
}

async function bearerToken(path: string, given: string | undefined): Promise<string | null> {
  if (ROUTES_WITHOUT_SIGN_IN.includes(path)) return null;
  if (ROUTES_WITH_OPTIONAL_SIGN_IN.includes(path)) return given ?? null;
  const token = given ?? (await currentAccessToken());
  if (token === null || token === '') {
    throw new CloudError(SESSION_EXPIRED_MESSAGE, { kind: 'session-expired' });
  }
  return token;
}

/** Sends the request and returns the raw answer; a failure to send is a network failure. */
export async function callHostedRoute(
  path: string,
  request: HostedRouteRequest = {},
): Promise<Response> {
  const url = hostedRouteUrl(path, request.query);
  const token = await bearerToken(path, request.accessToken);
  const headers: Record<string, string> = { Accept: 'application/json' };
  if (token !== null) headers.Authorization = `Bearer ${token}`;
  const hasBody = request.body !== undefined;
  if (hasBody) headers['Content-Type'] = 'application/json';
  try {
    return await fetch(url, {
      method: request.method ?? (hasBody ? 'POST' : 'GET'),
      headers,
      ...(hasBody ? { body: JSON.stringify(request.body) } : {}),
    });
  } catch (error) {
    throw new CloudError(errorMessage(error), { status: 0 }, { cause: error });
  }
}

/** Calls the route and reads its JSON answer with the shared reader. */
export async function requestHostedJson<T = Record<string, unknown>>(
  path: string,
  request: HostedRouteRequest,
  fallback: string,
): Promise<T> {
  return readHostedAnswer<T>(await callHostedRoute(path, request), fallback);
}
