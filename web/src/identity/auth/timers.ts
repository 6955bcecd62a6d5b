// The waits of the authentication context, and the retry schedule that keeps asking for a
// profile that has not arrived yet.

/** How long start-up waits for the persisted cloud session before going on without it. */
export function restoreTimeoutMs(desktop: boolean): number {
  return desktop ? 5000 : 3000;
}

/** The guard's wait for a profile before it gives up and goes to the sign-in page. */
export const PROFILE_WAIT_MS = 6000;

/** Quiet time after the last data change before the profile is read again. */
export const DATA_CHANGE_DEBOUNCE_MS = 5000;

export const FIRST_PROFILE_RETRY_MS = 800;
export const MAX_PROFILE_RETRIES = 10;

/** Wait after the n-th attempt (n from 1): 2.5 s doubling up to 30 s. */
export function profileRetryDelayMs(attempt: number): number {
  return Math.min(2500 * 2 ** (attempt - 1), 30_000);
}

/**
 * Runs `attempt` after FIRST_PROFILE_RETRY_MS and again after each attempt has ended, with
 * growing waits, at most MAX_PROFILE_RETRIES times; stops as soon as `done` says so.
 */
export class ProfileRetrySchedule {
  private timer: ReturnType<typeof setTimeout> | null = null;
  private attempts = 0;
  private active = false;

  constructor(
    private readonly attempt: () => Promise<void>,
    private readonly done: () => boolean,
  ) {}

  get running(): boolean {
    return this.active;
  }

  start(): void {
    if (this.active) return;
    this.active = true;
    this.attempts = 0;
    this.arm(FIRST_PROFILE_RETRY_MS);
  }

  stop(): void {
    this.active = false;
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }

  private arm(delayMs: number): void {
    this.timer = setTimeout(() => void this.fire(), delayMs);
  }

  private async fire(): Promise<void> {
    this.timer = null;
    if (!this.active || this.done()) {
      this.stop();
      return;
    }
    this.attempts += 1;
    try {
      await this.attempt();
    } catch (error) {
      console.warn('[auth] profile retry failed:', error);
    }
    if (!this.active || this.done() || this.attempts >= MAX_PROFILE_RETRIES) {
      this.stop();
      return;
    }
    this.arm(profileRetryDelayMs(this.attempts));
  }
}
