import { describe, expect, it } from 'vitest';
import { barcodeIndex } from '../../units';
import { unit } from '../../units/fixtures';
import {
  AMOUNT_PAID_MESSAGE,
  DEBTOR_DETAILS_MESSAGE,
  EMPTY_CART_MESSAGE,
  EMPTY_PAYMENT,
  addItemLine,
  addServiceLine,
  cartTotal,
  checkPayment,
  outcomeMessage,
  withClientName,
  saleLineDescription,
  scanIntoCart,
  type CartLine,
  type PaymentState,
  type Sellable,
} from './cart';

// Ten loose pieces, one unit only.
const pieces: Sellable = {
  id: 'nails',
  name: 'Nails',
  quantity: 10,
  basePrice: 100,
  unit: 'Piece',
  baseUnit: 'Piece',
  units: [unit('Piece', 1, { sellingPrice: 100 })],
};

// Three cartons of 12 bottles: the carton's code differs from the bottle's.
const soda: Sellable = {
  id: 'soda',
  name: 'Soda',
  quantity: 36,
  basePrice: 1000,
  unit: 'Carton',
  baseUnit: 'Bottle',
  units: [
    unit('Bottle', 1, { stockItemId: 'soda', sellingPrice: 1000, barcode: 'B-1' }),
    unit('Carton', 12, { stockItemId: 'soda', sellingPrice: 11000, barcode: 'C-12' }),
  ],
};

function added(result: ReturnType<typeof addItemLine>): CartLine {
  if (!result.ok) throw new Error(result.message);
  return result.line;
}

function scanned(code: string, lines: CartLine[], now = 1): CartLine[] {
  const result = scanIntoCart(code, barcodeIndex([], [soda, pieces]), lines, now);
  if (result.kind !== 'added') throw new Error(JSON.stringify(result));
  return result.lines;
}

describe('adding an item', () => {
  it('refuses a second add that the remaining stock cannot cover, naming what is left', () => {
    const first = added(addItemLine(pieces, 'item', 'Piece', '6', [], 1));
    expect(addItemLine(pieces, 'item', 'Piece', '5', [first], 2)).toEqual({
      ok: false,
      message: 'Only 4 Piece remaining for this item.',
    });
    expect(added(addItemLine(pieces, 'item', 'Piece', '4', [first], 2)).quantity).toBe(4);
  });

  it('stores a carton as its bottles and prices it as a carton', () => {
    const line = added(addItemLine(soda, 'item', 'Carton', '2', [], 7));
    expect(line).toMatchObject({
      key: 'item-soda-7',
      quantity: 24,
      soldQuantity: 2,
      soldUnit: 'Carton',
      unit: 'Bottle',
      unitPrice: 11000,
    });
    expect(cartTotal([line])).toBe(22000);
  });

  it.each([
    ['no item chosen', null, 'item', 'Piece', '1', 'Select an inventory item or service.'],
    ['no product chosen', null, 'product', null, '1', 'Select a product.'],
    ['blank quantity', pieces, 'item', 'Piece', '', 'Quantity must be a valid number.'],
    ['zero', pieces, 'item', 'Piece', '0', 'Quantity must be greater than zero.'],
    [
      'a fraction of a piece',
      pieces,
      'item',
      'Piece',
      '1.5',
      'Quantity for Piece must be a whole number.',
    ],
    [
      'three decimals of a carton',
      soda,
      'item',
      'Carton',
      '0.125',
      'Quantity supports up to 2 decimal places.',
    ],
    [
      'more cartons than the shelf',
      soda,
      'item',
      'Carton',
      '4',
      'Only 3 Carton remaining for this item.',
    ],
    [
      'a product beyond its stock',
      pieces,
      'product',
      'Piece',
      '11',
      'Only 10 Piece remaining for this product.',
    ],
  ] as const)('%s', (_name, item, mode, unitName, text, message) => {
    expect(addItemLine(item, mode, unitName, text, [], 1)).toEqual({ ok: false, message });
  });
});

describe('scanning', () => {
  it('merges the same carton scanned twice into one line of 2 cartons', () => {
    const lines = scanned('C-12', scanned('C-12', []));
    expect(lines).toHaveLength(1);
    expect(lines[0]).toMatchObject({ soldQuantity: 2, soldUnit: 'Carton', quantity: 24 });
    expect(lines[0]?.scannedByBarcode).toBe(true);
  });

  it('refuses a scan beyond the stock and leaves the line as it was', () => {
    const full = scanned('C-12', scanned('C-12', scanned('C-12', [])));
    expect(scanIntoCart('C-12', barcodeIndex([], [soda]), full, 4)).toEqual({
      kind: 'refused',
      message: 'Only 0 Bottle remaining.',
    });
    expect(full[0]).toMatchObject({ soldQuantity: 3, quantity: 36 });
  });

  it('keeps a bottle scan apart from the carton line and counts both against the stock', () => {
    const lines = scanned('b-1', scanned('C-12', []));
    expect(lines.map((line) => `${line.soldQuantity} ${line.soldUnit}`)).toEqual([
      '1 Carton',
      '1 Bottle',
    ]);
    const nearlyEmpty = { ...soda, quantity: 13 };
    expect(scanIntoCart('B-1', barcodeIndex([], [nearlyEmpty]), lines, 9)).toMatchObject({
      kind: 'refused',
    });
  });

  it('reports an unknown code', () => {
    expect(scanIntoCart('404', barcodeIndex([], [soda]), [], 1)).toEqual({
      kind: 'not-found',
      code: '404',
    });
  });
});

describe('services', () => {
  it.each([
    ['typed name and fee', ' Delivery ', '5000', null, { name: 'Delivery', unitPrice: 5000 }],
    [
      'catalogue service',
      '',
      '',
      { name: 'Fitting', price: 7000 },
      { name: 'Fitting', unitPrice: 7000 },
    ],
    [
      'catalogue name, typed fee',
      '',
      '2500',
      { name: 'Fitting', price: 7000 },
      { name: 'Fitting', unitPrice: 2500 },
    ],
    ['blank name', '  ', '5000', null, 'Enter a service name.'],
    ['fee of zero', 'Delivery', '0', null, 'Enter a valid service fee greater than zero.'],
    ['fee not a number', 'Delivery', 'five', null, 'Enter a valid service fee greater than zero.'],
  ] as const)('%s', (_name, name, fee, chosen, expected) => {
    const result = addServiceLine(name, fee, chosen, 3);
    if (typeof expected === 'string') expect(result).toEqual({ ok: false, message: expected });
    else
      expect(result).toMatchObject({
        ok: true,
        line: { ...expected, quantity: 1, soldUnit: 'service' },
      });
  });
});

describe('payment', () => {
  const cart = [added(addItemLine(pieces, 'item', 'Piece', '3', [], 1))];
  const payment = (changes: Partial<PaymentState>): PaymentState => ({
    ...EMPTY_PAYMENT,
    clientName: 'Amina',
    phone: '0700000001',
    ...changes,
  });

  it.each([
    ['paid in full', payment({}), 300],
    ['partial below the total', payment({ status: 'partial', amountPaid: '120' }), 120],
    ['partial of nothing', payment({ status: 'partial', amountPaid: '0' }), 0],
    ['credit', payment({ status: 'credit', amountPaid: '999' }), 0],
    ['paid without a name', payment({ clientName: '', phone: '' }), 300],
  ])('%s', (_name, state, amountPaid) => {
    expect(checkPayment(state, cart)).toEqual({ ok: true, amountPaid });
  });

  it.each([
    ['empty cart', payment({}), [], EMPTY_CART_MESSAGE],
    [
      'partial equal to the total',
      payment({ status: 'partial', amountPaid: '300' }),
      cart,
      AMOUNT_PAID_MESSAGE,
    ],
    [
      'partial above the total',
      payment({ status: 'partial', amountPaid: '301' }),
      cart,
      AMOUNT_PAID_MESSAGE,
    ],
    [
      'partial below zero',
      payment({ status: 'partial', amountPaid: '-1' }),
      cart,
      AMOUNT_PAID_MESSAGE,
    ],
    [
      'partial left blank',
      payment({ status: 'partial', amountPaid: ' ' }),
      cart,
      AMOUNT_PAID_MESSAGE,
    ],
    [
      'credit with a blank phone',
      payment({ status: 'credit', phone: '  ' }),
      cart,
      DEBTOR_DETAILS_MESSAGE,
    ],
    [
      'partial without a name',
      payment({ status: 'partial', clientName: '', amountPaid: '1' }),
      cart,
      DEBTOR_DETAILS_MESSAGE,
    ],
  ])('%s', (_name, state, lines, message) => {
    expect(checkPayment(state, lines)).toEqual({ ok: false, message });
  });

  // Fees of 0.10 and 0.20 add up to 0.30000000000000004: paying the 0.30 shown is paying it all,
  // not a part-payment that leaves a debt of nothing.
  it('judges a part-payment against the total to the cent', () => {
    const fees = ['0.1', '0.2'].map((fee, n) => added(addServiceLine('Fitting', fee, null, n)));
    const partial = (amountPaid: string) => payment({ status: 'partial', amountPaid });
    expect(checkPayment(partial('0.3'), fees)).toEqual({ ok: false, message: AMOUNT_PAID_MESSAGE });
    expect(checkPayment(partial('0.29'), fees)).toEqual({ ok: true, amountPaid: 0.29 });
  });

  it('drops a chosen debtor once the name is typed over, so receipt and debt agree', () => {
    const chosen = payment({ status: 'credit', debtorId: 'd1', clientName: 'Okot' });
    expect(withClientName(chosen, 'Okot')).toBe(chosen);
    expect(withClientName(chosen, 'Okot Peter')).toEqual({
      ...chosen,
      clientName: 'Okot Peter',
      debtorId: '',
    });
  });
});

describe('texts', () => {
  it('describes a scanned carton with the stock left, and a service', () => {
    const [line] = scanned('C-12', []);
    if (!line) throw new Error('no line');
    expect(saleLineDescription(line, soda)).toBe(
      'Sold 1 Carton of Soda.\nRemaining stock: 2 Carton.\nSold by barcode scan.',
    );
    const service = addServiceLine('Delivery', '10', null, 1);
    if (!service.ok) throw new Error(service.message);
    expect(saleLineDescription(service.line, null)).toBe('Recorded service sale: Delivery.');
  });

  it.each([
    [2, [], 'Sale completed: 2 items.'],
    [1, [], 'Sale completed: 1 item.'],
    [
      1,
      [{ key: 'k', name: 'Soda', message: 'Insufficient stock. Available: 0' }],
      'Saved 1 item(s); failed: Soda: Insufficient stock. Available: 0',
    ],
    [
      0,
      [
        { key: 'a', name: 'Soda', message: 'x' },
        { key: 'b', name: 'Nails', message: 'y' },
      ],
      'Sale failed: Soda: x; Nails: y',
    ],
  ])('%i saved with %j failures', (saved, failures, text) => {
    expect(outcomeMessage(saved, failures)).toBe(text);
  });
});
