// The stock screen's writes in web mode: the cloud catalogue and activity log against a real
// korvani-cloud and PostgreSQL, signed in as the store's owner.
import { afterAll, beforeAll, beforeEach, vi } from 'vitest';
import { startCloudServer, type CloudServer } from '../../../tests/support/cloud-server';
import {
  confirmedUserOn,
  signInAs,
  sqlOn,
  useCloudFromApp,
} from '../../../tests/support/cloud-users';
import { describeInventoryWrites } from '../../../tests/support/inventory-writes';
import { cloudOrganisation } from '../../admin/organisation';
import { cloudCatalogue } from '../catalogue';

const OWNER = 'grace@kato.example';
const STORE = 'store-kato';

let server: CloudServer;
let ownerUid = '';

beforeAll(async () => {
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
  server = await startCloudServer();
  useCloudFromApp(server);
  ownerUid = await confirmedUserOn(server, OWNER);
  await sqlOn(
    server,
    `INSERT INTO businesses (id, name, "createdAt") VALUES ('${STORE}', 'Kato Beverages', '2024-01-01T00:00:00.000Z');
     INSERT INTO users (uid, email, "displayName", role, "businessId") VALUES
       ('${ownerUid}', '${OWNER}', 'Grace Kato', 'business_owner', '${STORE}')`,
  );
});

beforeEach(() => signInAs(OWNER));

afterAll(async () => {
  await server?.stop();
});

describeInventoryWrites('web', {
  store: () => ({
    ...cloudCatalogue,
    logActivity: cloudOrganisation.logActivity,
    getActivityLogs: cloudOrganisation.getActivityLogs,
  }),
  actor: () => ({
    businessId: STORE,
    uid: ownerUid,
    displayName: 'Grace Kato',
    role: 'business_owner',
    writeBranchId: null,
  }),
});
