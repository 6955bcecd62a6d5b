// The dashboard's figures in web mode: a day of sales recorded through the facade into a real
// korvani-cloud on PostgreSQL, signed in as the store's owner, then read back by the selectors.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startCloudServer, type CloudServer } from '../../../../tests/support/cloud-server';
import {
  confirmedUserOn,
  insertRowStatement,
  signInAs,
  sqlOn,
  useCloudFromApp,
} from '../../../../tests/support/cloud-users';
import {
  DAY_FIGURES,
  DAY_ITEM,
  DAY_PRODUCT,
  DAY_STORE,
  dashboardFigures,
  recordCounterDay,
} from '../../../../tests/support/dashboard-day';
import { isDesktopMode } from '../../../data/facade';

const OWNER = 'owner@kato.example';

let server: CloudServer;
let owner: string;

beforeAll(async () => {
  server = await startCloudServer();
  useCloudFromApp(server);
  owner = await confirmedUserOn(server, OWNER);
  await sqlOn(
    server,
    `INSERT INTO businesses (id, name) VALUES ('${DAY_STORE}', 'Kato');
     INSERT INTO users (uid, email, role, "businessId") VALUES
       ('${owner}', '${OWNER}', 'business_owner', '${DAY_STORE}');
     ${insertRowStatement('products', DAY_PRODUCT)}
     ${insertRowStatement('stock_items', DAY_ITEM)}`,
  );
  await signInAs(OWNER);
});

afterAll(async () => {
  await server?.stop();
});

describe('dashboard figures from the cloud', () => {
  it('follow the sales, the service and the stock entry of the day, per branch', async () => {
    expect(isDesktopMode()).toBe(false);
    await recordCounterDay(owner);

    for (const expected of DAY_FIGURES) {
      const figures = await dashboardFigures(expected.branch);
      expect(figures.stats).toMatchObject({ ...expected.stats, expired: [], critical: [] });
      expect(figures.summary).toEqual(expected.summary);
      expect(figures.mostSold).toEqual(expected.mostSold);
      expect(figures.recentSales.map((sale) => sale.productName ?? sale.itemName).sort()).toEqual(
        expected.saleNames,
      );
      expect(figures.activity.map((entry) => [entry.kind, entry.performedBy])).toEqual([
        ['inventory_add', 'Amina Nakato'],
      ]);
    }
  });
});
