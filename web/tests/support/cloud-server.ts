// Starts a real `korvani-cloud --dev` for one test file, on a fresh database of the run's
// PostgreSQL cluster (postgres.global.ts), and offers what cloud tests need: its address and
// publishable key, the development mailbox, and supabase-js clients pointed at it.
import { spawn, execFile, type ChildProcess } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { existsSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { createClient, type SupabaseClientOptions } from '@supabase/supabase-js';
import { inject } from 'vitest';
import { startPgbouncer, throughPgbouncer, type Pgbouncer } from './pgbouncer';

const webDir = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const STARTUP_LIMIT_MS = 30_000;
const run = promisify(execFile);

export interface Mail {
  to: string;
  subject: string;
  text: string;
  html: string;
}

export interface CloudServer {
  /** Base address, e.g. "http://127.0.0.1:41234"; supabase-js takes it as the project URL. */
  readonly url: string;
  readonly publishableKey: string;
  /** The HS256 secret the server signs access tokens with (for tests that forge tokens). */
  readonly jwtSecret: string;
  /** Where mail links send users back to. */
  readonly siteUrl: string;
  /** This server's own database, for direct inspection in tests. */
  readonly databaseUrl: string;
  /** Every mail the server has sent, oldest first. */
  mailbox(): Promise<Mail[]>;
  /** What the server wrote to standard error so far. */
  logs(): string;
  stop(): Promise<void>;
}

export interface CloudServerOptions {
  siteUrl?: string;
  /** Further flags for korvani-cloud. */
  args?: string[];
}

export function cloudBinary(): string {
  return process.env.KORVANI_CLOUD_BIN ?? resolve(webDir, '../build/cloud/korvani-cloud');
}

export async function startCloudServer(options: CloudServerOptions = {}): Promise<CloudServer> {
  const binary = cloudBinary();
  if (!existsSync(binary)) {
    throw new Error(`korvani-cloud not found at ${binary}; build it or set KORVANI_CLOUD_BIN`);
  }
  const databaseUrl = await createDatabase();
  const pooler: Pgbouncer | undefined = throughPgbouncer()
    ? await startPgbouncer(databaseUrl)
    : undefined;
  const siteUrl = options.siteUrl ?? 'http://localhost:5173';
  const publishableKey = `sb_publishable_${randomBytes(24).toString('base64url').slice(0, 31)}`;
  const jwtSecret = randomBytes(32).toString('hex');

  // Secrets go through the environment, not the command line.
  const child = spawn(
    binary,
    ['--dev', '--listen', '127.0.0.1:0', '--site-url', siteUrl, ...(options.args ?? [])],
    {
      env: {
        ...process.env,
        KORVANI_CLOUD_DATABASE_URL: pooler?.url ?? databaseUrl,
        KORVANI_CLOUD_DIRECT_DATABASE_URL: databaseUrl,
        KORVANI_CLOUD_JWT_SECRET: jwtSecret,
        KORVANI_CLOUD_PUBLISHABLE_KEY: publishableKey,
      },
      stdio: ['ignore', 'pipe', 'pipe'],
    },
  );
  let stderr = '';
  child.stderr?.on('data', (chunk: Buffer) => {
    stderr += chunk.toString();
  });

  let url: string;
  try {
    url = await waitForListeningLine(child, () => stderr);
  } catch (error) {
    await stopProcess(child);
    await pooler?.stop();
    await dropDatabase(databaseUrl);
    throw error;
  }

  return {
    url,
    publishableKey,
    jwtSecret,
    siteUrl,
    databaseUrl,
    async mailbox() {
      const response = await fetch(`${url}/dev/mail`, { headers: { apikey: publishableKey } });
      if (!response.ok) throw new Error(`GET /dev/mail answered ${response.status}`);
      return (await response.json()) as Mail[];
    },
    logs: () => stderr,
    async stop() {
      await stopProcess(child);
      await pooler?.stop();
      await dropDatabase(databaseUrl);
    },
  };
}

/**
 * Node 20 has no WebSocket, and supabase-js builds its realtime client eagerly. This stand-in
 * lets every other part of the client work there; opening a channel fails with a clear reason.
 */
class MissingWebSocket {
  constructor() {
    throw new Error('This Node has no WebSocket: run the tests on Node 22+ for realtime.');
  }
}

type RealtimeClientOptions = NonNullable<SupabaseClientOptions<'public'>['realtime']>;

/** A supabase-js client of the server that keeps its session in memory only. */
export function cloudClient(server: CloudServer, options: SupabaseClientOptions<'public'> = {}) {
  const realtime: RealtimeClientOptions = { ...options.realtime };
  if (!('WebSocket' in globalThis)) {
    realtime.transport = MissingWebSocket as unknown as NonNullable<
      RealtimeClientOptions['transport']
    >;
  }
  return createClient(server.url, server.publishableKey, {
    ...options,
    realtime,
    auth: {
      persistSession: false,
      autoRefreshToken: false,
      detectSessionInUrl: false,
      ...options.auth,
    },
  });
}

/** The newest mail to `to`; fails when there is none. */
export async function lastMailTo(server: CloudServer, to: string): Promise<Mail> {
  const mails = (await server.mailbox()).filter((mail) => mail.to === to.toLowerCase());
  const mail = mails.at(-1);
  if (!mail) throw new Error(`no mail to ${to}`);
  return mail;
}

/** The first web address in a mail's text. */
export function linkIn(mail: Mail): string {
  const match = /https?:\/\/\S+/.exec(mail.text);
  if (!match) throw new Error(`no link in mail "${mail.subject}"`);
  return match[0];
}

/** Opens a mail link the way a browser would and returns where it redirects to. */
export async function followLink(link: string): Promise<URL> {
  const response = await fetch(link, { redirect: 'manual' });
  const location = response.headers.get('location');
  if (response.status !== 303 || !location) {
    throw new Error(`expected a 303 redirect from ${link}, got ${response.status}`);
  }
  return new URL(location);
}

/** The parameters of a redirect's fragment, as supabase-js reads them. */
export function fragmentParams(url: URL): Record<string, string> {
  return Object.fromEntries(new URLSearchParams(url.hash.slice(1)));
}

export async function createDatabase(): Promise<string> {
  const adminUrl = inject('korvaniPostgresUrl');
  const name = `korvani_cloud_${process.pid}_${randomBytes(4).toString('hex')}`;
  await psql(adminUrl, `CREATE DATABASE ${name}`);
  const url = new URL(adminUrl);
  url.pathname = `/${name}`;
  return url.toString();
}

export async function dropDatabase(databaseUrl: string): Promise<void> {
  const url = new URL(databaseUrl);
  const name = url.pathname.slice(1);
  url.pathname = '/postgres';
  try {
    await psql(url.toString(), `DROP DATABASE IF EXISTS ${name} WITH (FORCE)`);
  } catch (error) {
    console.warn(`[cloud-server] could not drop ${name}:`, error);
  }
}

async function psql(url: string, sql: string): Promise<void> {
  await run('psql', ['--no-psqlrc', '-v', 'ON_ERROR_STOP=1', '-q', '-d', url, '-c', sql]);
}

export function waitForListeningLine(child: ChildProcess, stderr: () => string): Promise<string> {
  return new Promise((resolvePromise, reject) => {
    let stdout = '';
    const timer = setTimeout(
      () => fail(`no "listening on" line within ${STARTUP_LIMIT_MS} ms`),
      STARTUP_LIMIT_MS,
    );
    function fail(reason: string) {
      clearTimeout(timer);
      reject(new Error(`korvani-cloud did not start: ${reason}\n${stderr()}`));
    }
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

export async function stopProcess(child: ChildProcess): Promise<void> {
  if (child.exitCode !== null || child.signalCode !== null) return;
  const exited = new Promise<void>((done) => child.once('exit', () => done()));
  child.kill('SIGTERM');
  const forced = setTimeout(() => child.kill('SIGKILL'), 5_000);
  await exited;
  clearTimeout(forced);
}
