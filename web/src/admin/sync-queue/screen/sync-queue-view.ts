// The words and choices of the sync queue monitor, as plain functions.

import { type QueueCounts, type SyncQueueRow } from '../../../data/facade';

export type QueueFilter = 'all' | 'pending' | 'failed' | 'synced';

export const QUEUE_FILTERS: readonly QueueFilter[] = ['all', 'pending', 'failed', 'synced'];

/** Who may open the monitor: the platform operator, and a store's owner and manager, who are
 * the ones at a shop's desktop when a change has failed for good. */
const MONITOR_ROLES = new Set(['master_admin', 'business_owner', 'store_manager']);

export function mayUseMonitor(role: string | null | undefined): boolean {
  return role !== null && role !== undefined && MONITOR_ROLES.has(role);
}

/** Rows in state syncing show only under "all". */
export function filterRows(rows: readonly SyncQueueRow[], filter: QueueFilter): SyncQueueRow[] {
  return filter === 'all' ? [...rows] : rows.filter((row) => row.status === filter);
}

/** Failed rows that used up their attempts. */
export function gaveUp(counts: QueueCounts): number {
  return Math.max(0, counts.failed - counts.retryable);
}

/** A long row id as its first 8 characters, "..." and its last 4. */
export function shortRowId(id: string): string {
  return id.length > 12 ? `${id.slice(0, 8)}...${id.slice(-4)}` : id;
}

/** A stored time in the local format; text that is no time unchanged; none as "-". */
export function whenText(value: string | null | undefined): string {
  if (value === null || value === undefined || value === '') return '-';
  const time = new Date(value);
  return Number.isNaN(time.getTime()) ? value : time.toLocaleString();
}

export interface CycleOutcome {
  pushed: number;
  failed: number;
  pulled: boolean;
  pendingAfter: number;
}

export function lastSyncLine(outcome: CycleOutcome): string {
  return (
    `Last sync: pushed ${String(outcome.pushed)}, failed ${String(outcome.failed)}, ` +
    `pulled ${outcome.pulled ? 'yes' : 'no'}, still pending: ${String(outcome.pendingAfter)}.`
  );
}

/** Only a failed change can be taken up again or given up. */
export function canActOn(row: SyncQueueRow): boolean {
  return row.status === 'failed';
}
