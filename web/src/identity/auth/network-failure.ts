// Whether a failed sign-in failed because the cloud could not be reached; only then may
// desktop mode fall back to the offline session.

import { toCloudError } from '../../platform/cloud/errors';
import { errorKind, KindedError } from '../../lib/errors';

export function isNetworkFailure(error: unknown, browserOnline: boolean): boolean {
  if (!browserOnline) return true;
  return errorKind(error instanceof KindedError ? error : toCloudError(error)) === 'network';
}
