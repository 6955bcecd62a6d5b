// Resolving conflict records in korvani-cloud: who may, and what each choice does to the cloud row.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { startCloudServer, type CloudServer } from '../../../tests/support/cloud-server';
import {
  CASHIER_A,
  OWNER_A,
  OWNER_B,
  STORE_A,
  psql,
  seedStores,
  signInAs,
} from '../../../tests/support/sync-world';
import { callFunction } from '../cloud/rpc';

let cloud: CloudServer;
const sql = (text: string) => psql(cloud.databaseUrl, text);

const resolve = (choice: string, id = 'c-oil') =>
  callFunction<{ id: string; status: string }>('resolve_sync_conflict', {
    p_conflict_id: id,
    p_choice: choice,
  });

beforeAll(async () => {
  cloud = await startCloudServer();
  await seedStores(cloud);
});

afterAll(async () => {
  await cloud?.stop();
});

beforeEach(async () => {
  // The cloud price moved to 9800 while a desktop changed it offline to 9500 (and the name).
  await sql(`DELETE FROM sync_conflicts; DELETE FROM products;
    INSERT INTO products (id, "businessId", name, "unitType", "expiryDate", "sellingPrice",
                          conflict_status, record_version)
    VALUES ('p-oil', '${STORE_A}', 'Engine oil', 'litre', '2030-01-01', 9800, 'pending_review', 2);
    INSERT INTO sync_conflicts (id, "businessId", entity_table, entity_id, local_value, remote_value)
    VALUES ('c-oil', '${STORE_A}', 'products', 'p-oil',
            '{"id": "p-oil", "businessId": "${STORE_A}", "sellingPrice": 9500, "name": "Oil 5W",
              "record_version": 1, "conflict_status": "clean"}',
            '{"sellingPrice": 9800, "record_version": 2}')`);
});

const product = () =>
  sql(`SELECT name || ' ' || "sellingPrice" || ' ' || conflict_status FROM products`);
const conflictStatus = () => sql(`SELECT status FROM sync_conflicts WHERE id = 'c-oil'`);

describe('a store administrator resolving a conflict', () => {
  beforeEach(() => signInAs(OWNER_A));

  it.each([
    ['local', 'resolved_local', 'Oil 5W 9500 clean'],
    ['remote', 'resolved_remote', 'Engine oil 9800 clean'],
    ['dismiss', 'dismissed', 'Engine oil 9800 clean'],
  ])('choosing %s ends as %s', async (choice, status, row) => {
    expect(await resolve(choice)).toEqual({ id: 'c-oil', status });
    expect(await conflictStatus()).toBe(status);
    expect(await product()).toBe(row);
    // Answering again changes nothing and is not an error.
    expect(await resolve('local')).toEqual({ id: 'c-oil', status });
    expect(await product()).toBe(row);
  });

  it('applies an offline store setting to the store row', async () => {
    await sql(`INSERT INTO sync_conflicts (id, "businessId", entity_table, entity_id, local_value)
               VALUES ('c-store', '${STORE_A}', 'businesses', '${STORE_A}',
                       '{"id": "${STORE_A}", "currencyCode": "KES", "record_version": 99}')`);
    await resolve('local', 'c-store');
    expect(
      await sql(`SELECT "currencyCode" || ' ' || record_version FROM businesses
                 WHERE id = '${STORE_A}'`),
    ).toMatch(/^KES \d+$/);
    expect(await sql(`SELECT record_version FROM businesses WHERE id = '${STORE_A}'`)).not.toBe(
      '99',
    );
  });

  it('never reaches a row of another store through a record of its own store', async () => {
    await sql(`INSERT INTO products (id, "businessId", name, "unitType", "expiryDate", "sellingPrice")
               VALUES ('p-other', 'store-mbale', 'Seeds', 'bag', '2030-01-01', 100);
               UPDATE sync_conflicts SET entity_id = 'p-other' WHERE id = 'c-oil'`);
    await resolve('local');
    expect(await sql(`SELECT "sellingPrice" FROM products WHERE id = 'p-other'`)).toBe('100');
  });

  it.each([['keep'], ['']])('refuses the choice "%s"', async (choice) => {
    await expect(resolve(choice)).rejects.toThrow(/"local", "remote" or "dismiss"/);
    expect(await conflictStatus()).toBe('pending_review');
  });

  it('reports a conflict that does not exist', async () => {
    await expect(resolve('local', 'c-none')).rejects.toThrow('Conflict not found.');
  });
});

describe('callers who may not resolve', () => {
  it.each([
    ['a cashier of the store', CASHIER_A],
    ["another store's owner", OWNER_B],
  ])('%s is refused and the conflict stays pending', async (_who, email) => {
    await signInAs(email);
    await expect(resolve('local')).rejects.toThrow(
      'Only authorized store administrators can review sync conflicts.',
    );
    expect(await conflictStatus()).toBe('pending_review');
    expect(await product()).toBe('Engine oil 9800 pending_review');
  });
});
