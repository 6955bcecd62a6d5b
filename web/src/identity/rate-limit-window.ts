// The window during which the sign-up and recovery forms hold back requests that send e-mail,
// after the auth service said it is sending too many. It lives in session storage, so it
// survives a reload but ends with the window.

export const RATE_LIMIT_KEY = 'korvani:auth-rate-limit-until';
export const RATE_LIMIT_WINDOW_MS = 60_000;

export interface RateLimitWindowDeps {
  storage: () => Storage | null;
  now: () => number;
}

function browserSessionStorage(): Storage | null {
  try {
    return typeof sessionStorage === 'undefined' ? null : sessionStorage;
  } catch {
    return null;
  }
}

const BROWSER: RateLimitWindowDeps = { storage: browserSessionStorage, now: () => Date.now() };

export class RateLimitWindow {
  constructor(private readonly deps: RateLimitWindowDeps = BROWSER) {}

  /** Holds back e-mail requests for `ms` from now. */
  start(ms: number = RATE_LIMIT_WINDOW_MS): void {
    try {
      this.deps.storage()?.setItem(RATE_LIMIT_KEY, String(this.deps.now() + ms));
    } catch (error) {
      console.warn('[auth] could not store the rate-limit window:', error);
    }
  }

  /** Whole seconds left, rounded up; 0 when the window is not active. */
  secondsLeft(): number {
    let stored: string | null;
    try {
      stored = this.deps.storage()?.getItem(RATE_LIMIT_KEY) ?? null;
    } catch {
      return 0;
    }
    const until = Number(stored);
    if (stored === null || !Number.isFinite(until)) return 0;
    const left = until - this.deps.now();
    return left > 0 ? Math.ceil(left / 1000) : 0;
  }

  get active(): boolean {
    return this.secondsLeft() > 0;
  }
}

export const rateLimitWindow = new RateLimitWindow();
