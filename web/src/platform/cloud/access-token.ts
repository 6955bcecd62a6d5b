// The signed-in user's access token, cached on every session change so that callers which
// only need a bearer token (hosted routes, sync handlers) do not wait for the auth client.

export interface SessionTokens {
  readonly access_token?: string | null | undefined;
  /** Seconds since the epoch. */
  readonly expires_at?: number | null | undefined;
}

interface CachedToken {
  readonly accessToken: string;
  readonly expiresAt: number;
}

let cached: CachedToken | null = null;

/** Keeps the session's token and expiry; a change without a usable session forgets them. */
export function cacheSessionToken(session: SessionTokens | null | undefined): void {
  const token = session?.access_token;
  const expiresAt = session?.expires_at;
  cached =
    typeof token === 'string' && token !== '' && typeof expiresAt === 'number'
      ? { accessToken: token, expiresAt }
      : null;
}

/** The cached token while it has not expired; an expired token counts as none. */
export function cachedAccessToken(nowMs: number = Date.now()): string | null {
  if (cached === null) return null;
  return cached.expiresAt * 1000 > nowMs ? cached.accessToken : null;
}

/** Expiry of the cached token in seconds since the epoch, expired or not. */
export function cachedAccessTokenExpiry(): number | null {
  return cached?.expiresAt ?? null;
}

export function clearCachedAccessToken(): void {
  cached = null;
}
