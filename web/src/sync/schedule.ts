// The engine's timers. Each wait has a random part so that the desktops of one shop do not
// all reach the cloud in the same second.

import { randomUpTo, type SyncClock } from './clock';

/** First cycle after start: 1–5 s. */
export function firstCycleDelay(clock: Pick<SyncClock, 'random'>): number {
  return 1_000 + randomUpTo(clock, 4_000);
}

/** Between cycles: 30–35 s, counted from the end of the previous one. */
export function rhythmDelay(clock: Pick<SyncClock, 'random'>): number {
  return 30_000 + randomUpTo(clock, 5_000);
}

/** After the network comes back: 5–60 s. */
export function reconnectDelay(clock: Pick<SyncClock, 'random'>): number {
  return 5_000 + randomUpTo(clock, 55_000);
}
