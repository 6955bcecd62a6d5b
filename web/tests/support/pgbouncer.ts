// Debian's pgbouncer in transaction mode in front of one test database, as a platform with many
// cloud instances pools its connections. With KORVANI_CLOUD_THROUGH_PGBOUNCER=1 every cloud
// server of the run talks to PostgreSQL through one of these (cloud-server.ts).
import { execFile, spawn, type ChildProcess } from 'node:child_process';
import { chownSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { connect, createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';

const READY_LIMIT_MS = 15_000;

export function throughPgbouncer(): boolean {
  return process.env.KORVANI_CLOUD_THROUGH_PGBOUNCER === '1';
}

export interface Pgbouncer {
  /** `databaseUrl` with the pooler's address in place of the server's. */
  readonly url: string;
  stop(): Promise<void>;
}

function freePort(): Promise<number> {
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

function accepts(port: number): Promise<boolean> {
  return new Promise((resolve) => {
    const socket = connect(port, '127.0.0.1');
    socket.once('connect', () => {
      socket.destroy();
      resolve(true);
    });
    socket.once('error', () => resolve(false));
  });
}

export async function startPgbouncer(databaseUrl: string): Promise<Pgbouncer> {
  const server = new URL(databaseUrl);
  const port = await freePort();
  const dir = mkdtempSync(join(tmpdir(), 'korvani-pgbouncer-'));
  writeFileSync(join(dir, 'users.txt'), `"${server.username}" ""\n`);
  writeFileSync(
    join(dir, 'pgbouncer.ini'),
    `[databases]
* = host=${server.hostname} port=${server.port}

[pgbouncer]
listen_addr = 127.0.0.1
listen_port = ${port}
unix_socket_dir =
auth_type = trust
auth_file = ${join(dir, 'users.txt')}
pool_mode = transaction
max_client_conn = 500
default_pool_size = 20
`,
  );
  // pgbouncer refuses to run as root; the test cluster's owner runs it then.
  const asRoot = process.getuid?.() === 0;
  if (asRoot) {
    const postgres = await userIds('postgres');
    for (const file of ['', 'users.txt', 'pgbouncer.ini'])
      chownSync(join(dir, file), postgres.uid, postgres.gid);
  }
  const command = asRoot ? 'runuser' : 'pgbouncer';
  const args = asRoot
    ? ['-u', 'postgres', '--', 'pgbouncer', join(dir, 'pgbouncer.ini')]
    : [join(dir, 'pgbouncer.ini')];
  const child: ChildProcess = spawn(command, args, { stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  child.stderr?.on('data', (chunk: Buffer) => {
    stderr += chunk.toString();
  });
  const deadline = Date.now() + READY_LIMIT_MS;
  while (!(await accepts(port))) {
    if (child.exitCode !== null || Date.now() > deadline) {
      child.kill('SIGKILL');
      rmSync(dir, { recursive: true, force: true });
      throw new Error(`pgbouncer did not start:\n${stderr}`);
    }
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  const pooled = new URL(databaseUrl);
  pooled.port = String(port);
  return {
    url: pooled.toString(),
    async stop() {
      if (child.exitCode === null && child.signalCode === null) {
        const exited = new Promise<void>((done) => child.once('exit', () => done()));
        child.kill('SIGTERM');
        await exited;
      }
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

async function userIds(name: string): Promise<{ uid: number; gid: number }> {
  const run = promisify(execFile);
  const [uid, gid] = await Promise.all([
    run('id', ['-u', name]).then(({ stdout }) => Number(stdout.trim())),
    run('id', ['-g', name]).then(({ stdout }) => Number(stdout.trim())),
  ]);
  return { uid, gid };
}
