import { useEffect, useState } from 'react';
import { hasBridge } from './host/bridge';
import { errorMessage } from './lib/errors';
import { completeProbe } from './probe';
import { getDb } from './store/db';

type DbState = { kind: 'opening' } | { kind: 'ready' } | { kind: 'failed'; message: string };

export function StartPage() {
  const desktop = hasBridge();
  const [db, setDb] = useState<DbState>({ kind: 'opening' });

  useEffect(() => {
    if (!desktop) {
      completeProbe({ mode: 'web', dbReady: false, dbError: null });
      return;
    }
    let current = true;
    getDb().then(
      () => {
        completeProbe({ mode: 'desktop', dbReady: true, dbError: null });
        if (current) setDb({ kind: 'ready' });
      },
      (error: unknown) => {
        const message = errorMessage(error);
        console.error('[start] local database failed to open:', message);
        completeProbe({ mode: 'desktop', dbReady: false, dbError: message });
        if (current) setDb({ kind: 'failed', message });
      },
    );
    return () => {
      current = false;
    };
  }, [desktop]);

  if (!desktop) return <p>Web mode</p>;
  switch (db.kind) {
    case 'opening':
      return <p>Desktop mode — opening the local database…</p>;
    case 'ready':
      return <p>Desktop mode — local database ready</p>;
    case 'failed':
      return <p role="alert">Desktop mode — {db.message}</p>;
  }
}
