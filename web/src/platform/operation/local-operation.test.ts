import { afterEach, describe, expect, it, vi } from 'vitest';
import { asError, BridgeError } from '../../host/bridge';
import { errorKind, KindedError } from '../../lib/errors';
import { localOperation } from './local-operation';

afterEach(() => {
  vi.restoreAllMocks();
});

// What the host sends back for a refused statement, before the bridge client reads it.
function refusal(sqliteCode: string, message: string) {
  return { code: 'command_failed', sqliteCode, statement: 1, message };
}

describe('a failed statement from the host', () => {
  it.each([
    ['SQLITE_CONSTRAINT_UNIQUE', 'conflict'],
    ['SQLITE_CONSTRAINT_PRIMARYKEY', 'conflict'],
    ['SQLITE_CONSTRAINT_FOREIGNKEY', 'foreign-key'],
    ['SQLITE_CONSTRAINT_CHECK', 'other'],
    ['SQLITE_BUSY', 'other'],
  ])('refused with %s is of kind %s', (sqliteCode, kind) => {
    const failure = asError(refusal(sqliteCode, 'constraint failed'));
    expect(failure).toBeInstanceOf(BridgeError);
    expect(errorKind(failure)).toBe(kind);
    expect(failure).toMatchObject({ code: 'command_failed', sqliteCode, statement: 1 });
  });

  it('without a result code is of kind other', () => {
    expect(errorKind(asError({ code: 'bad_args', message: 'no sql' }))).toBe('other');
  });
});

describe('localOperation', () => {
  it('passes the failure on with its message, kind and code, and logs the operation', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const failure = asError(
      refusal('SQLITE_CONSTRAINT_UNIQUE', 'UNIQUE constraint failed: stock_items.barcode'),
    );

    const result = localOperation('addStockItem', () => Promise.reject(failure));

    await expect(result).rejects.toBe(failure);
    await expect(result).rejects.toMatchObject({
      message: 'UNIQUE constraint failed: stock_items.barcode',
      kind: 'conflict',
      code: 'command_failed',
    });
    expect(log).toHaveBeenCalledWith('[desktop-db.addStockItem] failed:', failure);
  });

  it('keeps the kind of a refusal the operation raised itself', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const refused = new KindedError('Insufficient stock. Available: 2', 'refused');

    await expect(localOperation('sellStockItem', () => Promise.reject(refused))).rejects.toThrow(
      /^Insufficient stock\. Available: 2$/,
    );
    await expect(
      localOperation('sellStockItem', () => Promise.reject(refused)),
    ).rejects.toMatchObject({ kind: 'refused' });
  });

  it('turns something thrown that is not an Error into one of kind other', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    // A rejection with a bare string, as an older bridge or a library may give.
    // eslint-disable-next-line @typescript-eslint/prefer-promise-reject-errors
    const result = localOperation('getBranches', () => Promise.reject('disk I/O error'));

    await expect(result).rejects.toBeInstanceOf(KindedError);
    await expect(result).rejects.toMatchObject({ message: 'disk I/O error', kind: 'other' });
  });

  it('answers what the work answers when nothing fails', async () => {
    await expect(localOperation('getBranches', () => Promise.resolve([1, 2]))).resolves.toEqual([
      1, 2,
    ]);
  });
});
