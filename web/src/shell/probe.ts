// Start-up facts for the window smoke test: index.html records whether the bridge
// existed before any script ran; the start page adds the rest once the local
// database open has settled.

export interface StartupProbe {
  bridgeBeforeScripts?: boolean;
  mode?: 'desktop' | 'web';
  dbReady?: boolean;
  dbError?: string | null;
  secureContext?: boolean;
  subtle?: boolean;
  localStorage?: boolean;
  localStorageBefore?: string | null;
  done?: boolean;
}

declare global {
  interface Window {
    __korvaniProbe?: StartupProbe;
  }
}

const PROBE_KEY = 'korvani:probe';

export function completeProbe(result: {
  mode: 'desktop' | 'web';
  dbReady: boolean;
  dbError: string | null;
}): void {
  const storage = probeLocalStorage();
  window.__korvaniProbe = {
    ...window.__korvaniProbe,
    ...result,
    secureContext: window.isSecureContext,
    subtle: typeof crypto !== 'undefined' && !!crypto.subtle,
    localStorage: storage.works,
    localStorageBefore: storage.before,
    done: true,
  };
}

// Reports the value a previous page load left, so a second run can see that storage persists.
function probeLocalStorage(): { works: boolean; before: string | null } {
  try {
    const before = window.localStorage.getItem(PROBE_KEY);
    const written = new Date().toISOString();
    window.localStorage.setItem(PROBE_KEY, written);
    return { works: window.localStorage.getItem(PROBE_KEY) === written, before };
  } catch (error) {
    console.warn('[probe] local storage is not usable:', error);
    return { works: false, before: null };
  }
}
