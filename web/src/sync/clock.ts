// Time and chance as the sync engine sees them. The engine never reads the system clock or
// Math.random itself, so tests can drive its timers, back-off waits and random parts.

export type TimerHandle = unknown;

export interface SyncClock {
  /** Milliseconds since the epoch. */
  now(): number;
  /** A number in [0, 1). */
  random(): number;
  setTimer(run: () => void, delayMs: number): TimerHandle;
  clearTimer(handle: TimerHandle): void;
}

export const systemClock: SyncClock = {
  now: () => Date.now(),
  random: () => Math.random(),
  setTimer: (run, delayMs) => setTimeout(run, delayMs),
  clearTimer: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
};

/** A whole number in [0, span], drawn from the clock's random source. */
export function randomUpTo(clock: Pick<SyncClock, 'random'>, span: number): number {
  return Math.min(span, Math.floor(clock.random() * (span + 1)));
}
