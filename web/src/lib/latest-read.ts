// A value read again on every event that may change it. Reads overlap when events come close
// together, and their answers can arrive in any order: an older read that finishes last would
// put a stale value back on screen until the next event. Only the newest read's answer counts.

export interface LatestRead {
  /** Starts a read; its answer is dropped if another read starts before it finishes. */
  (): void;
  /** Drops every answer still to come (the reader is gone). */
  close(): void;
}

export function latestRead<T>(
  read: () => Promise<T>,
  apply: (value: T) => void,
  fail: (error: unknown) => void,
): LatestRead {
  let newest = 0;
  let open = true;
  const trigger = () => {
    newest += 1;
    const mine = newest;
    read().then(
      (value) => {
        if (open && mine === newest) apply(value);
      },
      (error: unknown) => {
        if (open && mine === newest) fail(error);
      },
    );
  };
  return Object.assign(trigger, {
    close() {
      open = false;
    },
  });
}
