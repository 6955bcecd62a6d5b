// The words of the desktop sync badge.

export interface SyncStatusInput {
  online: boolean;
  running: boolean;
  /** Time of the last completed cycle in ms, or null when none has completed. */
  lastSyncAt: number | null;
  now: number;
}

const MINUTE = 60_000;
const HOUR = 60 * MINUTE;
const DAY = 24 * HOUR;

export function syncStatusText({ online, running, lastSyncAt, now }: SyncStatusInput): string {
  if (running) return 'Syncing...';
  if (!online) return 'Offline';
  if (lastSyncAt === null) return 'Not synced yet';
  const age = Math.max(0, now - lastSyncAt);
  if (age < MINUTE) return 'Synced just now';
  if (age < HOUR) return `Synced ${String(Math.floor(age / MINUTE))} min ago`;
  if (age < DAY) return `Synced ${String(Math.floor(age / HOUR))}h ago`;
  return `Synced ${String(Math.floor(age / DAY))}d ago`;
}

export function lastSyncHint(lastSyncAt: number | null): string {
  return lastSyncAt === null
    ? 'Sync engine has not completed a cycle yet'
    : `Last successful sync: ${new Date(lastSyncAt).toLocaleString()}`;
}

export function pendingText(count: number): { label: string; hint: string } {
  return {
    label: `${String(count)} pending`,
    hint: `${String(count)} offline ${count === 1 ? 'change' : 'changes'} waiting to reach the cloud`,
  };
}

export const SIGN_IN_NEEDED_TEXT = 'Sign in online to send your offline work.';

/** Changes that failed for good, which the frame keeps in view until someone acts on them. */
export function notSentText(count: number): { label: string; hint: string } {
  const one = count === 1;
  return {
    label: `${String(count)} not sent`,
    hint:
      `${String(count)} ${one ? 'change' : 'changes'} could not be sent to the cloud. An ` +
      `administrator can retry or discard ${one ? 'it' : 'them'} on the Sync Queue screen.`,
  };
}

export function syncNowHint(online: boolean, running: boolean): string {
  if (!online) return 'No internet connection';
  return running ? 'Syncing...' : 'Run desktop sync now';
}

export interface SyncOutcome {
  failed: number;
  pushed: number;
  pulled: number;
  pendingAfter: number;
}

export interface SyncToast {
  title: string;
  detail?: string;
  tone: 'success' | 'error';
}

const TRY_AGAIN = 'Try again when your connection is stable.';

export function syncNowToast(outcome: SyncOutcome | Error): SyncToast {
  if (outcome instanceof Error)
    return { title: 'Unable to sync', detail: TRY_AGAIN, tone: 'error' };
  if (outcome.failed > 0) {
    return { title: 'Unable to sync some changes', detail: TRY_AGAIN, tone: 'error' };
  }
  const anything = outcome.pushed > 0 || outcome.pulled > 0 || outcome.pendingAfter > 0;
  return {
    title: anything ? 'All changes synced' : 'Everything is already synced',
    tone: 'success',
  };
}
