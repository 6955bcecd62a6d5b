import { describe, expect, it } from 'vitest';
import { CloudError, isMissingColumnError, isMissingTableError, toCloudError } from './errors';

describe('isMissingTableError', () => {
  it.each([
    "Could not find the table 'public.stock_counts' in the schema cache",
    "could not find the table 'public.x' in the schema cache",
    'relation "public.sync_conflicts" does not exist',
    'RELATION "x" DOES NOT EXIST',
  ])('%j means a missing table', (message) => {
    expect(isMissingTableError(message)).toBe(true);
    expect(isMissingTableError(new CloudError(message))).toBe(true);
  });

  it.each([
    // A missing column of an existing relation is not a missing table.
    'column "cost" of relation "products" does not exist',
    'column products.cost does not exist',
    'permission denied for relation products',
    'relation "products" already exists',
    'Could not find the function public.record_sale(p_id) in the schema cache',
    'type "money_amount" does not exist',
    'Failed to fetch',
  ])('%j does not', (message) => {
    expect(isMissingTableError(message)).toBe(false);
  });
});

describe('isMissingColumnError', () => {
  it.each([
    ['column products.costPrice does not exist', 'costPrice'],
    ['column products.costprice does not exist', 'costPrice'],
    ['column "record_version" of relation "debtors" does not exist', 'record_version'],
    ['column "branchId" does not exist', 'branchId'],
    ["Could not find the 'branchId' column of 'products' in the schema cache", 'branchId'],
  ])('%j means %s is missing', (message, column) => {
    expect(isMissingColumnError(message, column)).toBe(true);
    expect(isMissingColumnError({ message, code: '42703' }, column)).toBe(true);
  });

  it.each([
    ['column products.costPrice does not exist', 'price'],
    ['column products.displayName does not exist', 'name'],
    ['column products.cost does not exist', 'sku'],
    ['relation "products" does not exist', 'products'],
    ["Could not find the table 'public.products' in the schema cache", 'products'],
    ['column "cost" is of type numeric but expression is of type text', 'cost'],
    ['column reference "id" is ambiguous', 'id'],
    ['column products.cost does not exist', ''],
  ])('%j does not mean %j is missing', (message, column) => {
    expect(isMissingColumnError(message, column)).toBe(false);
  });
});

describe('toCloudError', () => {
  it('keeps the message and the PostgREST fields of the failure', () => {
    const error = toCloudError({
      message: 'duplicate key value violates unique constraint "branches_pkey"',
      code: '23505',
      details: 'Key (id)=(b1) already exists.',
      hint: null,
    });
    expect(error).toBeInstanceOf(CloudError);
    expect(error).toMatchObject({
      message: 'duplicate key value violates unique constraint "branches_pkey"',
      code: '23505',
      details: 'Key (id)=(b1) already exists.',
      hint: undefined,
    });
  });

  it('gives a failure without text the fallback message', () => {
    expect(toCloudError({ message: '' }, 'Could not load products.').message).toBe(
      'Could not load products.',
    );
  });
});
