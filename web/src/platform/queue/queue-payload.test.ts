import { describe, expect, it } from 'vitest';
import { clientTransactionIdFor, cutErrorMessage, storedPayload } from './queue-payload';

const change = { type: 'UPDATE_PRODUCT', table: 'products', rowId: 'p-1' };
const metadata = { deviceId: 'dev-A', createdAt: '2024-05-01T10:00:00.000Z' };

describe('client transaction id', () => {
  it.each([
    [
      'caller transaction id first',
      { client_transaction_id: 'c1', clientTransactionId: 'c2', idempotencyKey: 'k' },
      'c1',
    ],
    ['then the camel-case one', { clientTransactionId: 'c2', idempotencyKey: 'k' }, 'c2'],
    ['then the idempotency key', { idempotencyKey: 'k1' }, 'k1'],
    ['numbers become text', { client_transaction_id: 42 }, '42'],
    [
      'empty and null keys do not count',
      { client_transaction_id: '', clientTransactionId: null, idempotencyKey: 'k3' },
      'k3',
    ],
    ['objects do not count', { idempotencyKey: { nested: true } }, 'UPDATE_PRODUCT:products:p-1'],
    ['else type, table and row id', { name: 'Cement' }, 'UPDATE_PRODUCT:products:p-1'],
  ])('%s', (_name, payload, expected) => {
    expect(clientTransactionIdFor(change, payload)).toBe(expected);
  });
});

describe('stored payload', () => {
  it.each([
    [
      'metadata filled in under the caller payload',
      { id: 'p-1', name: 'Cement' },
      'UPDATE_PRODUCT:products:p-1',
      {
        device_id: 'dev-A',
        client_created_at: '2024-05-01T10:00:00.000Z',
        client_transaction_id: 'UPDATE_PRODUCT:products:p-1',
        id: 'p-1',
        name: 'Cement',
      },
    ],
    [
      'caller fields of the same name win',
      { device_id: 'dev-OLD', client_created_at: '2020-01-01T00:00:00.000Z', idempotencyKey: 'k1' },
      'k1',
      {
        device_id: 'dev-OLD',
        client_created_at: '2020-01-01T00:00:00.000Z',
        client_transaction_id: 'k1',
        idempotencyKey: 'k1',
      },
    ],
    [
      'the transaction id is stored as text',
      { client_transaction_id: 7 },
      '7',
      {
        device_id: 'dev-A',
        client_created_at: '2024-05-01T10:00:00.000Z',
        client_transaction_id: '7',
      },
    ],
  ])('%s', (_name, payload, id, expected) => {
    const stored = storedPayload(payload, { ...metadata, clientTransactionId: id });
    expect(JSON.parse(JSON.stringify(stored))).toEqual(expected);
  });

  it('leaves the caller payload untouched', () => {
    const payload = { id: 'p-1' };
    storedPayload(payload, { ...metadata, clientTransactionId: 'x' });
    expect(payload).toEqual({ id: 'p-1' });
  });
});

describe('error text cut', () => {
  const emoji = '😀';
  it.each([
    ['short text unchanged', 'Network request failed', 'Network request failed'],
    ['exactly 500 unchanged', 'x'.repeat(500), 'x'.repeat(500)],
    [
      '2000 characters keep the first 500',
      'a'.repeat(499) + 'bc' + 'd'.repeat(1499),
      'a'.repeat(499) + 'b',
    ],
    [
      'a character outside the basic plane is not split',
      'y'.repeat(499) + emoji + 'zz',
      'y'.repeat(499) + emoji,
    ],
    ['500 wide characters are kept whole', emoji.repeat(600), emoji.repeat(500)],
    ['empty stays empty', '', ''],
  ])('%s', (_name, message, expected) => {
    expect(cutErrorMessage(message)).toBe(expected);
  });
});
