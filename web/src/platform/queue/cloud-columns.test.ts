import { describe, expect, it } from 'vitest';
import { SYNCED_TABLE_NAMES } from '../../store/schema';
import { CLOUD_COLUMNS, restrictToColumns, SYNCED_TABLES } from './cloud-columns';

describe('cloud columns', () => {
  it('name every table the local schema marks as synced, and no other', () => {
    expect([...SYNCED_TABLES]).toEqual(SYNCED_TABLE_NAMES);
  });

  it('carry the columns both stores have, prices, currencies and quantities included', () => {
    expect(CLOUD_COLUMNS.branches).toContain('currencyCode');
    expect(CLOUD_COLUMNS.activity_logs).toContain('internalQuantityBefore');
    expect(CLOUD_COLUMNS.product_units).toEqual(
      expect.arrayContaining(['manualOverridePrice', 'finalSellingPrice', 'pricingMode']),
    );
    expect(CLOUD_COLUMNS.products).toContain('record_version');
  });

  it('keep only the listed fields of a payload, a field without a value as null', () => {
    expect(
      restrictToColumns({ id: 'p1', name: undefined, stray: 1 }, ['id', 'name', 'sku']),
    ).toEqual({ id: 'p1', name: null });
  });
});
