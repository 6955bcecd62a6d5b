// What the web view says about the network: whether it is online, and when it comes back.

export interface Connectivity {
  isOnline(): boolean;
  /** Calls `run` whenever the web view reports that it is online again; returns the remover. */
  onOnline(run: () => void): () => void;
}

export const webViewConnectivity: Connectivity = {
  // Without a navigator (never in a web view) nothing says offline, so the engine tries.
  isOnline: () => (globalThis as { navigator?: { onLine?: unknown } }).navigator?.onLine !== false,
  onOnline(run) {
    const target = (globalThis as { window?: Partial<EventTarget> }).window;
    if (typeof target?.addEventListener !== 'function') return () => undefined;
    const listener = () => run();
    target.addEventListener('online', listener);
    return () => target.removeEventListener?.('online', listener);
  },
};
