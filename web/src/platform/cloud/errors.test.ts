import { describe, expect, it } from 'vitest';
import { TimeoutError } from '../../lib/errors';
import { CloudError, toCloudError } from './errors';

// What the cloud answers when a table, a column or a function is missing, as the client
// library reports it (message, PostgreSQL or PostgREST code, the answer's status).
type Answer = [message: string, code: string, status: number];

describe('the kind of a missing table or column', () => {
  it.each<Answer>([
    ["Could not find the table 'public.stock_counts' in the schema cache", 'PGRST205', 404],
    ['relation "public.sync_conflicts" does not exist', '42P01', 404],
  ])('%j is a missing table', (message, code, status) => {
    expect(toCloudError({ message, code }, undefined, status).kind).toBe('missing-table');
  });

  it.each<Answer>([
    ['column products.costPrice does not exist', '42703', 400],
    ['column "record_version" of relation "debtors" does not exist', '42703', 400],
    ["Could not find the 'branchId' column of 'products' in the schema cache", 'PGRST204', 400],
  ])('%j is a missing column', (message, code, status) => {
    expect(toCloudError({ message, code }, undefined, status).kind).toBe('missing-column');
  });

  it.each<[...Answer, string]>([
    // A missing column of an existing relation is not a missing table, and the reverse.
    ['column "cost" of relation "products" does not exist', '42703', 400, 'missing-column'],
    ['permission denied for relation products', '42501', 403, 'forbidden'],
    ['relation "products" already exists', '42P07', 400, 'refused'],
    ['Could not find the function public.record_sale(p_id)', 'PGRST202', 404, 'missing-function'],
    ['type "money_amount" does not exist', '42704', 400, 'refused'],
    ['TypeError: Failed to fetch', '', 0, 'network'],
    ['column "cost" is of type numeric but expression is of type text', '42804', 400, 'refused'],
    ['column reference "id" is ambiguous', '42702', 400, 'refused'],
  ])('%j is neither, but %s/%s: %s', (message, code, status, kind) => {
    expect(toCloudError({ message, code }, undefined, status).kind).toBe(kind);
  });
});

describe('the kind of every other failure', () => {
  it.each<[string, number | undefined, string | undefined, string]>([
    ['a lost connection', 0, undefined, 'network'],
    ['a gateway timeout', 504, undefined, 'network'],
    ['an overloaded database', 503, 'PGRST001', 'network'],
    ['an expired token', 401, 'PGRST303', 'session-expired'],
    ['a bad token', 401, 'PGRST301', 'session-expired'],
    ['a refresh token used twice', 400, 'refresh_token_already_used', 'session-expired'],
    ['a row-level security refusal', 403, '42501', 'forbidden'],
    ['a duplicate key', 409, '23505', 'conflict'],
    ['an account that exists', 422, 'user_already_exists', 'conflict'],
    ['a missing referenced row', 409, '23503', 'foreign-key'],
    ['a not-null violation', 400, '23502', 'refused'],
    ['a check violation', 400, '23514', 'refused'],
    ['an invalid number', 400, '22P02', 'refused'],
    ['wrong credentials', 400, 'invalid_credentials', 'refused'],
    ['too many mails', 429, 'over_email_send_rate_limit', 'rate-limited'],
    ['a hosted route refusing access', 403, 'forbidden', 'forbidden'],
    ['a server fault', 500, 'PGRST000', 'other'],
    ['a failure from no answer at all', undefined, undefined, 'other'],
  ])('%s (%s %s) is %s', (_name, status, code, kind) => {
    expect(new CloudError('failed', { status, code }).kind).toBe(kind);
  });

  it('keeps a kind the caller already knew', () => {
    const timedOut = new TimeoutError('Request timed out.');
    expect(toCloudError(timedOut).kind).toBe('network');
    expect(new CloudError('No session.', { kind: 'session-expired' }).kind).toBe('session-expired');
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
