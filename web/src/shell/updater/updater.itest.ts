// The desktop updater against the real host: a release feed served on loopback, signed with
// a minisign key made for this run, and an "installer" that is a shell script leaving a
// marker file when the host runs it.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer, type Server, type ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import {
  afterAll,
  afterEach,
  beforeAll,
  beforeEach,
  describe,
  expect,
  it,
  vi,
  type MockInstance,
} from 'vitest';
import {
  recordCommands,
  startBridgeServer,
  type BridgeServer,
} from '../../../tests/support/bridge-server';
import { eventNames, installWebView, type WebView } from '../../../tests/support/web-view';
import { invoke } from '../../host/bridge';
import { checkAndInstall } from './desktop-updater';
import {
  UPDATE_AVAILABLE_EVENT,
  UPDATE_ERROR_EVENT,
  UPDATE_INSTALLING_EVENT,
  UPDATE_PROGRESS_EVENT,
  type UpdateAvailableDetail,
  type UpdateErrorDetail,
  type UpdateProgressDetail,
} from './update-events';

const INSTALLER_PATH = '/korvani-trade-installer.sh';
const RELEASE_NOTES = 'Faster stock counts.';
// Large enough that the download arrives in many pieces, so progress is reported more than once.
const INSTALLER_PADDING_BYTES = 256 * 1024;
const SERVE_CHUNK_BYTES = 16 * 1024;

/** A minisign key pair without a password, in its own folder. */
class SigningKey {
  readonly dir = mkdtempSync(join(tmpdir(), 'korvani-minisign-'));

  constructor() {
    minisign(['-G', '-W', '-p', this.#pub, '-s', this.#sec]);
  }

  get #pub(): string {
    return join(this.dir, 'key.pub');
  }

  get #sec(): string {
    return join(this.dir, 'key.sec');
  }

  /** The public key as the host takes it: Base64 of the whole key file. */
  publicKeySetting(): string {
    return readFileSync(this.#pub).toString('base64');
  }

  /** The feed's `signature` of `content`: Base64 of the whole .minisig file. */
  sign(content: Buffer): string {
    const data = join(this.dir, 'data');
    const sig = join(this.dir, 'data.minisig');
    writeFileSync(data, content);
    minisign(['-S', '-s', this.#sec, '-x', sig, '-m', data]);
    return readFileSync(sig).toString('base64');
  }

  remove(): void {
    rmSync(this.dir, { recursive: true, force: true });
  }
}

function minisign(args: string[]): void {
  execFileSync('minisign', args, { stdio: ['ignore', 'ignore', 'pipe'] });
}

/** The release feed on loopback: a manifest and one installer, both replaceable per test. */
class ReleaseFeed {
  manifest: unknown = null;
  installer: Buffer = Buffer.alloc(0);
  /** While set, the installer's bytes wait for it: a download that takes as long as the test wants. */
  gate: Promise<void> | null = null;
  readonly #server: Server;

  constructor() {
    this.#server = createServer((request, response) => {
      void this.#answer(request.url ?? '', response);
    });
  }

  async listen(): Promise<void> {
    await new Promise<void>((done) => this.#server.listen(0, '127.0.0.1', done));
  }

  get baseUrl(): string {
    const { port } = this.#server.address() as AddressInfo;
    return `http://127.0.0.1:${port}`;
  }

  close(): Promise<void> {
    this.#server.closeAllConnections();
    return new Promise((done) => this.#server.close(() => done()));
  }

  async #answer(path: string, response: ServerResponse): Promise<void> {
    if (path === '/latest.json') {
      response.writeHead(200, { 'Content-Type': 'application/json' });
      response.end(JSON.stringify(this.manifest));
      return;
    }
    if (path !== INSTALLER_PATH) {
      response.writeHead(404).end();
      return;
    }
    const bytes = this.installer;
    await this.gate;
    response.writeHead(200, {
      'Content-Type': 'application/octet-stream',
      'Content-Length': String(bytes.length),
    });
    for (let at = 0; at < bytes.length; at += SERVE_CHUNK_BYTES) {
      const chunk = bytes.subarray(at, at + SERVE_CHUNK_BYTES);
      await new Promise<void>((done, fail) =>
        response.write(chunk, (error) => (error ? fail(error) : done())),
      );
    }
    response.end();
  }
}

/** A shell script that records its arguments in `marker`; the padding after `exit` never runs. */
function installerScript(marker: string): Buffer {
  const script = `#!/bin/sh\nprintf '%s\\n' "$*" > '${marker}'\nexit 0\n`;
  const line = `# ${'x'.repeat(77)}\n`;
  return Buffer.from(script + line.repeat(Math.ceil(INSTALLER_PADDING_BYTES / line.length)));
}

function platformKey(): string {
  const arch = ({ x64: 'x86_64', arm64: 'aarch64', ia32: 'i686', arm: 'armv7' } as const)[
    process.arch as 'x64'
  ];
  return `linux-${arch}`;
}

function feedManifest(version: string, signature: string): unknown {
  return {
    version,
    notes: RELEASE_NOTES,
    pub_date: '2026-12-01T09:30:00Z',
    platforms: {
      [platformKey()]: { url: `${feed.baseUrl}${INSTALLER_PATH}`, signature },
    },
  };
}

function details<T>(name: string): T[] {
  return view.events
    .filter((event) => event.type === name)
    .map((event) => (event as CustomEvent<T>).detail);
}

/** Whether anything still answers at the bridge address the test started with. */
async function bridgeAnswers(): Promise<boolean> {
  try {
    await fetch(`${server.baseUrl}/invoke`, { method: 'POST', body: '{}' });
    return true;
  } catch {
    return false;
  }
}

function nextMajor(version: string): string {
  return `${Number(version.split('.')[0]) + 1}.0.0`;
}

let key: SigningKey;
let feed: ReleaseFeed;
let work: string;
let server: BridgeServer;
let view: WebView;
let commands: string[];
let currentVersion: string;
let warn: MockInstance<(...parts: unknown[]) => void>;

beforeAll(async () => {
  key = new SigningKey();
  feed = new ReleaseFeed();
  await feed.listen();
  vi.stubEnv('KORVANI_UPDATE_ENDPOINT', `${feed.baseUrl}/latest.json`);
  vi.stubEnv('KORVANI_UPDATE_PUBKEY', key.publicKeySetting());
});

afterAll(async () => {
  vi.unstubAllEnvs();
  await feed.close();
  key.remove();
});

// A bridge server per test: a successful update restarts it on another address.
beforeEach(async () => {
  work = mkdtempSync(join(tmpdir(), 'korvani-update-'));
  vi.stubEnv('KORVANI_DATA_DIR', join(work, 'data'));
  server = await startBridgeServer();
  currentVersion = await invoke<string>('plugin:app|version');
  commands = recordCommands();
  view = installWebView();
  warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
  vi.spyOn(console, 'info').mockImplementation(() => undefined);
});

afterEach(async () => {
  vi.restoreAllMocks();
  view.restore();
  await server.stop();
  rmSync(work, { recursive: true, force: true });
});

describe('desktop updater against the host', () => {
  it('downloads a newer signed release with growing progress, runs its installer and restarts', async () => {
    const marker = join(work, 'installed');
    const installer = installerScript(marker);
    const version = nextMajor(currentVersion);
    feed.installer = installer;
    feed.manifest = feedManifest(version, key.sign(installer));

    await checkAndInstall();

    const names = eventNames(view);
    expect(names[0]).toBe(UPDATE_AVAILABLE_EVENT);
    expect(names.at(-1)).toBe(UPDATE_INSTALLING_EVENT);
    expect(details<UpdateAvailableDetail>(UPDATE_AVAILABLE_EVENT)).toEqual([
      { version, notes: RELEASE_NOTES },
    ]);

    const progress = details<UpdateProgressDetail>(UPDATE_PROGRESS_EVENT);
    expect(progress.length).toBeGreaterThan(1);
    for (const [index, step] of progress.entries()) {
      expect(step.total).toBe(installer.length);
      if (index > 0) expect(step.downloaded).toBeGreaterThan(progress[index - 1]!.downloaded);
    }
    expect(progress.at(-1)?.downloaded).toBe(installer.length);

    // The host starts the installer detached; it writes the marker in its own time.
    await vi.waitFor(() => expect(readFileSync(marker, 'utf8')).toBe('--passive\n'), {
      timeout: 10_000,
    });
    expect(commands).toEqual([
      'plugin:updater|check',
      'plugin:updater|download_and_install',
      'plugin:process|restart',
    ]);
    // The restarted program binds a fresh port, so the address it answered on is gone.
    expect(await bridgeAnswers()).toBe(false);
    expect(warn).not.toHaveBeenCalledWith(
      expect.stringContaining('[korvani:updater]'),
      expect.anything(),
    );
  });

  it('starts no second check while a slow download is still running', async () => {
    const marker = join(work, 'installed');
    const installer = installerScript(marker);
    feed.installer = installer;
    feed.manifest = feedManifest(nextMajor(currentVersion), key.sign(installer));
    let release!: () => void;
    feed.gate = new Promise((resolve) => {
      release = resolve;
    });
    try {
      const first = checkAndInstall();
      await vi.waitFor(() => expect(commands).toContain('plugin:updater|download_and_install'), {
        timeout: 10_000,
      });
      // The six-hour check comes due in the middle of the download.
      await checkAndInstall();
      expect(commands).toEqual(['plugin:updater|check', 'plugin:updater|download_and_install']);
      release();
      await first;
    } finally {
      release();
      feed.gate = null;
    }
    expect(commands).toEqual([
      'plugin:updater|check',
      'plugin:updater|download_and_install',
      'plugin:process|restart',
    ]);
    expect(eventNames(view).filter((name) => name === UPDATE_AVAILABLE_EVENT)).toHaveLength(1);
  });

  it.each([
    {
      name: 'bytes changed after signing',
      release: (installer: Buffer) => {
        const signature = key.sign(installer);
        // One bit of the padding flipped: the script still runs the same if it ever ran.
        const tampered = Buffer.from(installer);
        tampered.writeUInt8(tampered.readUInt8(tampered.length - 2) ^ 0x01, tampered.length - 2);
        return { bytes: tampered, signature };
      },
      message: 'The signature verification failed',
    },
    {
      name: 'signed with another key',
      release: (installer: Buffer) => {
        const other = new SigningKey();
        try {
          return { bytes: installer, signature: other.sign(installer) };
        } finally {
          other.remove();
        }
      },
      message: expect.stringMatching(
        /^The signature verification failed: signed with key [0-9A-F]+, expected key [0-9A-F]+$/,
      ) as string,
    },
  ])('refuses an installer $name: error event, nothing saved or run, no restart', async (row) => {
    const marker = join(work, 'installed');
    const { bytes, signature } = row.release(installerScript(marker));
    feed.installer = bytes;
    feed.manifest = feedManifest(nextMajor(currentVersion), signature);

    await checkAndInstall();

    const names = eventNames(view);
    expect(names[0]).toBe(UPDATE_AVAILABLE_EVENT);
    expect(names).not.toContain(UPDATE_INSTALLING_EVENT);
    expect(details<UpdateErrorDetail>(UPDATE_ERROR_EVENT)).toEqual([{ message: row.message }]);
    expect(warn).toHaveBeenCalledWith('[korvani:updater] update failed:', row.message);

    // The installer is written to disk only after verification, and run only after that.
    const updates = join(work, 'data', 'updates');
    expect(existsSync(updates) ? readdirSync(updates) : []).toEqual([]);
    expect(existsSync(marker)).toBe(false);
    expect(commands).not.toContain('plugin:process|restart');
    expect(await bridgeAnswers()).toBe(true);
  });

  it.each([
    { name: 'the running version', version: () => currentVersion },
    { name: 'an older version', version: () => '0.9.0' },
  ])('does nothing when the feed offers $name', async (row) => {
    const installer = installerScript(join(work, 'installed'));
    feed.installer = installer;
    feed.manifest = feedManifest(row.version(), key.sign(installer));

    await checkAndInstall();

    expect(eventNames(view)).toEqual([]);
    expect(commands).toEqual(['plugin:updater|check']);
    expect(warn).not.toHaveBeenCalled();
  });
});
