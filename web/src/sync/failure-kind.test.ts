import { describe, expect, it } from 'vitest';
import { isRetryableSyncError } from './failure-kind';

describe('retryable versus final push failures', () => {
  it.each([
    'TypeError: fetch failed',
    'connect ECONNREFUSED 127.0.0.1:54321',
    'Network request failed',
    'The operation timed out.',
    'Request Timeout',
    'HTTP 429 Too Many Requests',
    'Service Unavailable',
    'JWT expired',
    'invalid claim: missing sub claim',
    'token is expired',
    'PGRST301: JWSError',
    'new row violates row-level security policy for table "products"',
    'permission denied for table products',
    'No admin session available to push CREATE_USER (will retry).',
    'duplicate key value violates unique constraint "x"',
    'something nobody has seen before',
    '',
  ])('retries "%s"', (message) => {
    expect(isRetryableSyncError(message)).toBe(true);
  });

  it.each([
    'Stock changed while you were offline. This sale needs review before syncing.',
    'insert or update on table "stock_count_items" violates foreign key constraint "fk"',
    'null value in column "name" of relation "products" Violates Not-Null constraint',
    'new row for relation "products" violates check constraint "positive"',
    'Unknown sync action: FROBNICATE',
    'Malformed UPDATE_PRODUCT change: it has no id.',
    'column products.cost does not exist',
    'column "cost" of relation "products" does not exist',
    'ERROR: undefined column',
  ])('gives up on "%s" at once', (message) => {
    expect(isRetryableSyncError(message)).toBe(false);
  });

  it('lets a retryable mark win over a final one in the same message', () => {
    // A refused sign-in can be reported alongside a column text; the sign-in is fixable.
    expect(isRetryableSyncError('JWT expired while reading column "x" that does not exist')).toBe(
      true,
    );
  });
});
