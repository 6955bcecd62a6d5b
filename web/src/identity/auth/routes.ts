// Which paths are public sign-in pages, which are remembered as the last protected route,
// and where the start page sends a returning user.

import { LAST_ROUTE_KEY, readKey, writeKey } from './stored-state';

export const DEFAULT_ROUTE = '/dashboard';

const PUBLIC_AUTH_PREFIXES = ['/reset-password', '/forgot-password', '/auth/callback', '/signup'];

// Pages on which a revocation does not reload the page (the user is already at sign-in).
const NO_REDIRECT_PREFIXES = ['/login', '/reset-password', '/forgot-password', '/auth/callback'];

const NOT_REMEMBERED_PREFIXES = [
  '/login',
  '/signup',
  '/reset-password',
  '/help',
  '/documentation',
  '/tutorials',
];

function startsWithAny(path: string, prefixes: readonly string[]): boolean {
  return prefixes.some((prefix) => path.startsWith(prefix));
}

/** Public sign-in pages: the context never loads or refreshes a profile on them. */
export function isPublicAuthRoute(path: string): boolean {
  return startsWithAny(path, PUBLIC_AUTH_PREFIXES);
}

export function revocationRedirectsFrom(path: string): boolean {
  return !startsWithAny(path, NO_REDIRECT_PREFIXES);
}

export function shouldRememberRoute(path: string): boolean {
  return path !== '' && path !== '/' && !startsWithAny(path, NOT_REMEMBERED_PREFIXES);
}

/** Where a returning user goes: a stored protected path, else the dashboard. */
export function rememberedRouteFrom(stored: string | null): string {
  if (stored === null || !stored.startsWith('/') || stored === '/') return DEFAULT_ROUTE;
  if (stored.startsWith('/login') || stored.startsWith('/signup')) return DEFAULT_ROUTE;
  // "//host" would leave the app when handed to the router or the location.
  if (stored.startsWith('//')) return DEFAULT_ROUTE;
  return stored;
}

export function rememberRoute(path: string): void {
  if (shouldRememberRoute(path)) writeKey('local', LAST_ROUTE_KEY, path);
}

export function rememberedRoute(): string {
  return rememberedRouteFrom(readKey('local', LAST_ROUTE_KEY));
}
