// How the root's error boundary tells a page that could not load its code from a network
// failure and from everything else, by the failure's kind, and how a failure report is
// cleaned before it leaves.

import { errorKind } from '../../lib/errors';
import { CodeLoadError } from './lazy-screen';

export type FailureKind = 'chunk' | 'network' | 'unknown';

export function classifyFailure(error: unknown): FailureKind {
  if (error instanceof CodeLoadError) return 'chunk';
  return errorKind(error) === 'network' ? 'network' : 'unknown';
}

export interface FailureScreen {
  title: string;
  body: string;
  actions: { label: string; target: 'reload' | 'home' }[];
}

export function failureScreen(kind: FailureKind, online: boolean): FailureScreen {
  if (kind === 'chunk' && !online) {
    return {
      title: 'Loading from offline cache',
      body: 'Some page resources are not yet cached offline. Please reconnect to load this page, then come back offline.',
      actions: [
        { label: 'Retry', target: 'reload' },
        { label: 'Go to Dashboard', target: 'home' },
      ],
    };
  }
  if (kind === 'chunk') {
    return {
      title: 'Update available',
      body: 'A new version of Korvani is available. Reload to get the latest update.',
      actions: [{ label: 'Reload to update', target: 'reload' }],
    };
  }
  return {
    title: 'Something went wrong',
    body: 'Please reload the page. If this keeps happening, contact support.',
    actions: [{ label: 'Reload page', target: 'reload' }],
  };
}

const MAX_REPORTED_MESSAGE = 1000;

/** Removes secrets from a failure message and cuts it to the reported length. */
export function redactFailureMessage(message: string): string {
  return message
    .replace(
      /(password|token|secret|key)=[^\s&;,]*/gi,
      (_match, word: string) => `${word}=[redacted]`,
    )
    .replace(/\bBearer\s+[A-Za-z0-9\-._~+/]+=*/gi, 'Bearer [redacted]')
    .slice(0, MAX_REPORTED_MESSAGE);
}

export function failureReport(message: string, kind: FailureKind, at: Date) {
  return {
    app: 'korvani-web',
    at: at.toISOString(),
    type: 'exception',
    message: redactFailureMessage(message),
    context: { boundary: 'web', kind },
  };
}
