// Where the cloud project and the hosted web app live. The desktop host may name them when the
// program starts (window.__KORVANI_CONFIG__, set before any page script); otherwise they come
// from build settings. A build that lacks them still starts, and every cloud call then fails
// with one clear message.

import { isDesktopMode } from '../../host/bridge';
import { CloudNotConfiguredError } from './errors';

export interface RawCloudSettings {
  readonly url?: string | undefined;
  readonly key?: string | undefined;
}

export interface CloudSettings {
  readonly url: string;
  readonly key: string;
}

export type CloudSettingsResult =
  | { readonly ok: true; readonly settings: CloudSettings }
  | { readonly ok: false; readonly reason: string };

export function looksLikeWebAddress(text: string): boolean {
  if (!/^https?:\/\//i.test(text)) return false;
  try {
    return new URL(text).host !== '';
  } catch {
    return false;
  }
}

function withoutTrailingSlashes(text: string): string {
  return text.replace(/\/+$/, '');
}

/**
 * Checks the two settings. The address and key are easy to enter the wrong way round, so
 * when only the key looks like a web address the two are swapped.
 */
export function resolveCloudSettings(raw: RawCloudSettings): CloudSettingsResult {
  let url = raw.url?.trim() ?? '';
  let key = raw.key?.trim() ?? '';
  if (!looksLikeWebAddress(url) && looksLikeWebAddress(key)) [url, key] = [key, url];
  if (url === '' && key === '')
    return { ok: false, reason: 'no address or publishable key is set' };
  if (url === '') return { ok: false, reason: 'no address is set' };
  if (key === '') return { ok: false, reason: 'no publishable key is set' };
  if (!looksLikeWebAddress(url)) return { ok: false, reason: 'the address is not a web address' };
  return { ok: true, settings: { url: withoutTrailingSlashes(url), key } };
}

/** What the desktop host hands the page at start; every field is optional. */
export interface RuntimeConfig {
  readonly cloudUrl?: string;
  readonly publishableKey?: string;
  readonly webAppUrl?: string;
}

declare global {
  var __KORVANI_CONFIG__: unknown;
}

function textField(record: Record<string, unknown>, name: string): string | undefined {
  const value = record[name];
  return typeof value === 'string' && value.trim() !== '' ? value : undefined;
}

/** The host's run-time settings; fields that are absent or not text are left out. */
export function runtimeConfig(source: unknown = globalThis.__KORVANI_CONFIG__): RuntimeConfig {
  if (typeof source !== 'object' || source === null) return {};
  const record = source as Record<string, unknown>;
  const cloudUrl = textField(record, 'cloudUrl');
  const publishableKey = textField(record, 'publishableKey');
  const webAppUrl = textField(record, 'webAppUrl');
  return {
    ...(cloudUrl !== undefined ? { cloudUrl } : {}),
    ...(publishableKey !== undefined ? { publishableKey } : {}),
    ...(webAppUrl !== undefined ? { webAppUrl } : {}),
  };
}

/**
 * The address and key to use: the run-time pair when the host names either of them (an
 * address from one place never meets a key from the other), else the build's.
 */
export function chooseCloudSettings(
  runtime: RuntimeConfig,
  build: RawCloudSettings,
): RawCloudSettings {
  if (runtime.cloudUrl !== undefined || runtime.publishableKey !== undefined) {
    return { url: runtime.cloudUrl, key: runtime.publishableKey };
  }
  return build;
}

/** The cloud project's settings, or the failure every cloud call reports. */
export function cloudSettings(): CloudSettings {
  const result = resolveCloudSettings(
    chooseCloudSettings(runtimeConfig(), {
      url: import.meta.env.VITE_KORVANI_CLOUD_URL,
      key: import.meta.env.VITE_KORVANI_CLOUD_KEY,
    }),
  );
  if (!result.ok) throw new CloudNotConfiguredError(result.reason);
  return result.settings;
}

export interface HostedAppInputs {
  readonly configured?: string | undefined;
  readonly pageOrigin?: string | undefined;
  readonly desktop: boolean;
}

/**
 * The hosted web app's base address without trailing slashes. In the browser the page itself
 * is the hosted web app unless a build names another address; the desktop window's own origin
 * is the host, which has no such routes, so desktop builds need the configured address.
 */
export function resolveHostedAppBaseUrl(inputs: HostedAppInputs): string {
  const configured = inputs.configured?.trim() ?? '';
  if (configured !== '') {
    if (!looksLikeWebAddress(configured)) {
      throw new CloudNotConfiguredError('the hosted web app address is not a web address');
    }
    return withoutTrailingSlashes(configured);
  }
  if (inputs.desktop) {
    throw new CloudNotConfiguredError('no hosted web app address is set for the desktop program');
  }
  const origin = inputs.pageOrigin ?? '';
  if (!looksLikeWebAddress(origin)) {
    throw new CloudNotConfiguredError(
      'no hosted web app address is set and the page has no origin',
    );
  }
  return withoutTrailingSlashes(origin);
}

function pageOrigin(): string | undefined {
  const location = (globalThis as { location?: { origin?: unknown } }).location;
  return typeof location?.origin === 'string' ? location.origin : undefined;
}

export function hostedAppBaseUrl(): string {
  return resolveHostedAppBaseUrl({
    configured: runtimeConfig().webAppUrl ?? import.meta.env.VITE_KORVANI_WEB_APP_URL,
    pageOrigin: pageOrigin(),
    desktop: isDesktopMode(),
  });
}
