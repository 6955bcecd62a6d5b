// @vitest-environment jsdom
import { act, cleanup, renderHook } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { KindedError } from '../lib/errors';
import { useSaving } from './use-saving';

describe('useSaving', () => {
  afterEach(cleanup);

  it('shows a failed save, logs it, and clears the message when a later save succeeds', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const { result } = renderHook(() => useSaving('suppliers'));
    let release: () => void = () => undefined;
    let running: Promise<void> = Promise.resolve();

    act(() => {
      running = result.current.run(
        'record payment',
        () =>
          new Promise<void>((_resolve, reject) => {
            release = () =>
              reject(new KindedError('Payment exceeds supplier balance.', 'conflict'));
          }),
      );
    });
    expect(result.current.saving).toBe(true);
    await act(async () => {
      release();
      await running;
    });
    expect(result.current).toMatchObject({
      saving: false,
      error: 'Payment exceeds supplier balance.',
    });
    expect(log).toHaveBeenCalledWith('[suppliers] record payment failed:', expect.any(KindedError));

    await act(() => result.current.run('record payment', () => Promise.resolve()));
    expect(result.current).toMatchObject({ saving: false, error: null });
  });
});
