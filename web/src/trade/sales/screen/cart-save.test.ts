import { describe, expect, it, vi } from 'vitest';
import { MemoryStorage } from '../../../../tests/support/web-view';
import { KindedError, TimeoutError, type ErrorKind } from '../../../lib/errors';
import { addServiceLine, EMPTY_PAYMENT, type CartLine } from './cart';
import {
  cartSaleInput,
  dropSavingCart,
  keepSavingCart,
  mayBeRecorded,
  readSavingCart,
  recordedLines,
  type SavingCart,
} from './cart-save';

const nails: CartLine = {
  key: 'l1',
  mode: 'item',
  refId: 'nails',
  name: 'Nails',
  unit: 'Piece',
  unitPrice: 1000,
  quantity: 6,
  soldQuantity: 1,
  soldUnit: 'Box',
  available: 10,
};

function service(): CartLine {
  const added = addServiceLine('Delivery', '2000', null, 2);
  if (!added.ok) throw new Error(added.message);
  return added.line;
}

const frozen: SavingCart = {
  saleKey: 'sale_u1_1718011800000',
  lines: [nails, service()],
  payment: {
    ...EMPTY_PAYMENT,
    status: 'partial',
    clientName: ' Okot ',
    phone: '0700 ',
    amountPaid: '500',
  },
  amountPaid: 500,
  soldAtMs: 1718011800000,
};

describe('the cart kept while it is saved', () => {
  it('comes back after a reload with its key, per store, until it is dropped', () => {
    const storage = new MemoryStorage();
    keepSavingCart(storage, 'store-a', frozen);
    expect(readSavingCart(storage, 'store-a')).toEqual(frozen);
    expect(readSavingCart(storage, 'store-b')).toBeNull();
    dropSavingCart(storage, 'store-a');
    expect(readSavingCart(storage, 'store-a')).toBeNull();
  });

  it.each([
    ['not JSON', '{'],
    ['no key', JSON.stringify({ ...frozen, saleKey: '' })],
    ['no lines', JSON.stringify({ ...frozen, lines: [] })],
  ])('is ignored when stored %s', (_case, stored) => {
    const storage = new MemoryStorage();
    storage.setItem('korvani:saving-cart:store-a', stored);
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    expect(readSavingCart(storage, 'store-a')).toBeNull();
  });
});

describe('sending a frozen cart', () => {
  it('sends every line with its price and note, the amount checked and the trimmed customer', () => {
    const seller = { businessId: 'store-a', branchId: 'b1', staffName: 'Amina', staffUid: 'u1' };
    const input = cartSaleInput(frozen, seller, () => null);
    expect(input).toMatchObject({
      businessId: 'store-a',
      branchId: 'b1',
      saleKey: frozen.saleKey,
      amountPaid: 500,
      customer: { name: 'Okot', phone: '0700', debtorId: null, dueDate: null, notes: null },
    });
    expect(input.lines).toEqual([
      expect.objectContaining({
        mode: 'item',
        itemId: 'nails',
        quantity: 6,
        soldQuantity: 1,
        unitPrice: 1000,
      }),
      expect.objectContaining({ mode: 'service', itemId: '', name: 'Delivery', unitPrice: 2000 }),
    ]);
    expect(input.lines[1]?.description).toBe('Recorded service sale: Delivery.');
  });

  it.each<[string, unknown, boolean]>([
    ['a time-out', new TimeoutError('The request took too long. Please try again.'), true],
    ...(['network', 'other'] as ErrorKind[]).map((kind): [string, unknown, boolean] => [
      `a ${kind} failure`,
      new KindedError('x', kind),
      true,
    ]),
    ...(['refused', 'forbidden', 'conflict', 'session-expired'] as ErrorKind[]).map(
      (kind): [string, unknown, boolean] => [`a ${kind} answer`, new KindedError('x', kind), false],
    ),
  ])('after %s, the sale may be recorded: %s', (_case, error, inDoubt) => {
    expect(mayBeRecorded(error)).toBe(inDoubt);
  });

  it('prints the prices the sale was recorded at', () => {
    const result = {
      status: 'duplicate' as const,
      saleKey: frozen.saleKey,
      lines: [
        { saleId: 's1', table: 'item_sales' as const, unitPrice: 1000, totalAmount: 1000 },
        { saleId: 's2', table: 'item_sales' as const, unitPrice: 2500, totalAmount: 2500 },
      ],
      total: 3500,
      paid: 500,
      debt: 3000,
      debtorId: 'd1',
    };
    const [first, second] = recordedLines(frozen.lines, result);
    expect(first).toBe(frozen.lines[0]);
    expect(second?.unitPrice).toBe(2500);
  });
});
