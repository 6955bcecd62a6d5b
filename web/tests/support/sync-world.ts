// What sync engine tests share: a korvani-cloud on its own database with two stores and their
// users, a korvani-desktop bridge server with a fresh local store, the front end's cloud client
// pointed at the cloud, and a network switch the test controls.
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { vi } from 'vitest';
import { authCall } from '../../src/platform/cloud/auth';
import type { Connectivity } from '../../src/sync/connectivity';
import {
  cloudClient as harnessClient,
  followLink,
  lastMailTo,
  linkIn,
  type CloudServer,
} from './cloud-server';

const run = promisify(execFile);

export const PASSWORD = 'Counter-Top-42';
export const STORE_A = 'store-kato';
export const STORE_B = 'store-mbale';
export const OWNER_A = 'owner@kato.example';
export const CASHIER_A = 'cashier@kato.example';
export const OWNER_B = 'owner@mbale.example';

export async function psql(databaseUrl: string, text: string): Promise<string> {
  const args = ['--no-psqlrc', '-v', 'ON_ERROR_STOP=1', '-qAt', '-d', databaseUrl];
  const { stdout } = await run('psql', [...args, '-c', text], { maxBuffer: 64 * 1024 * 1024 });
  return stdout.trim();
}

async function confirmedUser(server: CloudServer, email: string): Promise<string> {
  const { data, error } = await harnessClient(server).auth.signUp({ email, password: PASSWORD });
  if (error || !data.user) throw new Error(`sign-up failed: ${error?.message}`);
  await followLink(linkIn(await lastMailTo(server, email)));
  return data.user.id;
}

export interface StoreUsers {
  ownerA: string;
  cashierA: string;
  ownerB: string;
}

/** Points the front end at the cloud and makes the two stores with their users. */
export async function seedStores(server: CloudServer, cloudUrl = server.url): Promise<StoreUsers> {
  if (typeof WebSocket === 'undefined') vi.stubGlobal('WebSocket', class {});
  vi.stubEnv('VITE_KORVANI_CLOUD_URL', cloudUrl);
  vi.stubEnv('VITE_KORVANI_CLOUD_KEY', server.publishableKey);
  const ownerA = await confirmedUser(server, OWNER_A);
  const cashierA = await confirmedUser(server, CASHIER_A);
  const ownerB = await confirmedUser(server, OWNER_B);
  await psql(
    server.databaseUrl,
    `INSERT INTO businesses (id, name, "createdAt") VALUES
       ('${STORE_A}', 'Kato Hardware', '2024-01-01T00:00:00.000Z'),
       ('${STORE_B}', 'Mbale Agro', '2024-01-01T00:00:00.000Z');
     INSERT INTO users (uid, email, role, "businessId") VALUES
       ('${ownerA}', '${OWNER_A}', 'business_owner', '${STORE_A}'),
       ('${cashierA}', '${CASHIER_A}', 'cashier', '${STORE_A}'),
       ('${ownerB}', '${OWNER_B}', 'business_owner', '${STORE_B}')`,
  );
  return { ownerA, cashierA, ownerB };
}

export async function signInAs(email: string): Promise<void> {
  await signOut();
  const { error } = await authCall((auth) =>
    auth.signInWithPassword({ email, password: PASSWORD }),
  );
  if (error) throw new Error(`sign-in of ${email} failed: ${error.message}`);
}

export async function signOut(): Promise<void> {
  await authCall((auth) => auth.signOut({ scope: 'local' }));
}

/** The web view's network state, switched by the test. */
export class NetworkSwitch implements Connectivity {
  online = true;
  readonly #listeners = new Set<() => void>();

  isOnline(): boolean {
    return this.online;
  }

  onOnline(run: () => void): () => void {
    this.#listeners.add(run);
    return () => this.#listeners.delete(run);
  }

  goOffline(): void {
    this.online = false;
  }

  comeBack(): void {
    this.online = true;
    for (const listener of this.#listeners) listener();
  }

  get listenerCount(): number {
    return this.#listeners.size;
  }
}
