// Reads the client refuses before anything is sent: no cloud settings are needed to see it.
import { describe, expect, it } from 'vitest';
import { CloudError } from './errors';
import { readTable, type TableReadOptions } from './table-read';

describe('readTable refuses a malformed read', () => {
  it.each<[string, TableReadOptions, string]>([
    ['a negative offset', { offset: -1, limit: 10 }, 'whole, non-negative offset and limit'],
    ['a fractional limit', { limit: 2.5 }, 'whole, non-negative offset and limit'],
    // Without a limit the offset would be dropped and the first rows returned instead.
    ['an offset without a limit', { offset: 40 }, 'Rows read from an offset need a limit.'],
    ['an empty column list', { columns: [] }, 'A table read needs at least one column.'],
    [
      'a filter without a value',
      { equal: { businessId: undefined as unknown as string } },
      'The filter on products.businessId has no value.',
    ],
  ])('%s', async (_name, options, message) => {
    const outcome = readTable('products', options);
    await expect(outcome).rejects.toBeInstanceOf(CloudError);
    await expect(outcome).rejects.toThrow(message);
  });
});
