// A store with staff accounts in a real korvani-cloud, made the way real accounts come to be:
// each person signs up and follows the mailed confirmation link; the store and the profile
// rows (role, status) are then written with SQL, as an administrator's screens would.
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import type { Browser } from 'playwright-core';
import { inject } from 'vitest';
import { cloudClient, followLink, type CloudServer, type Mail } from '../../support/cloud-server';
import { launchBrowser, linkIn, startE2eCloud, type E2eCloud } from './app';

const run = promisify(execFile);

/** The cloud as the page sees it: the address and key the bundle was built with. */
export interface CloudAccess {
  readonly server: CloudServer;
  readonly url: string;
  readonly publishableKey: string;
}

export interface StaffMember {
  readonly email: string;
  readonly name: string;
  readonly role: string;
  readonly status: 'active' | 'inactive';
}

export interface Store {
  readonly id: string;
  readonly name: string;
  readonly businessType?: string;
}

/** Rows of a query on the cloud's database, each row's columns joined by "|". */
export async function sql(access: CloudAccess, text: string): Promise<string[]> {
  const args = ['--no-psqlrc', '-v', 'ON_ERROR_STOP=1', '-At', '-d', access.server.databaseUrl];
  const { stdout } = await run('psql', [...args, '-c', text]);
  return stdout.split('\n').filter((line) => line !== '');
}

/** Quotes a text as an SQL literal. */
export function literal(text: string): string {
  return `'${text.replace(/'/g, "''")}'`;
}

async function newestMailTo(access: CloudAccess, to: string): Promise<Mail> {
  for (let attempt = 0; attempt < 50; attempt += 1) {
    const response = await fetch(`${access.url}/dev/mail`, {
      headers: { apikey: access.publishableKey },
    });
    if (!response.ok) throw new Error(`GET /dev/mail answered ${response.status}`);
    const mail = ((await response.json()) as Mail[]).filter((entry) => entry.to === to).at(-1);
    if (mail) return mail;
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
  throw new Error(`no mail to ${to} arrived`);
}

/** Signs `email` up and follows its confirmation link; answers the new identity's id. */
export async function confirmedIdentity(
  access: CloudAccess,
  email: string,
  password: string,
): Promise<string> {
  const client = cloudClient({
    ...access.server,
    url: access.url,
    publishableKey: access.publishableKey,
  });
  const { data, error } = await client.auth.signUp({ email, password });
  if (error || !data.user) throw new Error(`sign-up of ${email} failed: ${error?.message}`);
  await followLink(linkIn(await newestMailTo(access, email)));
  return data.user.id;
}

/** Creates the store and one confirmed account with a profile per member; answers their uids. */
export async function seedStoreStaff(
  access: CloudAccess,
  store: Store,
  staff: readonly StaffMember[],
  password: string,
): Promise<Map<string, string>> {
  const uids = new Map<string, string>();
  for (const member of staff) {
    uids.set(member.email, await confirmedIdentity(access, member.email, password));
  }
  const profiles = staff.map(
    (member) =>
      `(${[uids.get(member.email)!, member.email, member.name, member.role, store.id, store.name, member.status].map(literal).join(', ')})`,
  );
  const type = store.businessType === undefined ? null : literal(store.businessType);
  await sql(
    access,
    `INSERT INTO businesses (id, name, ${type ? '"businessType", ' : ''}"createdAt")
       VALUES (${literal(store.id)}, ${literal(store.name)}, ${type ? `${type}, ` : ''}'2024-01-01T00:00:00.000Z');
     INSERT INTO users (uid, email, "displayName", role, "businessId", "businessName", status)
       VALUES ${profiles.join(', ')}`,
  );
  return uids;
}

/** The cloud of `startE2eCloud` as the page sees it. */
export function accessTo(cloud: E2eCloud): CloudAccess {
  const { publishableKey } = inject('korvaniE2eApp');
  return { server: cloud.server, url: cloud.url, publishableKey };
}

/** A web-mode journey file's world: the cloud serving the app, the store with its staff, and
 * the file's one browser. */
export interface StoreWorld {
  readonly cloud: E2eCloud;
  readonly browser: Browser;
  readonly access: CloudAccess;
  /** Each member's identity id by email. */
  readonly uids: Map<string, string>;
  stop(): Promise<void>;
}

export async function startStoreWorld(
  store: Store,
  staff: readonly StaffMember[],
  password: string,
): Promise<StoreWorld> {
  const cloud = await startE2eCloud();
  let browser: Browser | undefined;
  const stop = async () => {
    await browser?.close();
    await cloud.stop();
  };
  try {
    browser = await launchBrowser();
    const access = accessTo(cloud);
    const uids = await seedStoreStaff(access, store, staff, password);
    return { cloud, browser, access, uids, stop };
  } catch (error) {
    await stop();
    throw error;
  }
}
