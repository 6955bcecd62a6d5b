// Keeps the notifications of the signed-in user current: on mount, every five minutes, and
// whenever the store's products or stock items change.

import { useCallback, useEffect, useRef, useState } from 'react';
import { loadDataset } from '../../data/dataset';
import { useLiveRefresh } from '../../data/live-refresh';
import { DATA_CHANGED_EVENT } from '../../platform/window-events';
import { errorMessage } from '../../lib/errors';
import {
  selectStockAlertFigures,
  type StockAlertFigures,
} from '../../reporting/dashboard/screen/dashboard-stats';
import {
  buildNotifications,
  NOTIFICATION_REFRESH_MS,
  readDismissals,
  visibleNotifications,
  writeDismissals,
  type Dismissals,
  type FrameNotification,
} from './notifications';

const STOCK_TABLES = ['products', 'stock_items'] as const;

function pageStorage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

function needsStockFigures(role: string | null | undefined): boolean {
  return role === 'store_manager' || role === 'salesperson';
}

/** The store's figures for every branch; null (no stock alerts) when they cannot be read. */
async function stockFigures(businessId: string): Promise<StockAlertFigures | null> {
  try {
    return selectStockAlertFigures(await loadDataset(businessId), null);
  } catch (error) {
    console.warn('[frame] stock notifications unavailable:', errorMessage(error));
    return null;
  }
}

/** The notifications of the moment, with the dismissals still in force. */
async function currentNotifications(
  role: string | null | undefined,
  businessId: string | null | undefined,
): Promise<{ notes: FrameNotification[]; dismissed: Dismissals }> {
  // Re-reading the dismissals lets old ones expire and another window's ones count.
  const dismissed = readDismissals(pageStorage(), Date.now());
  if (!businessId) return { notes: [], dismissed };
  const figures = needsStockFigures(role) ? await stockFigures(businessId) : null;
  const notes = buildNotifications({
    role,
    businessId,
    lowStock: figures?.lowStock ?? null,
    totalBatchProducts: figures?.totalBatchProducts ?? 0,
    now: new Date(),
  });
  return { notes, dismissed };
}

export interface NotificationsState {
  notifications: FrameNotification[];
  refresh: () => void;
  dismiss: (ids: string[]) => void;
}

export function useNotifications(
  role: string | null | undefined,
  businessId: string | null | undefined,
): NotificationsState {
  const [all, setAll] = useState<FrameNotification[]>([]);
  const [dismissals, setDismissals] = useState(() => readDismissals(pageStorage(), Date.now()));

  // A change reaches this hook twice (its own listener and live refresh): the calls of one
  // turn fold into one read, or the second would be handed the earlier dataset and make the
  // cache announce the fresh one to every screen again.
  const pending = useRef<ReturnType<typeof setTimeout> | null>(null);
  const refresh = useCallback(() => {
    if (pending.current !== null) return;
    pending.current = setTimeout(() => {
      pending.current = null;
      void currentNotifications(role, businessId).then(({ notes, dismissed }) => {
        setAll(notes);
        setDismissals(dismissed);
      });
    }, 0);
  }, [role, businessId]);
  useEffect(
    () => () => {
      if (pending.current !== null) clearTimeout(pending.current);
      pending.current = null;
    },
    [refresh],
  );

  useEffect(() => {
    refresh();
    const timer = window.setInterval(refresh, NOTIFICATION_REFRESH_MS);
    // The dataset cache announces a fresh copy that replaced the one handed out earlier.
    window.addEventListener(DATA_CHANGED_EVENT, refresh);
    return () => {
      window.clearInterval(timer);
      window.removeEventListener(DATA_CHANGED_EVENT, refresh);
    };
  }, [refresh]);

  useLiveRefresh({
    businessId: needsStockFigures(role) ? (businessId ?? null) : null,
    tables: needsStockFigures(role) && businessId ? STOCK_TABLES : [],
    refresh,
  });

  const dismiss = useCallback((ids: string[]) => {
    const storage = pageStorage();
    const now = Date.now();
    const next = readDismissals(storage, now);
    for (const id of ids) next[id] = now;
    writeDismissals(storage, next);
    setDismissals(next);
  }, []);

  return { notifications: visibleNotifications(all, dismissals), refresh, dismiss };
}
