// A korvani-desktop bridge server that a test can kill outright (SIGKILL, as a crash or a
// power cut would) at a chosen bridge command, and start again on the same configuration
// folder and so the same SQLite file.
import { spawn, type ChildProcess } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { installDevShim, type InstalledDevShim } from '../../src/host/dev-shim';
import { desktopBinary } from './bridge-server';

const STARTUP_LIMIT_MS = 20_000;

export class KillableBridge {
  #child: ChildProcess | null = null;
  #shim: InstalledDevShim | null = null;
  #commands = 0;
  #killAt = Number.POSITIVE_INFINITY;
  kills = 0;

  constructor(readonly configDir: string) {}

  async start(): Promise<void> {
    this.#killAt = Number.POSITIVE_INFINITY;
    const token = randomBytes(24).toString('hex');
    const child = spawn(desktopBinary(), ['--serve-bridge', '127.0.0.1:0'], {
      env: { ...process.env, KORVANI_BRIDGE_TOKEN: token, KORVANI_CONFIG_DIR: this.configDir },
      stdio: ['ignore', 'pipe', 'ignore'],
    });
    this.#child = child;
    const baseUrl = await listeningAddress(child);
    this.#shim = installDevShim({ baseUrl, token, quiet: true });
    const bridge = globalThis.__KORVANI_BRIDGE__;
    if (!bridge) throw new Error('the development shim installed no bridge');
    // Every command passes here, so the kill can land between any two of them, or while one
    // is on its way to the host.
    globalThis.__KORVANI_BRIDGE__ = {
      invoke: (cmd, args) => {
        this.#commands += 1;
        const answer = bridge.invoke(cmd, args);
        if (this.#commands >= this.#killAt) this.kill();
        return answer;
      },
      channel: (onMessage, onEnd) => bridge.channel(onMessage, onEnd),
    };
  }

  /** Kills the process when the `n`th command from now has been sent. */
  killAfter(n: number): void {
    this.#commands = 0;
    this.#killAt = n;
  }

  get alive(): boolean {
    return this.#child !== null && this.#child.exitCode === null && this.#child.signalCode === null;
  }

  kill(): void {
    this.#killAt = Number.POSITIVE_INFINITY;
    if (!this.alive) return;
    this.kills += 1;
    this.#child?.kill('SIGKILL');
  }

  async stop(): Promise<void> {
    this.#shim?.uninstall();
    this.#shim = null;
    const child = this.#child;
    if (child === null || child.exitCode !== null || child.signalCode !== null) return;
    const exited = new Promise<void>((done) => child.once('exit', () => done()));
    child.kill('SIGTERM');
    await exited;
  }

  /** Waits for a killed process to be gone, so its port and file locks are released. */
  async reaped(): Promise<void> {
    const child = this.#child;
    if (child === null || !child.killed || child.exitCode !== null || child.signalCode !== null) {
      return;
    }
    await new Promise<void>((done) => child.once('exit', () => done()));
  }
}

function listeningAddress(child: ChildProcess): Promise<string> {
  return new Promise((resolve, reject) => {
    let stdout = '';
    const timer = setTimeout(
      () => reject(new Error('the bridge server did not start')),
      STARTUP_LIMIT_MS,
    );
    child.stdout?.on('data', (chunk: Buffer) => {
      stdout += chunk.toString();
      const match = /listening on (http:\/\/\S+)/.exec(stdout);
      if (match?.[1]) {
        clearTimeout(timer);
        resolve(match[1]);
      }
    });
    child.once('exit', (code, signal) => {
      clearTimeout(timer);
      reject(new Error(`the bridge server exited early (code ${code}, signal ${signal})`));
    });
  });
}
