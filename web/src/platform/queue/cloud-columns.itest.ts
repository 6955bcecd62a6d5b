// The cloud columns the engine pushes and pulls, held against the cloud's own catalogue: a
// column that one side has and the other lacks fails here rather than in a shop's sync.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startCloudServer, type CloudServer } from '../../../tests/support/cloud-server';
import { sqlOn } from '../../../tests/support/cloud-users';
import { currentColumns } from '../../store/schema';
import { CLOUD_COLUMNS, SYNCED_TABLES } from './cloud-columns';

let cloud: CloudServer;
let cloudColumns: Map<string, string[]>;

beforeAll(async () => {
  cloud = await startCloudServer();
  const rows = await sqlOn(
    cloud,
    `SELECT table_name || '.' || column_name FROM information_schema.columns
      WHERE table_schema = 'public' ORDER BY table_name, ordinal_position`,
  );
  cloudColumns = new Map();
  for (const line of rows.split('\n').filter((text) => text !== '')) {
    const [table = '', column = ''] = line.split('.');
    cloudColumns.set(table, [...(cloudColumns.get(table) ?? []), column]);
  }
});

afterAll(async () => {
  await cloud?.stop();
});

describe.each(SYNCED_TABLES.map((table) => [table]))('%s', (table) => {
  it('has in the cloud every column sync sends and reads', () => {
    const inCloud = cloudColumns.get(table) ?? [];
    expect(CLOUD_COLUMNS[table].filter((column) => !inCloud.includes(column))).toEqual([]);
  });

  it('has no cloud column that this computer lacks', () => {
    const local = currentColumns(table);
    const inCloud = cloudColumns.get(table) ?? [];
    expect(inCloud.filter((column) => !local.includes(column))).toEqual([]);
  });
});
