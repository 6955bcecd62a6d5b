// Several korvani-cloud processes on one database behind Debian's haproxy, as the cloud runs on
// more than one machine: the balancer's address stands in for the cloud, and each instance can
// be reached, killed and started again on its own port.
import { spawn, type ChildProcess } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import {
  cloudBinary,
  createDatabase,
  dropDatabase,
  stopProcess,
  waitForListeningLine,
  type CloudServer,
  type Mail,
} from './cloud-server';

const READY_LIMIT_MS = 30_000;

export interface CloudInstance extends CloudServer {
  /** Ends the process at once (SIGKILL), as a crashed machine would. */
  kill(): Promise<void>;
  /** Starts the process again on the same port. */
  restart(): Promise<void>;
}

export interface CloudCluster extends CloudServer {
  readonly instances: CloudInstance[];
}

export interface CloudClusterOptions {
  instances?: number;
  /** Further flags for every korvani-cloud. */
  args?: string[];
}

/** A free TCP port on loopback (free when asked; the caller binds it right away). */
async function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const probe = createServer();
    probe.once('error', reject);
    probe.listen(0, '127.0.0.1', () => {
      const address = probe.address();
      probe.close(() => {
        if (address && typeof address === 'object') resolve(address.port);
        else reject(new Error('no port'));
      });
    });
  });
}

async function waitUntilHealthy(url: string, publishableKey: string, logs: () => string) {
  const deadline = Date.now() + READY_LIMIT_MS;
  for (;;) {
    try {
      const response = await fetch(`${url}/auth/v1/health`, {
        headers: { apikey: publishableKey },
      });
      if (response.ok) return;
    } catch {
      // Not listening yet.
    }
    if (Date.now() > deadline) throw new Error(`${url} did not answer its health check\n${logs()}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

export async function startCloudCluster(options: CloudClusterOptions = {}): Promise<CloudCluster> {
  const count = options.instances ?? 2;
  const databaseUrl = await createDatabase();
  const siteUrl = 'http://localhost:5173';
  const publishableKey = `sb_publishable_${randomBytes(24).toString('base64url').slice(0, 31)}`;
  const jwtSecret = randomBytes(32).toString('hex');
  const dir = await mkdtemp(join(tmpdir(), 'korvani-cluster-'));
  const processes: (ChildProcess | undefined)[] = [];
  let stderr = '';
  const logs = () => stderr;

  async function launch(index: number, listen: string): Promise<string> {
    const child = spawn(
      cloudBinary(),
      [
        '--dev',
        '--listen',
        listen,
        '--site-url',
        siteUrl,
        '--trust-forwarded-for',
        ...(options.args ?? []),
      ],
      {
        env: {
          ...process.env,
          KORVANI_CLOUD_DATABASE_URL: databaseUrl,
          KORVANI_CLOUD_JWT_SECRET: jwtSecret,
          KORVANI_CLOUD_PUBLISHABLE_KEY: publishableKey,
        },
        stdio: ['ignore', 'pipe', 'pipe'],
      },
    );
    processes[index] = child;
    child.stderr?.on('data', (chunk: Buffer) => {
      stderr += `[cloud ${index + 1}] ${chunk.toString()}`;
    });
    return waitForListeningLine(child, logs);
  }

  let haproxy: ChildProcess | undefined;
  async function stopAll() {
    await Promise.all(
      [haproxy, ...processes].map((child) => (child ? stopProcess(child) : Promise.resolve())),
    );
  }

  try {
    // The first one prepares the schema; the others find it ready.
    const urls: string[] = [];
    for (let index = 0; index < count; index += 1) urls.push(await launch(index, '127.0.0.1:0'));
    const balancerPort = await freePort();
    const servers = urls
      .map(
        (url, index) =>
          `  server cloud${index + 1} ${new URL(url).host} check inter 200ms fall 1 rise 1`,
      )
      .join('\n');
    const config = `global
  maxconn 1024
defaults
  mode http
  timeout connect 2s
  timeout client 60s
  timeout server 60s
  timeout tunnel 1h
frontend cloud
  bind 127.0.0.1:${balancerPort}
  option forwardfor
  default_backend instances
backend instances
  balance roundrobin
  option httpchk
  http-check send meth GET uri /auth/v1/health hdr apikey ${publishableKey}
  http-check expect status 200
  retries 3
  option redispatch
${servers}
`;
    await writeFile(join(dir, 'haproxy.cfg'), config);
    haproxy = spawn('haproxy', ['-f', join(dir, 'haproxy.cfg'), '-db'], {
      stdio: ['ignore', 'ignore', 'pipe'],
    });
    haproxy.stderr?.on('data', (chunk: Buffer) => {
      stderr += `[haproxy] ${chunk.toString()}`;
    });
    const url = `http://127.0.0.1:${balancerPort}`;
    await waitUntilHealthy(url, publishableKey, logs);

    const mailbox = async (): Promise<Mail[]> => {
      // Every instance reads the one outbox table.
      const response = await fetch(`${url}/dev/mail`, { headers: { apikey: publishableKey } });
      if (!response.ok) throw new Error(`GET /dev/mail answered ${response.status}`);
      return (await response.json()) as Mail[];
    };
    const instances = urls.map((instanceUrl, index): CloudInstance => {
      const host = new URL(instanceUrl).host;
      return {
        url: instanceUrl,
        publishableKey,
        jwtSecret,
        siteUrl,
        databaseUrl,
        mailbox,
        logs,
        stop: async () => {
          const child = processes[index];
          if (child) await stopProcess(child);
        },
        kill: async () => {
          const child = processes[index];
          if (!child || child.exitCode !== null || child.signalCode !== null) return;
          const exited = new Promise<void>((done) => child.once('exit', () => done()));
          child.kill('SIGKILL');
          await exited;
        },
        restart: async () => {
          await launch(index, host);
          await waitUntilHealthy(instanceUrl, publishableKey, logs);
        },
      };
    });
    return {
      url,
      publishableKey,
      jwtSecret,
      siteUrl,
      databaseUrl,
      instances,
      mailbox,
      logs,
      async stop() {
        await stopAll();
        await dropDatabase(databaseUrl);
        await rm(dir, { recursive: true, force: true });
      },
    };
  } catch (error) {
    await stopAll();
    await dropDatabase(databaseUrl);
    await rm(dir, { recursive: true, force: true });
    throw error;
  }
}
