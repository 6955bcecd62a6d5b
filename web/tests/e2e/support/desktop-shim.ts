// Desktop mode in Chromium: a bundle built with the development bridge shim, whose bridge
// address lies under the page's own origin, and the page-side forwarding of those requests to
// a real `korvani-desktop --serve-bridge`. The release bundle is built elsewhere and never
// contains the shim.
import { execFile } from 'node:child_process';
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import type { Page } from 'playwright-core';
import type { BridgeServer } from '../../support/bridge-server';

const run = promisify(execFile);
const webDir = resolve(dirname(fileURLToPath(import.meta.url)), '../../..');

/** Where the page believes the bridge lives, under its own origin. */
export const BRIDGE_PATH = '/__bridge';

export interface ShimBundleOptions {
  /** The origin the bundle is served from. */
  readonly origin: string;
  /** The cloud address baked into the bundle. */
  readonly cloudUrl: string;
  readonly publishableKey: string;
  readonly bridge: BridgeServer;
}

/** Builds the shim bundle into a fresh temporary folder and answers the folder. */
export async function buildShimBundle(options: ShimBundleOptions): Promise<string> {
  const distDir = mkdtempSync(join(tmpdir(), 'korvani-e2e-shim-'));
  await run(
    join(webDir, 'node_modules/.bin/vite'),
    ['build', '--mode', 'shim', '--outDir', distDir],
    {
      cwd: webDir,
      env: {
        ...process.env,
        VITE_KORVANI_CLOUD_URL: options.cloudUrl,
        VITE_KORVANI_CLOUD_KEY: options.publishableKey,
        VITE_KORVANI_BRIDGE_URL: `${options.origin}${BRIDGE_PATH}`,
        VITE_KORVANI_BRIDGE_TOKEN: options.bridge.token,
      },
      maxBuffer: 16 * 1024 * 1024,
    },
  );
  return distDir;
}

/** Sends the page's bridge requests on to the bridge server. */
export async function forwardBridge(page: Page, origin: string, bridge: BridgeServer) {
  await page.route(`${origin}${BRIDGE_PATH}/**`, async (route) => {
    const path = new URL(route.request().url()).pathname.slice(BRIDGE_PATH.length);
    try {
      const response = await route.fetch({ url: `${bridge.baseUrl}${path}` });
      await route.fulfill({ response });
    } catch (error) {
      // A reload or a closed page abandons its open channel polls; their answers have nowhere
      // to go. Anything else fails the request in the page, where the shim reports it.
      if (page.isClosed()) return;
      console.warn(`[e2e] bridge request ${path} not forwarded: ${String(error)}`);
      await route.abort().catch(() => undefined);
    }
  });
}
