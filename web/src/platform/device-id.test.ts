import { afterEach, describe, expect, it, vi } from 'vitest';
import { FailingStorage, installWebView } from '../../tests/support/web-view';
import { DEVICE_ID_KEY, getDeviceId } from './device-id';

afterEach(() => {
  vi.unstubAllGlobals();
});

const UUID_V4 = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

describe('device id', () => {
  it('is made once as a version-4 UUID and then read back unchanged', () => {
    const { storage } = installWebView();
    const first = getDeviceId();
    expect(first).toMatch(UUID_V4);
    expect(storage.getItem(DEVICE_ID_KEY)).toBe(first);
    expect(getDeviceId()).toBe(first);
  });

  it('keeps an id that is already stored', () => {
    const { storage } = installWebView();
    storage.setItem(DEVICE_ID_KEY, 'dev-existing');
    expect(getDeviceId()).toBe('dev-existing');
  });

  it('without a UUID source is "dev-" with a base-36 tail', () => {
    const { storage } = installWebView();
    vi.stubGlobal('crypto', { getRandomValues: crypto.getRandomValues.bind(crypto) });
    const id = getDeviceId();
    expect(id).toMatch(/^dev-[0-9a-z]{8,}$/);
    expect(storage.getItem(DEVICE_ID_KEY)).toBe(id);
  });

  it.each([
    ['refuses access', () => installWebView(new FailingStorage())],
    ['does not exist', () => vi.stubGlobal('localStorage', undefined)],
  ])('is "host-unassigned" when local storage %s', (_name, install) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    install();
    expect(getDeviceId()).toBe('host-unassigned');
    expect(warn).toHaveBeenCalled();
  });
});
