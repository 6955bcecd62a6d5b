// Registers the service worker that keeps the app shell and an offline page, in web mode of
// a production build only: the desktop window serves its own files.

import { isDesktopMode } from '../../host/bridge';

export const OFFLINE_WORKER_URL = '/sw.js';

export function registerOfflineCache(): void {
  if (!import.meta.env.PROD || isDesktopMode()) return;
  if (typeof navigator === 'undefined' || !('serviceWorker' in navigator)) return;
  navigator.serviceWorker.register(OFFLINE_WORKER_URL).catch((error: unknown) => {
    console.warn('[frame] offline page cache not registered:', error);
  });
}
