// @vitest-environment jsdom
// The live profile channel against a real korvani-cloud: an administrator's change to the
// signed-in user's row reaches the open window without any other refresh.
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { startCloudServer, type CloudServer } from '../../../tests/support/cloud-server';
import {
  TEST_PASSWORD as PASSWORD,
  confirmedUserOn,
  sqlOn,
} from '../../../tests/support/cloud-users';
import { AuthController } from './auth-controller';
import { browserEnvironment } from './environment';

const EMAIL = 'clerk@kato.example';
const STORE = 'store-kato';

let server: CloudServer;
let controller: AuthController | null = null;

async function sql(text: string): Promise<void> {
  await sqlOn(server, text);
}

beforeAll(async () => {
  server = await startCloudServer();
  vi.stubEnv('VITE_KORVANI_CLOUD_URL', server.url);
  vi.stubEnv('VITE_KORVANI_CLOUD_KEY', server.publishableKey);
  const uid = await confirmedUserOn(server, EMAIL);
  await sql(`INSERT INTO businesses (id, name, "createdAt") VALUES
               ('${STORE}', 'Kato Hardware', '2024-01-01T00:00:00.000Z');
             INSERT INTO users (uid, email, role, "businessId")
               VALUES ('${uid}', '${EMAIL}', 'cashier', '${STORE}')`);
}, 120_000);

afterAll(async () => {
  controller?.stop();
  const { cloudClient } = await import('../../platform/cloud/client');
  await cloudClient().removeAllChannels();
  await cloudClient().auth.stopAutoRefresh();
  vi.unstubAllEnvs();
  await server?.stop();
});

describe('live profile', () => {
  it("follows an administrator's changes to the signed-in user's row", async () => {
    controller = new AuthController({ ...browserEnvironment, currentPath: () => '/dashboard' });
    await controller.start();
    await controller.signIn(EMAIL, PASSWORD);
    const active = controller;

    await sql(`UPDATE users SET role = 'branch_manager' WHERE email = '${EMAIL}'`);
    await vi.waitFor(() => expect(active.getState().userProfile?.role).toBe('branch_manager'), {
      timeout: 20_000,
    });

    await sql(`UPDATE users SET status = 'inactive' WHERE email = '${EMAIL}'`);
    await vi.waitFor(() => expect(active.getState().userProfile?.status).toBe('inactive'), {
      timeout: 20_000,
    });
  });
});
