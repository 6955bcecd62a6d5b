import { describe, expect, it } from 'vitest';
import { connectivityReport } from './connectivity';
import { INSTALL_POSTPONE_MS, installPostponed, postponeInstall } from './install-postpone';
import { MemoryStorage } from '../../../tests/support/web-view';

const listen = () => undefined;

describe('connectivity report', () => {
  it.each([
    [
      'a web view that says it is online',
      { navigator: { onLine: true }, addEventListener: listen },
      true,
      'Connected',
    ],
    [
      'a web view that says it is offline',
      { navigator: { onLine: false }, addEventListener: listen },
      false,
      'Offline',
    ],
    ['a web view that cannot tell', { navigator: {}, addEventListener: listen }, true, 'Connected'],
    ['no web view at all', {}, true, 'Browser environment'],
  ])('%s', (_case, scope, online, message) => {
    const report = connectivityReport(scope, 42);
    expect(report).toEqual({
      isOnline: online,
      status: online ? 'online' : 'offline',
      message,
      lastCheckedAt: 42,
    });
  });
});

describe('install card postponement', () => {
  it('keeps the card away for seven days, then offers it again', () => {
    const storage = new MemoryStorage();
    expect(installPostponed(storage, 0)).toBe(false);
    postponeInstall(storage, 1000);
    expect(installPostponed(storage, 1000 + INSTALL_POSTPONE_MS - 1)).toBe(true);
    expect(installPostponed(storage, 1000 + INSTALL_POSTPONE_MS)).toBe(false);
  });
});
