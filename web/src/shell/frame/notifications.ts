// The frame's notifications: stock alerts for the people who keep the shelves filled and the
// end-of-week summary for store managers, each hidden for a day once dismissed. Ids carry the
// item ids, so a changed set of low items shows again even after an earlier set was dismissed.

import { localDayKey } from '../../platform/local-day';

export type NotificationType = 'low_stock' | 'weekly_summary';
export type Severity = 'critical' | 'warning' | 'info';

export interface FrameNotification {
  id: string;
  type: NotificationType;
  severity: Severity;
  title: string;
  body: string;
  href: string;
}

export interface LowStockEntry {
  id: string;
  name: string;
  quantity: number;
}

export const DISMISSED_KEY = 'korvani:dismissed-notifs';
export const DISMISSAL_LIFETIME_MS = 86_400_000;
export const NOTIFICATION_REFRESH_MS = 300_000;

export const GROUP_TITLES: Record<NotificationType, string> = {
  low_stock: 'Stock Alerts',
  weekly_summary: 'Weekly Summary',
};

export type Dismissals = Record<string, number>;

function itemsWord(count: number): string {
  return `${String(count)} ${count === 1 ? 'item' : 'items'}`;
}

function firstThree(texts: string[]): string {
  const shown = texts.slice(0, 3).join(', ');
  return texts.length > 3 ? `${shown} +${String(texts.length - 3)} more` : shown;
}

export interface NotificationInput {
  role: string | null | undefined;
  businessId: string | null | undefined;
  lowStock: LowStockEntry[] | null;
  totalBatchProducts: number;
  now: Date;
}

export function buildNotifications(input: NotificationInput): FrameNotification[] {
  const { role, businessId, lowStock, now } = input;
  if (!businessId) return [];
  const notes: FrameNotification[] = [];
  if ((role === 'store_manager' || role === 'salesperson') && lowStock !== null) {
    const out = lowStock.filter((item) => item.quantity <= 0);
    const low = lowStock.filter((item) => item.quantity > 0);
    if (out.length > 0) {
      notes.push({
        id: `out-of-stock-${businessId}-${out.map((item) => item.id).join('-')}`,
        type: 'low_stock',
        severity: 'critical',
        title: `${itemsWord(out.length)} out of stock`,
        body: firstThree(out.map((item) => item.name)),
        href: '/inventory',
      });
    }
    if (low.length > 0) {
      notes.push({
        id: `low-stock-${businessId}-${low.map((item) => item.id).join('-')}`,
        type: 'low_stock',
        severity: 'warning',
        title: `${itemsWord(low.length)} running low`,
        body: firstThree(low.map((item) => `${item.name} (${String(item.quantity)} left)`)),
        href: '/inventory',
      });
    }
  }
  if (role === 'store_manager' && now.getDay() === 5) {
    const alerts = lowStock?.length ?? 0;
    notes.push({
      id: `weekly-${businessId}-${localDayKey(now)}`,
      type: 'weekly_summary',
      severity: 'info',
      title: 'End-of-week summary',
      body:
        `This week: ${String(input.totalBatchProducts)} products on file, ` +
        `${String(alerts)} low-stock ${alerts === 1 ? 'alert' : 'alerts'}. Review your reports.`,
      href: '/reports',
    });
  }
  return notes;
}

/** Dismissals younger than a day; older ones are dropped. */
export function liveDismissals(stored: Dismissals, now: number): Dismissals {
  const live: Dismissals = {};
  for (const [id, at] of Object.entries(stored)) {
    if (typeof at === 'number' && now - at < DISMISSAL_LIFETIME_MS) live[id] = at;
  }
  return live;
}

export function visibleNotifications(
  notes: FrameNotification[],
  dismissals: Dismissals,
): FrameNotification[] {
  return notes.filter((note) => dismissals[note.id] === undefined);
}

export function readDismissals(storage: Storage | null, now: number): Dismissals {
  try {
    const parsed: unknown = JSON.parse(storage?.getItem(DISMISSED_KEY) ?? '{}');
    if (typeof parsed !== 'object' || parsed === null || Array.isArray(parsed)) return {};
    return liveDismissals(parsed as Dismissals, now);
  } catch {
    return {};
  }
}

export function writeDismissals(storage: Storage | null, dismissals: Dismissals): void {
  try {
    storage?.setItem(DISMISSED_KEY, JSON.stringify(dismissals));
  } catch {
    // Storage refused: the dismissal holds until the page reloads.
  }
}

export function bellCount(count: number): string {
  return count > 9 ? '9+' : String(count);
}

const SEVERITY_ORDER: Severity[] = ['critical', 'warning', 'info'];

export function worstSeverity(notes: FrameNotification[]): Severity | null {
  return (
    SEVERITY_ORDER.find((severity) => notes.some((note) => note.severity === severity)) ?? null
  );
}
