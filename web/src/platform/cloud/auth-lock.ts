// Serialises the front end's auth calls: calls under one lock name run one after another,
// in the order they were made. Each call fails after AUTH_CALL_TIMEOUT_MS, counted from when
// it was made, so that a request hanging on a bad connection can neither hold the sign-in
// screen nor block the calls queued behind it.

import { TimeoutError } from '../../lib/errors';
export const AUTH_CALL_TIMEOUT_MS = 25_000;
export const AUTH_TIMEOUT_MESSAGE = 'Auth request timed out. Please try again.';

export class AuthTimeoutError extends TimeoutError {
  constructor() {
    super(AUTH_TIMEOUT_MESSAGE);
    this.name = 'AuthTimeoutError';
  }
}

// Per lock name: settles when the last queued call has finished or given up.
const tails = new Map<string, Promise<void>>();

function settled(promise: Promise<unknown>): Promise<void> {
  return promise.then(
    () => undefined,
    () => undefined,
  );
}

export async function withAuthLock<T>(lockName: string, run: () => Promise<T>): Promise<T> {
  const previous = tails.get(lockName) ?? Promise.resolve();
  let timer: ReturnType<typeof setTimeout> | undefined;
  let timedOut = false;
  const deadlineAt = Date.now() + AUTH_CALL_TIMEOUT_MS;

  const deadline = new Promise<never>((_, reject) => {
    timer = setTimeout(() => {
      timedOut = true;
      reject(new AuthTimeoutError());
    }, AUTH_CALL_TIMEOUT_MS);
  });

  const work = previous.then(() => {
    // The caller has been (or is about to be) told the call timed out; running it now would
    // act on a request nobody waits for (a sign-in after the user gave up, for instance).
    if (timedOut || Date.now() >= deadlineAt) throw new AuthTimeoutError();
    const running = run();
    void running.catch((error: unknown) => {
      if (timedOut) console.warn(`[auth] ${lockName}: a timed-out call failed later:`, error);
    });
    return running;
  });

  const outcome = Promise.race([work, deadline]) as Promise<T>;
  const tail = settled(outcome);
  tails.set(lockName, tail);
  try {
    return await outcome;
  } finally {
    clearTimeout(timer);
    if (tails.get(lockName) === tail) tails.delete(lockName);
  }
}
