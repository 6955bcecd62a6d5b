// One sync cycle: push the queued changes, pull the cloud tables, purge old delivered
// changes and record the time. Only one cycle runs at a time in a window; a request made while
// one runs is answered by one more cycle after it.

import { emitDataChanged } from '../platform/window-events';
import { errorMessage } from '../lib/errors';
import type { BackoffTable } from './backoff';
import type { SyncClock } from './clock';
import type { Connectivity } from './connectivity';
import { markLastSync, markSignInNeeded } from './last-sync';
import type { PullSummary } from './pull';
import { pushBatch } from './push';
import { pendingCount, purgeSynced } from '../platform/queue/queue';

export interface SyncResult {
  pushed: number;
  failed: number;
  pulled: boolean;
  pendingAfter: number;
}

export interface CycleContext {
  readonly clock: SyncClock;
  readonly backoff: BackoffTable;
  readonly connectivity: Connectivity;
  readonly pull: () => Promise<PullSummary>;
  /** Whether a cloud session to push with exists (renewed first when it is about to expire). */
  readonly hasSession: () => Promise<boolean>;
}

export class SyncCycle {
  #current: Promise<SyncResult> | null = null;
  #followUp: Promise<SyncResult> | null = null;

  constructor(private readonly context: CycleContext) {}

  get running(): boolean {
    return this.#current !== null;
  }

  /**
   * Runs one cycle; offline it returns at once with nothing done. While a cycle runs, the
   * request waits for it and then for one more: the running cycle may already have read the
   * queue before the change the caller wants sent. Every request made meanwhile shares that
   * one follow-up cycle.
   */
  run(): Promise<SyncResult> {
    if (this.#current !== null) {
      this.#followUp ??= this.#current
        .catch(() => undefined)
        .then(() => {
          this.#followUp = null;
          return this.run();
        });
      return this.#followUp;
    }
    if (!this.context.connectivity.isOnline()) return this.#idle();
    const current = this.#cycle().finally(() => {
      this.#current = null;
    });
    this.#current = current;
    return current;
  }

  async #idle(): Promise<SyncResult> {
    return { pushed: 0, failed: 0, pulled: false, pendingAfter: await pendingCount() };
  }

  async #cycle(): Promise<SyncResult> {
    // Without a session every push would be refused and counted against the change; the work
    // waits, and the frame asks for an online sign-in instead.
    const signedIn = await this.#hasSession();
    const { pushed, failed } = signedIn ? await pushBatch(this.context) : { pushed: 0, failed: 0 };
    const pulled = await this.#pull();
    await purgeSynced();
    if (pushed > 0 || pulled) emitDataChanged();
    const pendingAfter = await pendingCount();
    markSignInNeeded(!signedIn && pendingAfter > 0);
    markLastSync(this.context.clock.now());
    return { pushed, failed, pulled, pendingAfter };
  }

  // A session about to expire is renewed first, which needs the cloud; the auth lock bounds
  // every auth call in time, so the check cannot hold the cycle.
  async #hasSession(): Promise<boolean> {
    try {
      return await this.context.hasSession();
    } catch (error) {
      console.warn('[sync-engine] session check failed; pushes wait:', errorMessage(error));
      return false;
    }
  }

  async #pull(): Promise<boolean> {
    try {
      return (await this.context.pull()).pulled > 0;
    } catch (error) {
      console.error('[sync-engine] pull cycle failed:', errorMessage(error));
      return false;
    }
  }
}
