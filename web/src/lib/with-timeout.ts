// Waiting for work with a time limit. When the limit passes first, the wait either fails with
// a TimeoutError (the caller shows or records it) or settles with a stand-in value (the caller
// goes on without the answer). The work itself is not cancelled; its late answer is ignored.

import { TimeoutError } from './errors';

export const DEFAULT_TIMEOUT_MESSAGE = 'Request timed out. Please try again.';

/** Where the limit's timer runs; the sync engine passes its own clock so tests can drive it. */
export interface TimerSource {
  setTimer(run: () => void, delayMs: number): unknown;
  clearTimer(handle: unknown): void;
}

const systemTimers: TimerSource = {
  setTimer: (run, delayMs) => setTimeout(run, delayMs),
  clearTimer: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
};

function race<T>(
  work: PromiseLike<T>,
  ms: number,
  onTimeout: (resolve: (value: T) => void, reject: (error: Error) => void) => void,
  timers: TimerSource,
): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const timer = timers.setTimer(() => onTimeout(resolve, reject), ms);
    Promise.resolve(work).then(
      (value) => {
        timers.clearTimer(timer);
        resolve(value);
      },
      (error: Error) => {
        timers.clearTimer(timer);
        reject(error);
      },
    );
  });
}

/** Settles like `work`, or fails with TimeoutError(message) once `ms` have passed. */
export function withTimeout<T>(
  work: PromiseLike<T>,
  ms: number,
  message: string = DEFAULT_TIMEOUT_MESSAGE,
  timers: TimerSource = systemTimers,
): Promise<T> {
  return race(work, ms, (_resolve, reject) => reject(new TimeoutError(message)), timers);
}

/** Settles like `work`, or resolves with `fallback` once `ms` have passed. */
export function withFallbackAfter<T>(work: PromiseLike<T>, ms: number, fallback: T): Promise<T> {
  return race(work, ms, (resolve) => resolve(fallback), systemTimers);
}
