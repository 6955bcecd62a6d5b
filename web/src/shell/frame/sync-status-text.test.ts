import { describe, expect, it } from 'vitest';
import { pendingText, syncNowHint, syncNowToast, syncStatusText } from './sync-status-text';

const NOW = Date.parse('2024-06-14T12:00:00Z');
const ago = (ms: number) => NOW - ms;

describe('sync badge', () => {
  it('says how long ago the last cycle completed, in whole units', () => {
    const cases: [Partial<Parameters<typeof syncStatusText>[0]>, string][] = [
      [{ running: true }, 'Syncing...'],
      [{ online: false }, 'Offline'],
      [{ lastSyncAt: null }, 'Not synced yet'],
      [{ lastSyncAt: ago(59_999) }, 'Synced just now'],
      [{ lastSyncAt: ago(60_000) }, 'Synced 1 min ago'],
      [{ lastSyncAt: ago(59 * 60_000 + 59_999) }, 'Synced 59 min ago'],
      [{ lastSyncAt: ago(90 * 60_000) }, 'Synced 1h ago'],
      [{ lastSyncAt: ago(23 * 3_600_000 + 3_599_999) }, 'Synced 23h ago'],
      [{ lastSyncAt: ago(49 * 3_600_000) }, 'Synced 2d ago'],
    ];
    for (const [input, text] of cases) {
      expect(
        syncStatusText({ online: true, running: false, lastSyncAt: ago(0), now: NOW, ...input }),
      ).toBe(text);
    }
  });

  it('counts pending changes and explains the button', () => {
    expect(pendingText(1)).toEqual({
      label: '1 pending',
      hint: '1 offline change waiting to reach the cloud',
    });
    expect(pendingText(3).hint).toBe('3 offline changes waiting to reach the cloud');
    expect(syncNowHint(false, false)).toBe('No internet connection');
    expect(syncNowHint(true, false)).toBe('Run desktop sync now');
  });

  it('reports a manual sync', () => {
    const cases: [Parameters<typeof syncNowToast>[0], string, string][] = [
      [new Error('offline'), 'Unable to sync', 'error'],
      [
        { failed: 1, pushed: 4, pulled: 0, pendingAfter: 1 },
        'Unable to sync some changes',
        'error',
      ],
      [{ failed: 0, pushed: 2, pulled: 0, pendingAfter: 0 }, 'All changes synced', 'success'],
      [{ failed: 0, pushed: 0, pulled: 0, pendingAfter: 2 }, 'All changes synced', 'success'],
      [
        { failed: 0, pushed: 0, pulled: 0, pendingAfter: 0 },
        'Everything is already synced',
        'success',
      ],
    ];
    for (const [outcome, title, tone] of cases) {
      expect(syncNowToast(outcome)).toMatchObject({ title, tone });
    }
  });
});
