// A queued change that can never be replayed as it is (malformed, of an unknown type, or
// refused by the cloud for its content): the push gives it up at once instead of retrying.

import { KindedError } from '../../lib/errors';

export class RefusedChangeError extends KindedError {
  constructor(message: string, options?: ErrorOptions) {
    super(message, 'refused', options);
    this.name = 'RefusedChangeError';
  }
}
