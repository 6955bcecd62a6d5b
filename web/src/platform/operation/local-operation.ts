// How every local variant of an organisation operation reports a failure: one log line naming
// the operation, and an error whose message starts with the operation's name in brackets.

import { errorMessage } from '../../lib/errors';

export async function localOperation<T>(name: string, work: () => Promise<T>): Promise<T> {
  try {
    return await work();
  } catch (error) {
    console.error(`[desktop-db.${name}] failed:`, error);
    throw new Error(`[${name}] ${errorMessage(error)}`, { cause: error });
  }
}
