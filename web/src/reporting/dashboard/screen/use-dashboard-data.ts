// The dashboard's data: the five figure selectors through live loaders, the business type,
// the live-refresh registration and, in desktop mode, the count of changes waiting to sync.

import { useCallback, useEffect, useRef, useState, useSyncExternalStore } from 'react';
import { foldedRuns, type FoldedWork } from './folded-run';
import { invalidateDataset } from '../../../data/dataset';
import type { DatasetRow } from '../../../data/dataset';
import {
  LOAD_FAILED_MESSAGE,
  getBusiness,
  invalidate,
  isDesktopMode,
  useLiveLoader,
  getPendingCount,
} from '../../../data/facade';
import { useLiveRefresh } from '../../../data/live-refresh';
import { KindedError, errorKind, errorMessage } from '../../../lib/errors';
import { latestRead } from '../../../lib/latest-read';
import { normalizeBusinessType, type BusinessTypeKey } from '../../../platform/business-types';
import { DATA_CHANGED_EVENT, raiseWindowEvent } from '../../../platform/window-events';
import {
  MOST_SOLD_LIMIT,
  RECENT_ACTIVITY_LIMIT,
  RECENT_SALES_LIMIT,
  type ActivityFeedEntry,
  type DashboardStats,
  type MostSoldEntry,
  type TodaySummary,
} from './dashboard-selectors';
import {
  selectDashboardStats,
  selectMostSold,
  selectRecentActivity,
  selectRecentSales,
  selectTodaySummary,
} from './select-dashboard';

export const DASHBOARD_TABLES = [
  'products',
  'stock_items',
  'product_sales',
  'item_sales',
  'activity_logs',
  'businesses',
  'users',
] as const;

export const PENDING_POLL_MS = 10_000;

const NO_ROWS: DatasetRow[] = [];
const NO_ACTIVITY: ActivityFeedEntry[] = [];
const NO_TOP: MostSoldEntry[] = [];

export interface DashboardData {
  stats: DashboardStats | null;
  summary: TodaySummary | null;
  activity: ActivityFeedEntry[];
  recentSales: DatasetRow[];
  mostSold: MostSoldEntry[];
  error: string | null;
  businessType: BusinessTypeKey;
}

/** The refresh procedure folded (see foldedRuns); the newest `work` is the one that runs. */
function useFoldedRefresh(work: FoldedWork) {
  const latest = useRef(work);
  useEffect(() => {
    latest.current = work;
  });
  const runner = useRef<((broadcast: boolean) => Promise<void>) | null>(null);
  return useCallback((broadcast: boolean) => {
    runner.current ??= foldedRuns(() => latest.current);
    return runner.current(broadcast);
  }, []);
}

function useBusinessType(businessId: string): {
  businessType: BusinessTypeKey;
  readType: () => Promise<void>;
} {
  const [loaded, setLoaded] = useState<{ id: string; type: BusinessTypeKey } | null>(null);
  const readType = useCallback(async () => {
    try {
      const business = await getBusiness(businessId);
      if (business)
        setLoaded({ id: businessId, type: normalizeBusinessType(business.businessType) });
    } catch (error) {
      // The profile in use stays; the next refresh tries again.
      console.warn('[dashboard] business type unavailable:', errorMessage(error));
    }
  }, [businessId]);
  useEffect(() => {
    const first = () => void readType();
    first();
  }, [readType]);
  const businessType = loaded?.id === businessId ? loaded.type : 'other';
  return { businessType, readType };
}

/** The figures of `load`; a failure is logged and shown as the dashboard's one load error. */
async function figures<T>(what: string, load: () => Promise<T>): Promise<T> {
  try {
    return await load();
  } catch (error) {
    console.warn(`[dashboard] ${what} unavailable:`, errorMessage(error));
    throw new KindedError(LOAD_FAILED_MESSAGE, errorKind(error), { cause: error });
  }
}

export function useDashboardData(businessId: string, branchId: string | null): DashboardData {
  const inputs = [businessId, branchId];
  const stats = useLiveLoader<DashboardStats | null>(
    () => figures('stats', () => selectDashboardStats(businessId, branchId)),
    inputs,
    null,
  );
  const summary = useLiveLoader<TodaySummary | null>(
    () => figures('today summary', () => selectTodaySummary(businessId, branchId)),
    inputs,
    null,
  );
  const activity = useLiveLoader(
    () =>
      figures('activity', () => selectRecentActivity(businessId, RECENT_ACTIVITY_LIMIT, branchId)),
    inputs,
    NO_ACTIVITY,
  );
  const recentSales = useLiveLoader(
    () =>
      figures('recent sales', () => selectRecentSales(businessId, RECENT_SALES_LIMIT, branchId)),
    inputs,
    NO_ROWS,
  );
  const mostSold = useLiveLoader(
    () => figures('top sellers', () => selectMostSold(businessId, MOST_SOLD_LIMIT, branchId)),
    inputs,
    NO_TOP,
  );
  const { businessType, readType } = useBusinessType(businessId);

  const refresh = useFoldedRefresh(async (broadcast) => {
    if (isDesktopMode()) return;
    invalidate();
    invalidateDataset(businessId);
    await readType();
    if (broadcast) raiseWindowEvent(DATA_CHANGED_EVENT);
  });

  useLiveRefresh({
    businessId,
    tables: [...DASHBOARD_TABLES],
    refresh: () => void refresh(false),
  });
  useEffect(() => {
    if (!isDesktopMode()) void refresh(true);
  }, [businessId, refresh]);

  const error =
    stats.error ?? summary.error ?? activity.error ?? recentSales.error ?? mostSold.error ?? null;
  return {
    stats: stats.data,
    summary: summary.data,
    activity: activity.data,
    recentSales: recentSales.data,
    mostSold: mostSold.data,
    error,
    businessType,
  };
}

function subscribeOnline(listener: () => void): () => void {
  window.addEventListener('online', listener);
  window.addEventListener('offline', listener);
  return () => {
    window.removeEventListener('online', listener);
    window.removeEventListener('offline', listener);
  };
}

export function useOnline(): boolean {
  return useSyncExternalStore(subscribeOnline, () => navigator.onLine !== false);
}

/** Changes waiting to sync (desktop mode only): at start, on changes and connection events, every 10 s. */
export function usePendingCount(): number {
  const [count, setCount] = useState(0);
  useEffect(() => {
    if (!isDesktopMode()) return undefined;
    const read = latestRead(getPendingCount, setCount, (error: unknown) => {
      console.warn('[dashboard] pending count unavailable:', errorMessage(error));
      setCount(0);
    });
    read();
    const timer = window.setInterval(read, PENDING_POLL_MS);
    for (const event of [DATA_CHANGED_EVENT, 'online', 'offline']) {
      window.addEventListener(event, read);
    }
    return () => {
      read.close();
      window.clearInterval(timer);
      for (const event of [DATA_CHANGED_EVENT, 'online', 'offline']) {
        window.removeEventListener(event, read);
      }
    };
  }, []);
  return count;
}
