import { afterEach, describe, expect, it, vi } from 'vitest';
import { CloudNotConfiguredError } from './errors';
import { readSession } from './auth';
import { callFunction } from './rpc';
import { readTable } from './table-read';
import { insertRows } from './table-write';
import {
  cloudSettings,
  hostedAppBaseUrl,
  resolveCloudSettings,
  resolveHostedAppBaseUrl,
  runtimeConfig,
} from './settings';

const URL_SETTING = 'https://abcd.korvani.example';
const KEY = 'sb_publishable_0123456789abcdefghijklmnopqrstu';

describe('resolveCloudSettings', () => {
  it.each([
    ['address and key as given', { url: URL_SETTING, key: KEY }, { url: URL_SETTING, key: KEY }],
    [
      'address and key entered the wrong way round',
      { url: KEY, key: URL_SETTING },
      { url: URL_SETTING, key: KEY },
    ],
    [
      'loopback address over http',
      { url: 'http://127.0.0.1:54321/', key: KEY },
      { url: 'http://127.0.0.1:54321', key: KEY },
    ],
    [
      'blanks around both',
      { url: `  ${URL_SETTING}\n`, key: ` ${KEY} ` },
      { url: URL_SETTING, key: KEY },
    ],
    // Both look like addresses: nothing to swap, the key is passed on as given.
    [
      'two addresses',
      { url: URL_SETTING, key: 'https://other.example' },
      { url: URL_SETTING, key: 'https://other.example' },
    ],
  ])('%s', (_name, raw, expected) => {
    expect(resolveCloudSettings(raw)).toEqual({ ok: true, settings: expected });
  });

  it.each([
    ['nothing set', {}, 'no address or publishable key is set'],
    ['empty texts', { url: ' ', key: '' }, 'no address or publishable key is set'],
    ['no key', { url: URL_SETTING }, 'no publishable key is set'],
    ['no address', { key: KEY }, 'no address is set'],
    ['only an address, in the key setting', { key: URL_SETTING }, 'no publishable key is set'],
    ['two keys', { url: KEY, key: KEY }, 'the address is not a web address'],
    [
      'address without scheme',
      { url: 'abcd.korvani.example', key: KEY },
      'the address is not a web address',
    ],
    [
      'address with another scheme',
      { url: 'ftp://abcd.korvani.example', key: KEY },
      'the address is not a web address',
    ],
  ])('%s is not configured', (_name, raw, reason) => {
    expect(resolveCloudSettings(raw)).toEqual({ ok: false, reason });
  });
});

describe('a build without cloud settings', () => {
  afterEach(() => {
    vi.unstubAllEnvs();
  });

  it.each([
    ['a table read', () => readTable('products')],
    ['a table write', () => insertRows('products', { name: 'Cement' })],
    ['a server function', () => callFunction('record_credit_debt', { p_amount: 1 })],
    ['an auth call', () => readSession()],
  ])('fails %s with the not-configured message', async (_name, call) => {
    vi.stubEnv('VITE_KORVANI_CLOUD_URL', '');
    vi.stubEnv('VITE_KORVANI_CLOUD_KEY', KEY);
    const outcome = call();
    await expect(outcome).rejects.toBeInstanceOf(CloudNotConfiguredError);
    await expect(outcome).rejects.toThrow(
      'The cloud service is not configured: no address is set.',
    );
  });
});

describe('resolveHostedAppBaseUrl', () => {
  const PAGE = 'https://app.korvani.example';
  const HOSTED = 'https://korvani.example/trade';

  it.each([
    ['web mode uses the page origin', { pageOrigin: PAGE, desktop: false }, PAGE],
    [
      'web mode prefers a configured address',
      { configured: HOSTED, pageOrigin: PAGE, desktop: false },
      HOSTED,
    ],
    [
      'desktop mode uses the configured address',
      { configured: HOSTED, pageOrigin: 'app://localhost', desktop: true },
      HOSTED,
    ],
    ['trailing slashes are removed', { configured: `${HOSTED}///`, desktop: true }, HOSTED],
    [
      'an empty setting counts as none',
      { configured: '  ', pageOrigin: PAGE, desktop: false },
      PAGE,
    ],
  ])('%s', (_name, inputs, expected) => {
    expect(resolveHostedAppBaseUrl(inputs)).toBe(expected);
  });

  it.each([
    // The desktop window's origin is the host, which has no hosted routes.
    ['desktop mode without a setting', { pageOrigin: 'app://localhost', desktop: true }],
    ['a setting that is not a web address', { configured: 'korvani.example', desktop: false }],
    ['web mode without a page', { desktop: false }],
  ])('%s is not configured', (_name, inputs) => {
    expect(() => resolveHostedAppBaseUrl(inputs)).toThrow(CloudNotConfiguredError);
  });
});

describe('settings the desktop host names at start', () => {
  const RUNTIME_URL = 'http://127.0.0.1:54321';
  const RUNTIME_KEY = 'sb_publishable_runtime0123456789abcdefghijk';
  const WEB_APP = 'http://127.0.0.1:54321';

  afterEach(() => {
    vi.unstubAllEnvs();
    vi.unstubAllGlobals();
  });

  function build(url: string, key: string): void {
    vi.stubEnv('VITE_KORVANI_CLOUD_URL', url);
    vi.stubEnv('VITE_KORVANI_CLOUD_KEY', key);
    vi.stubEnv('VITE_KORVANI_WEB_APP_URL', '');
  }

  it.each([
    [
      'the host names both: they win over the build',
      { cloudUrl: RUNTIME_URL, publishableKey: RUNTIME_KEY },
      { url: RUNTIME_URL, key: RUNTIME_KEY },
    ],
    ['no host settings: the build', undefined, { url: URL_SETTING, key: KEY }],
    [
      'a host object without cloud fields: the build',
      { webAppUrl: WEB_APP },
      { url: URL_SETTING, key: KEY },
    ],
    [
      'fields that are not text count as absent',
      { cloudUrl: 42, publishableKey: ['x'] },
      { url: URL_SETTING, key: KEY },
    ],
  ])('%s', (_name, config, expected) => {
    build(URL_SETTING, KEY);
    vi.stubGlobal('__KORVANI_CONFIG__', config);
    expect(cloudSettings()).toEqual(expected);
  });

  // An address of one cloud with the key of another would fail every call obscurely.
  it('never pairs the host address with the build key', () => {
    build(URL_SETTING, KEY);
    vi.stubGlobal('__KORVANI_CONFIG__', { cloudUrl: RUNTIME_URL });
    expect(() => cloudSettings()).toThrow('no publishable key is set');
  });

  it('takes the hosted web app address from the host before the build', () => {
    build(URL_SETTING, KEY);
    vi.stubEnv('VITE_KORVANI_WEB_APP_URL', 'https://built.example');
    vi.stubGlobal('__KORVANI_CONFIG__', { webAppUrl: `${WEB_APP}/` });
    expect(hostedAppBaseUrl()).toBe(WEB_APP);
    vi.stubGlobal('__KORVANI_CONFIG__', {});
    expect(hostedAppBaseUrl()).toBe('https://built.example');
  });

  it('reads only text fields from what the host handed over', () => {
    expect(runtimeConfig(null)).toEqual({});
    expect(runtimeConfig('cloudUrl')).toEqual({});
    expect(runtimeConfig({ cloudUrl: ' ', webAppUrl: WEB_APP, extra: 1 })).toEqual({
      webAppUrl: WEB_APP,
    });
  });
});
