// React binding of the live loader: a screen passes its load procedure, the inputs it depends
// on and an initial value, and re-renders with `data`, `loading` and `error`. A change of
// inputs starts a fresh loader; the latest procedure is always the one that runs.

import { useEffect, useMemo, useState, useSyncExternalStore } from 'react';
import { LiveLoader, type LiveLoaderState } from './live-loader';

function sameInputs(a: readonly unknown[], b: readonly unknown[]): boolean {
  return a.length === b.length && a.every((value, index) => Object.is(value, b[index]));
}

/** A number that changes exactly when one of the inputs does. */
function useInputsVersion(inputs: readonly unknown[]): number {
  const [seen, setSeen] = useState({ inputs, version: 0 });
  if (!sameInputs(seen.inputs, inputs)) {
    const next = { inputs, version: seen.version + 1 };
    setSeen(next);
    return next.version;
  }
  return seen.version;
}

export function useLiveLoader<T>(
  load: () => Promise<T>,
  inputs: readonly unknown[],
  initial: T,
): LiveLoaderState<T> & { reload: () => void } {
  const version = useInputsVersion(inputs);
  const loader = useMemo(
    () => new LiveLoader(load, initial),
    // Only the inputs decide when a fresh loader starts; `load` is handed over below and
    // `initial` counts at that moment.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [version],
  );
  // Declared before the start below, so the first run already uses this render's procedure.
  useEffect(() => {
    loader.replaceLoad(load);
  });
  useEffect(() => {
    loader.start();
    return () => loader.stop();
  }, [loader]);
  const state = useSyncExternalStore(loader.subscribe, () => loader.state);
  return { ...state, reload: () => void loader.run() };
}
