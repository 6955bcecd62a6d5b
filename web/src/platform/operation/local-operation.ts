// How every local variant of a domain operation reports a failure: one log line naming the
// operation, and the failure itself passed on, so its message, kind and bridge code reach the
// caller as they arose. Something thrown that is not an Error becomes one of kind `other`.

import { errorKind, errorMessage, KindedError } from '../../lib/errors';

export async function localOperation<T>(name: string, work: () => Promise<T>): Promise<T> {
  try {
    return await work();
  } catch (error) {
    console.error(`[desktop-db.${name}] failed:`, error);
    if (error instanceof Error) throw error;
    throw new KindedError(errorMessage(error), errorKind(error), { cause: error });
  }
}
