import { describe, expect, it } from 'vitest';
import { formatMoney } from '../../platform/money';
import {
  accentColourOf,
  brandOf,
  initialsOf,
  receiptLayoutOf,
  receiptNumberOf,
  totalsOf,
  type ReceiptData,
  type ReceiptItem,
} from './receipt-data';
import { receiptFromSale, saleReceiptNumber } from './receipt-from-sale';

// 1 700 000 012 345 ms: the last eight digits start with three zeros.
const SOLD_AT = 1_700_000_012_345;

const NAILS: ReceiptItem = { name: 'Nails', quantity: 0.5, unit: 'kg', price: 8000, total: 4000 };
const BRUSH: ReceiptItem = { name: 'Brush', quantity: 2, unit: 'Piece', price: 3500, total: 7000 };

function receipt(overrides: Partial<ReceiptData> = {}): ReceiptData {
  return {
    transactionTime: new Date(SOLD_AT).toISOString(),
    items: [NAILS, BRUSH],
    totalAmount: 11_000,
    ...overrides,
  };
}

describe('receipt number', () => {
  it.each([
    [
      'the given number, zeros and all',
      receipt({ receiptNumber: 'RCPT-00000042' }),
      'RCPT-00000042',
    ],
    ['prefix and the last eight digits of the time', receipt(), 'RCPT-00012345'],
    [
      "the store's prefix in capitals",
      receipt({ business: { receiptPrefix: 'inv' } }),
      'INV-00012345',
    ],
    ['a blank prefix falls back', receipt({ business: { receiptPrefix: '  ' } }), 'RCPT-00012345'],
  ])('%s', (_case, data, expected) => {
    expect(receiptNumberOf(data)).toBe(expected);
  });

  it('of a sale is always eight digits after the hyphen, leading zeros kept', () => {
    expect(saleReceiptNumber({ receiptPrefix: 'kh' }, SOLD_AT)).toBe('KH-00012345');
    expect(saleReceiptNumber(null, 1_700_000_000_007)).toBe('RCPT-00000007');
    expect(saleReceiptNumber(null, 5)).toBe('RCPT-00000005');
  });
});

describe('totals', () => {
  it.each([
    ['paid in full: no balance line', {}, { amountPaid: 11_000, balance: 0, showsBalance: false }],
    [
      'credit sale: nothing paid, the whole total owed',
      { amountPaid: 0 },
      { amountPaid: 0, balance: 11_000, showsBalance: true },
    ],
    ['part paid', { amountPaid: 6000 }, { amountPaid: 6000, balance: 5000, showsBalance: true }],
    [
      'a given balance wins over the difference',
      { amountPaid: 6000, balance: 0 },
      { amountPaid: 6000, balance: 0, showsBalance: false },
    ],
    [
      'cents of floating-point noise are no balance',
      {
        items: [
          { ...NAILS, total: 0.1 },
          { ...BRUSH, total: 0.2 },
        ],
        totalAmount: 0.1 + 0.2,
        amountPaid: 0.3,
      },
      { amountPaid: 0.3, balance: 0, showsBalance: false },
    ],
  ] as const)('%s', (_case, overrides, expected) => {
    expect(totalsOf(receipt(overrides))).toMatchObject(expected);
  });

  it('counts mixed units together and sums the lines apart from the sale total', () => {
    const totals = totalsOf(receipt({ totalAmount: 10_000, discountAmount: 1000 }));
    expect(totals).toMatchObject({
      totalItems: '2.5',
      subtotal: 11_000,
      discount: 1000,
      total: 10_000,
    });
  });
});

describe('brand block', () => {
  it('prefers the receipt fields, then the store contacts, then the defaults', () => {
    const brand = brandOf(
      receipt({
        businessName: 'Till name',
        business: {
          name: 'Kato Hardware',
          phone: '0700 000 000',
          receiptPhone: ' ',
          email: 'shop@kato.example',
          receiptEmail: 'receipts@kato.example',
          address: 'Plot 4',
          receiptFooterNote: '',
        },
      }),
    );
    expect(brand).toEqual({
      logoUrl: null,
      name: 'Kato Hardware',
      phone: '0700 000 000',
      email: 'receipts@kato.example',
      address: 'Plot 4',
      footer: 'Thank you for shopping with us.',
      slogan: '',
      taxNumber: '',
    });
  });

  it.each([
    [{ businessName: 'Till name' }, 'Till name'],
    [{}, 'Korvani Trade'],
  ])('names the store without a record: %o', (overrides, name) => {
    expect(brandOf(receipt(overrides)).name).toBe(name);
  });

  it.each([
    ['Kato Hardware', 'KA'],
    ['K', 'K'],
    ['  éclat', 'ÉC'],
  ])('initials of %s', (name, initials) => {
    expect(initialsOf(name)).toBe(initials);
  });

  it('uses the clinic accent only for clinics', () => {
    expect(accentColourOf({ businessType: 'clinic_drug_shop' })).toBe('#0f5132');
    expect(accentColourOf({ businessType: 'hardware_store' })).toBe('#1e3269');
    expect(accentColourOf(null)).toBe('#1e3269');
  });
});

describe('layout', () => {
  it.each([
    [
      'invoice',
      { template: 'detailed_business', business: { receiptTemplate: 'simple_pos' } },
      'invoice',
    ],
    [
      null,
      { template: 'detailed_business', business: { receiptTemplate: 'invoice' } },
      'detailed_business',
    ],
    [null, { business: { receiptTemplate: 'invoice' } }, 'invoice'],
    [null, { template: 'fancy', business: { receiptTemplate: 'unknown' } }, 'simple_pos'],
  ] as const)('dialog choice %s over %o gives %s', (chosen, overrides, layout) => {
    expect(receiptLayoutOf(receipt(overrides), chosen)).toBe(layout);
  });
});

describe('receipt of a completed sale', () => {
  const sale = {
    businessName: 'Kato Hardware',
    branchName: null,
    clientName: '  Okello ',
    soldAtMs: SOLD_AT,
    lines: [
      { name: 'Cement', soldQuantity: 2, soldUnit: 'bag', unitPrice: 32_000 },
      { name: 'Wire', soldQuantity: 1.5, soldUnit: 'm', unitPrice: 1_000.1 },
    ],
    cashierName: 'Amina',
    business: { receiptPrefix: 'kh', receiptTemplate: 'invoice' },
  };

  it.each([
    ['paid', 65_500.15, { paymentMethod: 'Cash', paymentStatus: 'PAID', balance: 0 }],
    ['partial', 5000, { paymentMethod: 'Cash', paymentStatus: 'PARTIAL', balance: 60_500.15 }],
    ['credit', 0, { paymentMethod: 'Credit', paymentStatus: 'CREDIT', balance: 65_500.15 }],
  ] as const)('%s sale', (paymentStatus, amountPaid, expected) => {
    const data = receiptFromSale({ ...sale, paymentStatus, amountPaid });
    expect(data).toMatchObject({
      ...expected,
      receiptNumber: 'KH-00012345',
      branchName: 'Main Branch',
      clientName: 'Okello',
      totalAmount: 65_500.15,
      amountPaid,
      template: 'invoice',
    });
    expect(data.items.map((item) => [item.quantity, item.unit, item.total])).toEqual([
      [2, 'bag', 64_000],
      [1.5, 'm', 1_500.15],
    ]);
    expect(totalsOf(data).showsBalance).toBe(expected.balance !== 0);
    expect(formatMoney(totalsOf(data).total)).toBe(formatMoney(65_500.15));
  });
});
