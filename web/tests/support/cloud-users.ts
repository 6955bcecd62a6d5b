// Accounts and direct database access for tests that run the front end's cloud code against a
// real korvani-cloud (cloud-server.ts): confirmed users, signing in through the app's own auth
// client, SQL through psql, and the environment the app's cloud client reads.
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { vi } from 'vitest';
import { authCall } from '../../src/platform/cloud/auth';
import { cloudClient, followLink, lastMailTo, linkIn, type CloudServer } from './cloud-server';

const run = promisify(execFile);

export const TEST_PASSWORD = 'Counter-Top-42';

/** Runs SQL on the server's database as the superuser; answers psql's unaligned output. */
export async function sqlOn(server: CloudServer, text: string): Promise<string> {
  const args = ['--no-psqlrc', '-v', 'ON_ERROR_STOP=1', '-qAt', '-d', server.databaseUrl];
  const { stdout } = await run('psql', [...args, '-c', text]);
  return stdout.trim();
}

/** `value` as an SQL string literal. */
export function sqlLiteral(value: string): string {
  return `'${value.replaceAll("'", "''")}'`;
}

/** An INSERT of `row` into public.`table`, for the database owner, who passes every rule. */
export function insertRowStatement(table: string, row: Record<string, unknown>): string {
  const columns = Object.keys(row)
    .map((column) => `"${column}"`)
    .join(', ');
  return (
    `INSERT INTO public.${table} (${columns}) SELECT ${columns} ` +
    `FROM json_populate_record(NULL::public.${table}, ${sqlLiteral(JSON.stringify(row))});`
  );
}

/** Signs up `email` and follows the confirmation link; answers the new user's id. */
export async function confirmedUserOn(
  server: CloudServer,
  email: string,
  password = TEST_PASSWORD,
): Promise<string> {
  const { data, error } = await cloudClient(server).auth.signUp({ email, password });
  if (error || !data.user) throw new Error(`sign-up failed: ${error?.message}`);
  await followLink(linkIn(await lastMailTo(server, email)));
  return data.user.id;
}

/** Replaces the app's session with one for `email`. */
export async function signInAs(email: string, password = TEST_PASSWORD): Promise<void> {
  await authCall((auth) => auth.signOut({ scope: 'local' }));
  const { error } = await authCall((auth) => auth.signInWithPassword({ email, password }));
  if (error) throw new Error(`sign-in of ${email} failed: ${error.message}`);
}

/** Points the app's cloud client at `server`; Node 20 gets a WebSocket stand-in it never opens. */
export function useCloudFromApp(server: CloudServer): void {
  if (typeof WebSocket === 'undefined') vi.stubGlobal('WebSocket', class {});
  vi.stubEnv('VITE_KORVANI_CLOUD_URL', server.url);
  vi.stubEnv('VITE_KORVANI_CLOUD_KEY', server.publishableKey);
}
