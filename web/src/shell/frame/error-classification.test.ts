import { describe, expect, it } from 'vitest';
import { CloudError } from '../../platform/cloud/errors';
import { CodeLoadError, loadCode } from './lazy-screen';
import {
  classifyFailure,
  failureReport,
  failureScreen,
  redactFailureMessage,
} from './error-classification';

describe('error boundary', () => {
  it('tells code-loading and network failures from the rest', async () => {
    const codeFailure = await loadCode(() =>
      Promise.reject(new TypeError('Failed to fetch dynamically imported module: /assets/R.js')),
    ).catch((error: unknown) => error);
    const cases: [unknown, string][] = [
      [codeFailure, 'chunk'],
      [new CodeLoadError('Importing a module script failed.'), 'chunk'],
      [new CloudError('TypeError: Failed to fetch', { status: 0 }), 'network'],
      [new CloudError('Gateway Timeout', { status: 504 }), 'network'],
      [new CloudError('permission denied', { status: 403, code: '42501' }), 'unknown'],
      [new TypeError("Cannot read properties of undefined (reading 'name')"), 'unknown'],
      // Words decide nothing: a render bug whose text mentions a chunk is still a render bug.
      [new Error('Loading chunk 42 failed.'), 'unknown'],
    ];
    for (const [error, kind] of cases) expect(classifyFailure(error), String(error)).toBe(kind);
  });

  it('offers the offline cache text only for code that failed to load while offline', () => {
    expect(failureScreen('chunk', false).title).toBe('Loading from offline cache');
    expect(failureScreen('chunk', true).actions.map((a) => a.label)).toEqual(['Reload to update']);
    expect(failureScreen('network', true).title).toBe('Something went wrong');
  });

  it('never lets a secret into a failure report, and cuts long messages', () => {
    const cases: [string, string][] = [
      ['login failed password=hunter2 for x', 'login failed password=[redacted] for x'],
      [
        'GET /rest?apikey=sb_publishable_x&access_token=eyJ.a.b',
        'GET /rest?apikey=[redacted]&access_token=[redacted]',
      ],
      ['SECRET=abc;next', 'SECRET=[redacted];next'],
      ['Authorization: Bearer eyJhbGciOi.J9.x-y_z', 'Authorization: Bearer [redacted]'],
    ];
    for (const [message, cleaned] of cases) expect(redactFailureMessage(message)).toBe(cleaned);
    expect(redactFailureMessage('x'.repeat(1500))).toHaveLength(1000);
    expect(failureReport('token=1', 'unknown', new Date(0))).toEqual({
      app: 'korvani-web',
      at: '1970-01-01T00:00:00.000Z',
      type: 'exception',
      message: 'token=[redacted]',
      context: { boundary: 'web', kind: 'unknown' },
    });
  });
});
