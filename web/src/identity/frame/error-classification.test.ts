import { describe, expect, it } from 'vitest';
import {
  classifyFailure,
  failureReport,
  failureScreen,
  redactFailureMessage,
} from './error-classification';

describe('error boundary', () => {
  it('tells code-loading and network failures from the rest', () => {
    const cases: [string, string][] = [
      ['Loading chunk 42 failed.', 'chunk'],
      ['Failed to fetch dynamically imported module: /assets/Reports-x1.js', 'chunk'],
      ['Importing a module script failed.', 'chunk'],
      ['CSS chunk could not load: failed', 'chunk'],
      ['TypeError: Failed to fetch', 'network'],
      ['NetworkError when attempting to fetch resource.', 'network'],
      ['Load failed', 'network'],
      ["Cannot read properties of undefined (reading 'name')", 'unknown'],
    ];
    for (const [message, kind] of cases) expect(classifyFailure(message), message).toBe(kind);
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
