// @vitest-environment jsdom
import { cleanup, render, waitFor } from '@testing-library/react';
import { createElement as h } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { StartPage } from './StartPage';

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  delete window.__korvaniProbe;
});

// A bridge whose every command fails, as when the host cannot open the local database.
const failingBridge = {
  // eslint-disable-next-line @typescript-eslint/prefer-promise-reject-errors -- the host's way
  invoke: () => Promise.reject('the data folder is not writable'),
  channel: () => {
    throw new Error('no channels here');
  },
};

describe('start page', () => {
  it.each([
    ['web mode', null, { mode: 'web', dbReady: false }],
    [
      'desktop mode with a local database that fails to open',
      failingBridge,
      { mode: 'desktop', dbReady: false },
    ],
  ])(
    'shows no text of its own in %s and completes the start-up probe',
    async (_name, bridge, probe) => {
      vi.spyOn(console, 'error').mockImplementation(() => undefined);
      vi.spyOn(console, 'warn').mockImplementation(() => undefined);
      if (bridge !== null) vi.stubGlobal('__KORVANI_BRIDGE__', bridge);
      const { container } = render(h(StartPage));
      await waitFor(() => expect(window.__korvaniProbe?.done).toBe(true));
      expect(window.__korvaniProbe).toMatchObject(probe);
      expect(container.textContent).toBe('');
    },
  );
});
