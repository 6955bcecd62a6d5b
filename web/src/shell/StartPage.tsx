// The start page's own work: once the local database has opened (desktop mode), it completes
// the start-up probe the window smoke test reads. It shows nothing: the start page's wait
// message and its redirect are StartRedirect's.

import { useEffect } from 'react';
import { isDesktopMode } from '../host/bridge';
import { errorMessage } from '../lib/errors';
import { completeProbe } from './probe';
import { getDb } from '../store/db';

export function StartPage() {
  const desktop = isDesktopMode();

  useEffect(() => {
    if (!desktop) {
      completeProbe({ mode: 'web', dbReady: false, dbError: null });
      return;
    }
    getDb().then(
      () => completeProbe({ mode: 'desktop', dbReady: true, dbError: null }),
      (error: unknown) => {
        const message = errorMessage(error);
        console.error('[start] local database failed to open:', message);
        completeProbe({ mode: 'desktop', dbReady: false, dbError: message });
      },
    );
  }, [desktop]);

  return null;
}
