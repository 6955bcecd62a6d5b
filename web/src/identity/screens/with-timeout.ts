// A request that has not settled in time fails with a message the screen can show.

export const DEFAULT_TIMEOUT_MESSAGE = 'Request timed out. Please try again.';

export class TimeoutError extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'TimeoutError';
  }
}

/** Settles like `request`, or fails with TimeoutError(message) once `ms` have passed. */
export function withTimeout<T>(
  request: PromiseLike<T>,
  ms: number,
  message: string = DEFAULT_TIMEOUT_MESSAGE,
): Promise<T> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const timeout = new Promise<never>((_resolve, reject) => {
    timer = setTimeout(() => reject(new TimeoutError(message)), ms);
  });
  return Promise.race([Promise.resolve(request), timeout]).finally(() => clearTimeout(timer));
}
