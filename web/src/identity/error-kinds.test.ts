import { describe, expect, it } from 'vitest';
import { errorKind, TimeoutError } from '../lib/errors';
import { AuthTimeoutError } from '../platform/cloud/auth-lock';
import { CloudError } from '../platform/cloud/errors';
import { SnapshotHeldError } from '../sync/pull';
import { OfflineLoginError } from './offline-session';
import { RecoveryError } from './password-recovery';
import { RegistrationError } from './registration';

// Every failure the sign-up, recovery, offline sign-in, auth lock and pull raise carries a
// kind, so the screens and the sync engine branch on it and never on the text.
describe('kinds of identity and sync failures', () => {
  const lostConnection = new CloudError('Failed to fetch', { status: 0 });

  it.each<[string, Error, string]>([
    ['a registration refusal without a cause', new RegistrationError('Too short.'), 'refused'],
    [
      'a registration failure over a lost connection',
      new RegistrationError('Could not register.', { cause: lostConnection }),
      'network',
    ],
    [
      'a registration told the address may be taken',
      new RegistrationError('May be registered.', { kind: 'conflict' }),
      'conflict',
    ],
    ['a recovery refusal without a cause', new RecoveryError('Link expired.'), 'refused'],
    [
      'a recovery failure over a lost connection',
      new RecoveryError('Could not send.', { cause: lostConnection }),
      'network',
    ],
    [
      'an offline sign-in with the wrong password',
      new OfflineLoginError('wrong-password'),
      'refused',
    ],
    ['an offline sign-in on another device', new OfflineLoginError('other-device'), 'refused'],
    ['an offline sign-in of a revoked account', new OfflineLoginError('revoked'), 'forbidden'],
    ['an auth call that timed out', new AuthTimeoutError(), 'network'],
    ['a snapshot held back by queued changes', new SnapshotHeldError('products'), 'conflict'],
  ])('%s is of kind %s', (_case, failure, kind) => {
    expect(errorKind(failure)).toBe(kind);
  });

  it('keeps the timeout class for an auth call that timed out', () => {
    expect(new AuthTimeoutError()).toBeInstanceOf(TimeoutError);
  });
});
