// @vitest-environment jsdom
// The notification bell hears a change twice in desktop mode, through its own listener and
// through live refresh. One change must give one dataset read and no second round of change
// events for every screen.
import { act, cleanup, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { dataSource } from '../../data/facade/data-source';
import { DATA_CHANGED_EVENT, emitDataChanged } from '../../platform/window-events';
import { useNotifications } from './use-notifications';

beforeEach(() => {
  // A Thursday morning in the machine's zone: no weekly summary joins the stock alert.
  vi.useFakeTimers({ now: new Date(2024, 5, 13, 10, 0) });
  // Desktop mode: the bridge is present; the reads below never reach it.
  vi.stubGlobal('__KORVANI_BRIDGE__', {
    invoke: () => Promise.resolve(null),
    channel: () => ({ id: 0, close: () => undefined }),
  });
  vi.spyOn(console, 'info').mockImplementation(() => undefined);
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.unstubAllGlobals();
  localStorage.clear();
});

describe('notifications and data changes', () => {
  it('read the dataset once per change and follow the new stock', async () => {
    let cement = 4;
    const none = () => Promise.resolve([]);
    for (const read of [
      'getStockItems',
      'getProductSalesHistory',
      'getItemSalesHistory',
    ] as const) {
      vi.spyOn(dataSource, read).mockImplementation(none);
    }
    vi.spyOn(dataSource, 'getActivityLogs').mockImplementation(none);
    const productReads = vi.spyOn(dataSource, 'getProducts').mockImplementation(() =>
      // Only the fields the stock alerts read.
      Promise.resolve([
        { id: 'p-cement', name: 'Cement 50kg', quantity: cement, lowStockThreshold: 5 },
      ] as never),
    );
    const { result } = renderHook(() => useNotifications('store_manager', 'store-kato'));
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(result.current.notifications.map((note) => note.body)).toEqual(['Cement 50kg (4 left)']);
    productReads.mockClear();
    const events: number[] = [];
    window.addEventListener(DATA_CHANGED_EVENT, () => events.push(Date.now()));

    cement = 2;
    act(() => emitDataChanged());
    await act(() => vi.advanceTimersByTimeAsync(10_000));

    expect(productReads).toHaveBeenCalledTimes(1);
    expect(events).toHaveLength(1);
    expect(result.current.notifications.map((note) => note.body)).toEqual(['Cement 50kg (2 left)']);
  });
});
