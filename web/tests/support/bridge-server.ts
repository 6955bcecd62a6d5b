// Starts a real `korvani-desktop --serve-bridge` for one test (or one test file) and
// installs the development shim so that the front end's bridge client reaches it.
import { spawn, type ChildProcess } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import type { KorvaniBridge } from '../../src/host/bridge';
import { installDevShim } from '../../src/host/dev-shim';

const webDir = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const STARTUP_LIMIT_MS = 20_000;

export function desktopBinary(): string {
  return process.env.KORVANI_DESKTOP_BIN ?? resolve(webDir, '../build/host/korvani-desktop');
}

export interface BridgeServer {
  readonly baseUrl: string;
  readonly token: string;
  readonly configDir: string;
  /** Removes the shim (if installed), stops the process and deletes a temporary folder it made. */
  stop(): Promise<void>;
}

export interface StartOptions {
  /** Configuration folder of the host; a fresh temporary one unless given. */
  configDir?: string;
  /** Put the bridge object on globalThis (default true). */
  installShim?: boolean;
}

export async function startBridgeServer(options: StartOptions = {}): Promise<BridgeServer> {
  const binary = desktopBinary();
  if (!existsSync(binary)) {
    throw new Error(`korvani-desktop not found at ${binary}; build it or set KORVANI_DESKTOP_BIN`);
  }
  const ownDir = options.configDir === undefined;
  const configDir = options.configDir ?? mkdtempSync(join(tmpdir(), 'korvani-config-'));
  const token = randomBytes(24).toString('hex');

  const child = spawn(binary, ['--serve-bridge', '127.0.0.1:0'], {
    env: { ...process.env, KORVANI_BRIDGE_TOKEN: token, KORVANI_CONFIG_DIR: configDir },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let baseUrl: string;
  try {
    baseUrl = await waitForListeningLine(child);
    await waitUntilAnswering(baseUrl, token);
  } catch (error) {
    await stopProcess(child);
    if (ownDir) rmSync(configDir, { recursive: true, force: true });
    throw error;
  }

  const shim =
    options.installShim === false ? null : installDevShim({ baseUrl, token, quiet: true });
  return {
    baseUrl,
    token,
    configDir,
    async stop() {
      shim?.uninstall();
      await stopProcess(child);
      if (ownDir) rmSync(configDir, { recursive: true, force: true });
    },
  };
}

/** The bridge object the shim installed, for raw commands in test set-up. */
export function installedBridge(): KorvaniBridge {
  const bridge = globalThis.__KORVANI_BRIDGE__;
  if (!bridge) throw new Error('No bridge object is installed.');
  return bridge;
}

/** Wraps the installed bridge so that tests can see every command sent through it. */
export function recordCommands(): string[] {
  const bridge = installedBridge();
  const commands: string[] = [];
  globalThis.__KORVANI_BRIDGE__ = {
    invoke(cmd, args) {
      commands.push(cmd);
      return bridge.invoke(cmd, args);
    },
    channel: (onMessage, onEnd) => bridge.channel(onMessage, onEnd),
  };
  return commands;
}

function waitForListeningLine(child: ChildProcess): Promise<string> {
  return new Promise((resolvePromise, reject) => {
    let stdout = '';
    let stderr = '';
    const timer = setTimeout(
      () => fail(`no "listening on" line within ${STARTUP_LIMIT_MS} ms`),
      STARTUP_LIMIT_MS,
    );
    function fail(reason: string) {
      clearTimeout(timer);
      reject(new Error(`korvani-desktop --serve-bridge did not start: ${reason}\n${stderr}`));
    }
    child.stderr?.on('data', (chunk: Buffer) => {
      stderr += chunk.toString();
    });
    child.stdout?.on('data', (chunk: Buffer) => {
      stdout += chunk.toString();
      const match = /listening on (http:\/\/\S+)/.exec(stdout);
      if (match?.[1]) {
        clearTimeout(timer);
        resolvePromise(match[1]);
      }
    });
    child.once('error', (error) => fail(error.message));
    child.once('exit', (code, signal) => fail(`exited early (code ${code}, signal ${signal})`));
  });
}

async function waitUntilAnswering(baseUrl: string, token: string): Promise<void> {
  let lastError: unknown;
  for (let attempt = 0; attempt < 100; attempt += 1) {
    try {
      const response = await fetch(`${baseUrl}/invoke`, {
        method: 'POST',
        headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' },
        body: JSON.stringify({ cmd: 'plugin:app|version', args: {} }),
      });
      await response.text();
      return;
    } catch (error) {
      lastError = error;
      await new Promise((done) => setTimeout(done, 100));
    }
  }
  throw new Error(`the bridge server at ${baseUrl} never answered`, { cause: lastError });
}

async function stopProcess(child: ChildProcess): Promise<void> {
  if (child.exitCode !== null || child.signalCode !== null) return;
  const exited = new Promise<void>((done) => child.once('exit', () => done()));
  child.kill('SIGTERM');
  const forced = setTimeout(() => child.kill('SIGKILL'), 5_000);
  await exited;
  clearTimeout(forced);
}
