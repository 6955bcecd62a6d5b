import { describe, expect, it } from 'vitest';
import { toCloudError } from '../platform/cloud/errors';
import { KindedError, TimeoutError } from '../lib/errors';
import { RefusedChangeError } from '../platform/queue/refused-change';
import { isRetryableSyncError } from './failure-kind';

// A failure as the cloud client reports it: its message, the service's code, the status.
function cloud(message: string, code: string | undefined, status: number) {
  return toCloudError(code === undefined ? { message } : { message, code }, undefined, status);
}

describe('retryable versus final push failures', () => {
  it.each<[string, unknown]>([
    ['TypeError: fetch failed', cloud('TypeError: fetch failed', '', 0)],
    ['connect ECONNREFUSED 127.0.0.1:54321', cloud('connect ECONNREFUSED 127.0.0.1:54321', '', 0)],
    ['Network request failed', cloud('Network request failed', undefined, 0)],
    ['The operation timed out.', new TimeoutError('The operation timed out.')],
    ['Request Timeout', cloud('Request Timeout', undefined, 408)],
    ['HTTP 429 Too Many Requests', cloud('Too Many Requests', undefined, 429)],
    ['Service Unavailable', cloud('Service Unavailable', undefined, 503)],
    ['JWT expired', cloud('JWT expired', 'PGRST303', 401)],
    ['invalid claim: missing sub claim', cloud('invalid claim: missing sub claim', undefined, 401)],
    ['token is expired', cloud('token is expired', 'bad_jwt', 403)],
    ['PGRST301: JWSError', cloud('JWSError JWSInvalidSignature', 'PGRST301', 401)],
    [
      'new row violates row-level security policy for table "products"',
      cloud('new row violates row-level security policy for table "products"', '42501', 403),
    ],
    ['permission denied for table products', cloud('permission denied', '42501', 403)],
    [
      'No admin session available to push CREATE_USER (will retry).',
      new KindedError('No admin session available to push CREATE_USER.', 'session-expired'),
    ],
    [
      'duplicate key value violates unique constraint "x"',
      cloud('duplicate key value violates unique constraint "x"', '23505', 409),
    ],
    ['a missing table a migration will add', cloud('relation "x" does not exist', '42P01', 404)],
    ['something nobody has seen before', new Error('something nobody has seen before')],
    ['', ''],
  ])('retries "%s"', (_message, failure) => {
    expect(isRetryableSyncError(failure)).toBe(true);
  });

  it.each<[string, unknown]>([
    [
      'Stock changed while you were offline. This sale needs review before syncing.',
      new RefusedChangeError('Stock changed while you were offline.'),
    ],
    [
      'insert or update on table "stock_count_items" violates foreign key constraint "fk"',
      cloud('violates foreign key constraint "fk"', '23503', 409),
    ],
    [
      'null value in column "name" of relation "products" violates not-null constraint',
      cloud('null value in column "name" violates not-null constraint', '23502', 400),
    ],
    [
      'new row for relation "products" violates check constraint "positive"',
      cloud('new row violates check constraint "positive"', '23514', 400),
    ],
    ['Unknown sync action: FROBNICATE', new RefusedChangeError('Unknown sync action: FROBNICATE')],
    [
      'Malformed UPDATE_PRODUCT change: it has no id.',
      new RefusedChangeError('Malformed UPDATE_PRODUCT change: it has no id.'),
    ],
    [
      'column products.cost does not exist',
      cloud('column products.cost does not exist', '42703', 400),
    ],
    [
      'column "cost" of relation "products" does not exist',
      cloud('column "cost" of relation "products" does not exist', '42703', 400),
    ],
    [
      "Could not find the 'cost' column of 'products' in the schema cache",
      cloud("Could not find the 'cost' column of 'products'", 'PGRST204', 400),
    ],
  ])('gives up on "%s" at once', (_message, failure) => {
    expect(isRetryableSyncError(failure)).toBe(false);
  });

  it('decides by the kind, not by words in the message', () => {
    // An expired sign-in whose text happens to name a missing column is still fixable.
    const expired = cloud(
      'JWT expired while reading column "x" that does not exist',
      'PGRST303',
      401,
    );
    expect(isRetryableSyncError(expired)).toBe(true);
  });
});
