import { describe, expect, it } from 'vitest';
import { MemoryStorage } from '../../../tests/support/web-view';
import {
  bellCount,
  buildNotifications,
  readDismissals,
  visibleNotifications,
  worstSeverity,
  writeDismissals,
  type LowStockEntry,
} from './notifications';

const FRIDAY = new Date(2024, 5, 14, 10, 0);
const THURSDAY = new Date(2024, 5, 13, 10, 0);
const low: LowStockEntry[] = [
  { id: 'a', name: 'Cement', quantity: 0 },
  { id: 'b', name: 'Nails', quantity: 3 },
  { id: 'c', name: 'Wire', quantity: 1.5 },
  { id: 'd', name: 'Paint', quantity: 2 },
  { id: 'e', name: 'Sand', quantity: 7 },
];

function build(role: string, now = THURSDAY, lowStock: LowStockEntry[] | null = low) {
  return buildNotifications({ role, businessId: 'b1', lowStock, totalBatchProducts: 12, now });
}

describe('notifications', () => {
  it('alerts store managers and salespeople to out-of-stock and low items', () => {
    expect(build('salesperson')).toEqual([
      {
        id: 'out-of-stock-b1-a',
        type: 'low_stock',
        severity: 'critical',
        title: '1 item out of stock',
        body: 'Cement',
        href: '/inventory',
      },
      {
        id: 'low-stock-b1-b-c-d-e',
        type: 'low_stock',
        severity: 'warning',
        title: '4 items running low',
        body: 'Nails (3 left), Wire (1.5 left), Paint (2 left) +1 more',
        href: '/inventory',
      },
    ]);
    expect(build('business_owner')).toEqual([]);
    expect(build('store_manager', THURSDAY, null)).toEqual([]);
  });

  // 10, 11, ... 16 June 2024 run from Monday to Sunday; each day both early and late, since
  // the weekday is the shop's local one whatever the zone's offset from UTC.
  it.each([
    ['Monday', 10, false],
    ['Tuesday', 11, false],
    ['Wednesday', 12, false],
    ['Thursday', 13, false],
    ['Friday', 14, true],
    ['Saturday', 15, false],
    ['Sunday', 16, false],
  ])('gives store managers the end-of-week summary on %s: %s', (_name, date, shown) => {
    const summaries = (role: string, day: Date) =>
      build(role, day).filter((note) => note.type === 'weekly_summary');
    for (const hour of [0, 10, 23]) {
      const day = new Date(2024, 5, date, hour, 30);
      expect(summaries('business_owner', day)).toEqual([]);
      expect(summaries('store_manager', day)).toEqual(
        shown
          ? [
              {
                id: 'weekly-b1-2024-06-14',
                type: 'weekly_summary',
                severity: 'info',
                title: 'End-of-week summary',
                body: 'This week: 12 products on file, 5 low-stock alerts. Review your reports.',
                href: '/reports',
              },
            ]
          : [],
      );
    }
  });

  it('hides a dismissed set for a day, but shows a changed set at once', () => {
    const storage = new MemoryStorage();
    const now = FRIDAY.getTime();
    const first = build('salesperson', FRIDAY, low.slice(1, 3));
    writeDismissals(storage, { [first[0]!.id]: now });
    expect(visibleNotifications(first, readDismissals(storage, now + 86_399_999))).toEqual([]);
    expect(visibleNotifications(first, readDismissals(storage, now + 86_400_000))).toEqual(first);
    const changed = build('salesperson', FRIDAY, low.slice(1, 4));
    expect(visibleNotifications(changed, readDismissals(storage, now + 1000))).toEqual(changed);
    storage.setItem('korvani:dismissed-notifs', 'not json');
    expect(readDismissals(storage, now)).toEqual({});
  });

  it('shows the count on the bell in the colour of the worst alert', () => {
    expect([0, 9, 10, 42].map(bellCount)).toEqual(['0', '9', '9+', '9+']);
    expect(worstSeverity(build('store_manager', FRIDAY))).toBe('critical');
    expect(worstSeverity(build('store_manager', FRIDAY, []))).toBe('info');
    expect(worstSeverity([])).toBe(null);
  });
});
