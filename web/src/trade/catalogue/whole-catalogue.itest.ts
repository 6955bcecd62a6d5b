// The whole-catalogue reads in both modes: a store larger than two list windows, seeded the same
// way into a real local store (korvani-desktop bridge server and SQLite) and a real korvani-cloud
// with PostgreSQL, read back through the local and the cloud variants.
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { startBridgeServer, type BridgeServer } from '../../../tests/support/bridge-server';
import { startCloudServer, type CloudServer } from '../../../tests/support/cloud-server';
import {
  confirmedUserOn,
  signInAs,
  sqlOn,
  useCloudFromApp,
} from '../../../tests/support/cloud-users';
import { installWebView, type WebView } from '../../../tests/support/web-view';
import { execute } from '../../store/db';
import { cloudCatalogue, localCatalogue, type CatalogueOperations } from './index';

const OWNER = 'owner@kato.example';
const STORE = 'store-kato';
const OTHER_STORE = 'store-mbale';

const ITEM_COUNT = 2050;
const PRODUCT_COUNT = 1004;

function pad(n: number): string {
  return String(n).padStart(4, '0');
}

// Rows are listed in name order, ties by id. Position k holds id "i<k>"; around each window
// boundary (1000, 2000) ten rows share one name, so the boundary falls among equal names.
function nameAt(k: number, prefix: string, tiedRuns: readonly number[]): string {
  const run = tiedRuns.find((start) => k >= start && k < start + 10);
  return `${prefix} ${pad(run ?? k)}`;
}

interface Fixture {
  ids: string[];
  unitsOf: [string, string[]][];
}

const items: Fixture = {
  ids: Array.from({ length: ITEM_COUNT }, (_, k) => `i${pad(k)}`),
  unitsOf: [
    ['i0000', ['Piece', 'Box']],
    ['i0999', ['Bag']],
    ['i1000', ['Tin', 'Carton']],
    ['i1500', ['Sheet']],
    ['i2049', ['Roll']],
  ],
};

const products: Fixture = {
  ids: Array.from({ length: PRODUCT_COUNT }, (_, k) => `p${pad(k)}`),
  unitsOf: [
    ['p0998', ['Strip']],
    ['p1003', ['Bottle', 'Crate']],
  ],
};

// Inserted newest position first, so the tables' own row order is not the listing order.
function itemRows(): string {
  const rows = items.ids.map(
    (id, k) => `('${id}', '${STORE}', '${nameAt(k, 'Item', [995, 1995])}', NULL)`,
  );
  const extra = [
    // Removed items and another store's items take no place in the listing.
    `('gone1', '${STORE}', 'Item 0500', '2024-05-01T00:00:00.000Z')`,
    `('gone2', '${STORE}', 'Item 0995', '2024-05-01T00:00:00.000Z')`,
    `('other1', '${OTHER_STORE}', 'Item 0995', NULL)`,
  ];
  return `INSERT INTO stock_items (id, "businessId", name, "deletedAt") VALUES
          ${[...rows.reverse(), ...extra].join(',\n')}`;
}

function productRows(): string {
  const rows = products.ids.map(
    (id, k) => `('${id}', '${STORE}', '${nameAt(k, 'Batch', [995])}', 'piece', '2027-01-31')`,
  );
  return `INSERT INTO products (id, "businessId", name, "unitType", "expiryDate") VALUES
          ${rows.reverse().join(',\n')}`;
}

function unitRows(): string {
  const rows = [
    ...items.unitsOf.flatMap(([owner, names]) =>
      names.map(
        (name, n) => `('u-${owner}-${n}', '${STORE}', '${owner}', NULL, '${name}', ${n + 1}, TRUE)`,
      ),
    ),
    ...products.unitsOf.flatMap(([owner, names]) =>
      names.map(
        (name, n) => `('u-${owner}-${n}', '${STORE}', NULL, '${owner}', '${name}', ${n + 1}, TRUE)`,
      ),
    ),
    // A retired unit stays off its item.
    `('u-retired', '${STORE}', 'i1500', NULL, 'Bundle', 10, FALSE)`,
  ];
  return `INSERT INTO product_units
            (id, "businessId", "stockItemId", "productId", "unitName", "conversionToSmallestUnit", "isActive")
          VALUES ${rows.join(',\n')}`;
}

let cloud: CloudServer;
let bridge: BridgeServer;
let view: WebView;

beforeAll(async () => {
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
  cloud = await startCloudServer();
  useCloudFromApp(cloud);
  bridge = await startBridgeServer();
  const owner = await confirmedUserOn(cloud, OWNER);
  await sqlOn(
    cloud,
    `INSERT INTO businesses (id, name, "createdAt") VALUES
       ('${STORE}', 'Kato Hardware', '2024-01-01T00:00:00.000Z'),
       ('${OTHER_STORE}', 'Mbale Agro', '2024-01-01T00:00:00.000Z');
     INSERT INTO users (uid, email, role, "businessId") VALUES
       ('${owner}', '${OWNER}', 'business_owner', '${STORE}')`,
  );
  // One statement per table in each store, the same text in both.
  for (const statement of [itemRows(), productRows(), unitRows()]) {
    await sqlOn(cloud, statement);
    await execute(statement);
  }
}, 120_000);

afterAll(async () => {
  await bridge?.stop();
  await cloud?.stop();
});

beforeEach(async () => {
  view = installWebView();
  await signInAs(OWNER);
  return () => view.restore();
});

interface Listed {
  id: string;
  units: { unitName: string }[];
}

function withUnits(rows: readonly Listed[]): [string, string[]][] {
  return rows
    .filter((row) => row.units.length > 0)
    .map((row) => [row.id, row.units.map((unit) => unit.unitName)]);
}

describe.each<[string, CatalogueOperations]>([
  ['desktop (local store)', localCatalogue],
  ['web (cloud store)', cloudCatalogue],
])('the whole catalogue in %s', (_mode, catalogue) => {
  it('lists every stock item once, in name order with ties by id, each with its own units', async () => {
    const listed = await catalogue.getAllStockItems(STORE);
    expect(listed.map((item) => item.id)).toEqual(items.ids);
    expect(listed.at(1000)).toMatchObject({ id: 'i1000', name: 'Item 0995', businessId: STORE });
    expect(withUnits(listed)).toEqual(items.unitsOf);
  });

  it('lists every product once, in name order with ties by id, each with its own units', async () => {
    const listed = await catalogue.getAllProducts(STORE);
    expect(listed.map((product) => product.id)).toEqual(products.ids);
    expect(withUnits(listed)).toEqual(products.unitsOf);
  });

  it('pages by name with ties by id, so windows that meet among equal names fit together', async () => {
    const first = await catalogue.getStockItems(STORE, 1000, 0);
    const second = await catalogue.getStockItems(STORE, 1000, 1000);
    expect([...first, ...second].map((item) => item.id)).toEqual(items.ids.slice(0, 2000));
  });
});
