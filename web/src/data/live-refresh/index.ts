// The page's live-refresh service and the hook through which a screen registers with it.

import { useEffect, useRef } from 'react';
import { runSync } from '../../sync/engine';
import { invalidateDataset } from '../dataset';
import { invalidate } from '../facade/data-source';
import { LiveRefreshHub, type LiveRefreshOptions } from './live-refresh';
import { pageEnv } from './live-refresh-env';

export { channelName, LiveRefreshHub } from './live-refresh';
export type { LiveRefreshOptions } from './live-refresh';

let hub: LiveRefreshHub | null = null;

function pageHub(): LiveRefreshHub {
  hub ??= new LiveRefreshHub({
    env: pageEnv(),
    runSync,
    invalidateAll: () => {
      invalidate();
      invalidateDataset();
    },
  });
  return hub;
}

/** Registers a screen; the returned function ends the registration. */
export function startLiveRefresh(options: LiveRefreshOptions): () => void {
  return pageHub().register(options);
}

/**
 * Keeps a screen registered while it is shown. The registration restarts when the business,
 * the tables or the options change; the newest refresh procedure is always the one called.
 */
export function useLiveRefresh(options: LiveRefreshOptions): void {
  const { businessId, tables, refresh, allowGlobal = false, debounceMs } = options;
  const latestRefresh = useRef(refresh);
  useEffect(() => {
    latestRefresh.current = refresh;
  });
  const tableKey = tables.join(',');
  useEffect(
    () =>
      startLiveRefresh({
        businessId,
        tables: tableKey === '' ? [] : tableKey.split(','),
        refresh: () => latestRefresh.current(),
        allowGlobal,
        ...(debounceMs !== undefined ? { debounceMs } : {}),
      }),
    [businessId, tableKey, allowGlobal, debounceMs],
  );
}
