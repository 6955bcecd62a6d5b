import { type SyncClock } from './clock';

const BASE36 = '0123456789abcdefghijklmnopqrstuvwxyz';

/** "desktop-sync-" + start time in ms + "-" + 6 random base-36 characters. */
export function batchName(startMs: number, clock: Pick<SyncClock, 'random'>): string {
  let suffix = '';
  for (let i = 0; i < 6; i += 1) suffix += BASE36[Math.floor(clock.random() * 36) % 36];
  return `desktop-sync-${startMs}-${suffix}`;
}
