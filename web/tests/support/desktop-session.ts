// One desktop window's local store for a test file: a korvani-desktop bridge server for the
// whole file, and before each test a fresh web view with a fixed device id, a console whose
// lines are recorded instead of printed, and the named local tables emptied.
import { afterAll, afterEach, beforeAll, beforeEach, vi, type MockInstance } from 'vitest';
import { DEVICE_ID_KEY } from '../../src/platform/device-id';
import { execute } from '../../src/store/db';
import { startBridgeServer, type BridgeServer } from './bridge-server';
import { installWebView, type WebView } from './web-view';

type ConsoleSpy = MockInstance<(...parts: unknown[]) => void>;

export interface DesktopSession {
  readonly view: WebView;
  readonly info: ConsoleSpy;
  readonly warnings: ConsoleSpy;
  readonly errors: ConsoleSpy;
}

export interface DesktopSessionOptions {
  /** The device id the window's storage holds. */
  device: string;
  /** Local tables emptied before each test, in this order. */
  emptyTables: readonly string[];
}

/** Registers the file's hooks; the answer's fields are the current test's. */
export function openDesktopSessions(options: DesktopSessionOptions): DesktopSession {
  let server: BridgeServer | undefined;
  let current: DesktopSession | undefined;

  beforeAll(async () => {
    server = await startBridgeServer();
  });

  afterAll(async () => {
    await server?.stop();
  });

  beforeEach(async () => {
    const view = installWebView();
    view.storage.setItem(DEVICE_ID_KEY, options.device);
    current = {
      view,
      info: vi.spyOn(console, 'info').mockImplementation(() => undefined),
      warnings: vi.spyOn(console, 'warn').mockImplementation(() => undefined),
      errors: vi.spyOn(console, 'error').mockImplementation(() => undefined),
    };
    for (const table of options.emptyTables) await execute(`DELETE FROM ${table}`);
  });

  afterEach(() => {
    vi.useRealTimers();
    current?.view.restore();
  });

  const now = (): DesktopSession => {
    if (!current) throw new Error('the desktop session is only there inside a test');
    return current;
  };
  return {
    get view() {
      return now().view;
    },
    get info() {
      return now().info;
    },
    get warnings() {
      return now().warnings;
    },
    get errors() {
      return now().errors;
    },
  };
}
