// Desktop mode for one journey file: a real korvani-desktop bridge server, the bundle built
// with the development bridge shim, a korvani-cloud serving that bundle, and one Chromium.
// Pages opened here send their bridge requests on to the bridge server.
import { rmSync } from 'node:fs';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { expect, inject } from 'vitest';
import { startBridgeServer, type BridgeServer } from '../../support/bridge-server';
import type { CloudServer } from '../../support/cloud-server';
import { FlakyProxy } from '../../support/flaky-proxy';
import { psql } from '../../support/sync-world';
import { installWebView } from '../../support/web-view';
import { DESKTOP_VIEWPORT, launchBrowser, openPage, startCloudServing } from './app';
import { buildShimBundle, forwardBridge } from './desktop-shim';
import type { CloudAccess } from './store-staff';

export interface DesktopWorldOptions {
  /** Whether the bridge server also installs the shim in this process (so the test can act
   * as another till on the same local store); on unless turned off. */
  readonly installShim?: boolean;
  /** Whether this process gets the web view's local storage and window events. */
  readonly webView?: boolean;
  /** Whether the page's cloud calls go through a proxy whose link the test can cut. */
  readonly cloudProxy?: boolean;
}

export interface DesktopWorld {
  /** The origin the page is served from; the bridge lies under it. */
  readonly url: string;
  readonly bridge: BridgeServer;
  readonly cloud: CloudServer;
  readonly browser: Browser;
  /** Present when the world was started with `cloudProxy`. */
  readonly proxy: FlakyProxy | undefined;
  /** The cloud as the page sees it, for seeding accounts. */
  readonly access: CloudAccess;
  /** A query on the cloud's database, its output trimmed. */
  cloudSql(text: string): Promise<string>;
  /** A fresh browser profile whose bridge requests reach the bridge server. */
  openDesktopPage(
    viewport?: typeof DESKTOP_VIEWPORT,
  ): Promise<{ context: BrowserContext; page: Page; errors: string[] }>;
  stop(): Promise<void>;
}

interface Parts {
  bridge?: BridgeServer;
  proxy?: FlakyProxy;
  cloud?: CloudServer;
  browser?: Browser;
  distDir?: string;
}

async function stopParts(parts: Parts): Promise<void> {
  await parts.browser?.close();
  await parts.proxy?.stop();
  await parts.cloud?.stop();
  await parts.bridge?.stop();
  if (parts.distDir) rmSync(parts.distDir, { recursive: true, force: true });
}

/**
 * Starts the bridge server, builds the shim bundle, starts a cloud serving it and launches the
 * browser; `seed` runs once the cloud is up, before the browser starts. A failure part-way
 * stops what was started.
 */
export async function startDesktopWorld(
  options: DesktopWorldOptions = {},
  seed: (
    world: Pick<DesktopWorld, 'access' | 'cloudSql' | 'cloud'>,
  ) => Promise<void> = async () => {},
): Promise<DesktopWorld> {
  const app = inject('korvaniE2eApp');
  const url = `http://127.0.0.1:${app.port}`;
  const parts: Parts = {};
  try {
    parts.bridge = await startBridgeServer(
      options.installShim === false ? { installShim: false } : {},
    );
    if (options.webView !== false) installWebView();
    // The proxy only connects once asked, so it can stand before the cloud it leads to.
    if (options.cloudProxy) parts.proxy = await FlakyProxy.start(url);
    parts.distDir = await buildShimBundle({
      origin: url,
      cloudUrl: parts.proxy?.url ?? url,
      publishableKey: app.publishableKey,
      bridge: parts.bridge,
    });
    const cloud = await startCloudServing(parts.distDir);
    parts.cloud = cloud;
    const access: CloudAccess = { server: cloud, url, publishableKey: app.publishableKey };
    const cloudSql = (text: string) => psql(cloud.databaseUrl, text);
    await seed({ access, cloudSql, cloud });
    parts.browser = await launchBrowser();
    const { bridge, browser, proxy } = parts;
    return {
      url,
      bridge,
      cloud,
      browser,
      proxy,
      access,
      cloudSql,
      async openDesktopPage(viewport = DESKTOP_VIEWPORT) {
        const opened = await openPage(browser, viewport);
        await forwardBridge(opened.page, url, bridge);
        return opened;
      },
      stop: () => stopParts(parts),
    };
  } catch (error) {
    await stopParts(parts);
    throw error;
  }
}

/** The sync badge's "Sync Now" button. */
export function syncNowButton(page: Page) {
  return page.getByTestId('sync-badge').getByRole('button', { name: 'Sync Now' });
}

/** Presses "Sync Now" once and waits until `probe` on the cloud answers `expected`. */
export async function syncNowUntilCloudHas(
  page: Page,
  probe: () => Promise<string>,
  expected: string,
): Promise<void> {
  await syncNowButton(page).click();
  await expect.poll(probe, { timeout: 30_000 }).toBe(expected);
}
