// The root of the page in both modes: the failure boundary, the one toast, the update banner,
// and per mode either the desktop sync engine and updater or the web-app install card and the
// offline page cache.

import { useEffect, type ReactNode } from 'react';
import { isDesktopMode } from '../../host/bridge';
import { startSyncEngine, stopSyncEngine } from '../../sync/engine';
import { ToastProvider } from '../../ui';
import { startDesktopUpdater, stopDesktopUpdater } from '../updater/desktop-updater';
import { UpdateBanner } from '../updater/UpdateBanner';
import { ErrorBoundary } from './ErrorBoundary';
import { InstallCard } from './InstallCard';
import { registerOfflineCache } from './offline-cache';
import './frame.css';

/** Runs the sync engine and the updater while the desktop window is open. */
function useDesktopServices(desktop: boolean): void {
  useEffect(() => {
    if (!desktop) return undefined;
    startSyncEngine();
    startDesktopUpdater();
    const stop = () => {
      stopSyncEngine();
      stopDesktopUpdater();
    };
    window.addEventListener('pagehide', stop);
    return () => {
      window.removeEventListener('pagehide', stop);
      stop();
    };
  }, [desktop]);
}

export function AppRoot({ children }: { children: ReactNode }) {
  const desktop = isDesktopMode();
  useDesktopServices(desktop);
  useEffect(() => {
    if (!desktop) registerOfflineCache();
  }, [desktop]);

  return (
    <ErrorBoundary>
      <ToastProvider>
        <UpdateBanner />
        {children}
        {desktop ? null : <InstallCard />}
      </ToastProvider>
    </ErrorBoundary>
  );
}
