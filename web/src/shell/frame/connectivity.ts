// The connection state screens show: online unless the web view reports itself offline,
// followed through the window's online and offline events.

import { useEffect, useState } from 'react';

export interface ConnectivityReport {
  isOnline: boolean;
  status: 'online' | 'offline';
  message: 'Connected' | 'Offline' | 'Browser environment';
  lastCheckedAt: number;
}

interface WebViewLike {
  navigator?: { onLine?: unknown };
  addEventListener?: unknown;
}

export function connectivityReport(
  scope: WebViewLike | undefined = globalThis,
  now: number = Date.now(),
): ConnectivityReport {
  if (scope?.navigator === undefined || typeof scope.addEventListener !== 'function') {
    return { isOnline: true, status: 'online', message: 'Browser environment', lastCheckedAt: now };
  }
  const online = scope.navigator.onLine !== false;
  return {
    isOnline: online,
    status: online ? 'online' : 'offline',
    message: online ? 'Connected' : 'Offline',
    lastCheckedAt: now,
  };
}

/** The connectivity report, renewed on every online and offline event. */
export function useConnectivity(): ConnectivityReport {
  const [report, setReport] = useState(() => connectivityReport());
  useEffect(() => {
    const update = () => setReport(connectivityReport());
    window.addEventListener('online', update);
    window.addEventListener('offline', update);
    return () => {
      window.removeEventListener('online', update);
      window.removeEventListener('offline', update);
    };
  }, []);
  return report;
}
