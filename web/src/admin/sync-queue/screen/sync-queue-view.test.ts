import { describe, expect, it } from 'vitest';
import type { SyncQueueRow } from '../../../platform/queue/queue';
import {
  canActOn,
  filterRows,
  gaveUp,
  lastSyncLine,
  mayUseMonitor,
  shortRowId,
  whenText,
} from './sync-queue-view';

const row = (id: number, status: SyncQueueRow['status']) => ({ id, status }) as SyncQueueRow;

describe('the sync queue monitor view', () => {
  it('counts the failed rows that gave up: 3 failed, 2 still retryable', () => {
    expect(gaveUp({ pending: 0, syncing: 0, failed: 3, synced: 0, retryable: 2 })).toBe(1);
    expect(gaveUp({ pending: 0, syncing: 0, failed: 0, synced: 0, retryable: 0 })).toBe(0);
  });

  it('filters by state, keeping syncing rows under "all" only', () => {
    const rows = [row(1, 'pending'), row(2, 'syncing'), row(3, 'failed'), row(4, 'synced')];
    expect(filterRows(rows, 'all').map((r) => r.id)).toEqual([1, 2, 3, 4]);
    expect(filterRows(rows, 'pending').map((r) => r.id)).toEqual([1]);
    expect(filterRows(rows, 'failed').map((r) => r.id)).toEqual([3]);
  });

  it.each([
    ['short-id', 'short-id'],
    ['123456789012', '123456789012'],
    ['0b6c3f1e-8d2a-4e57-9c1b-7a5e2d4f8c90', '0b6c3f1e...8c90'],
  ])('shows row id %s as %s', (id, shown) => {
    expect(shortRowId(id)).toBe(shown);
  });

  it('shows times locally, keeps text that is no time, and a dash for none', () => {
    expect(whenText(null)).toBe('-');
    expect(whenText('')).toBe('-');
    expect(whenText('yesterday')).toBe('yesterday');
    expect(whenText('2024-05-01T08:30:00.000Z')).toBe(
      new Date('2024-05-01T08:30:00.000Z').toLocaleString(),
    );
  });

  it('reports a cycle in one line', () => {
    expect(lastSyncLine({ pushed: 3, failed: 1, pulled: true, pendingAfter: 2 })).toBe(
      'Last sync: pushed 3, failed 1, pulled yes, still pending: 2.',
    );
  });

  it('lets administrators in and acts on failed changes only', () => {
    expect(
      ['master_admin', 'business_owner', 'store_manager', 'cashier', null].map(mayUseMonitor),
    ).toEqual([true, true, true, false, false]);
    expect([row(1, 'failed'), row(2, 'syncing'), row(3, 'synced')].map(canActOn)).toEqual([
      true,
      false,
      false,
    ]);
  });
});
