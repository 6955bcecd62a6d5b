// The supplier screen's view logic: figures, search, the purchase and payment forms' checks and
// what they send, the item defaults in the purchase form, and the exported report.
import { describe, expect, it } from 'vitest';
import type { StockItem } from '../../catalogue';
import { unit } from '../../units/fixtures';
import type { Supplier, SupplierPayment } from '../records';
import {
  AMOUNT_PAID_OUT_OF_RANGE,
  EMPTY_PURCHASE_FORM,
  PAYMENT_OUT_OF_RANGE,
  PURCHASE_LINE_INVALID,
  emptyPaymentForm,
  localDay,
  paymentFromForm,
  purchasableItems,
  purchaseFromForm,
  purchaseSummary,
  receivedText,
  searchSuppliers,
  supplierCsv,
  supplierFigures,
  withChosenItem,
  type PurchaseForm,
} from './supplier-view';

function supplier(fields: Partial<Supplier>): Supplier {
  return {
    id: 's-1',
    businessId: 'store-kato',
    branchId: null,
    name: 'Tororo Cement',
    phone: '',
    email: null,
    address: null,
    contactPerson: null,
    currentBalance: 0,
    status: 'active',
    notes: null,
    createdAt: '2024-06-01T08:00:00.000Z',
    updatedAt: '2024-06-01T08:00:00.000Z',
    idempotencyKey: 'k',
    ...fields,
  };
}

function stockItem(fields: Partial<StockItem>): StockItem {
  return {
    id: 'item-cement',
    businessId: 'store-kato',
    branchId: null,
    name: 'Cement',
    category: 'building',
    barcode: null,
    purchasePrice: 4000,
    price: 5200,
    quantity: 5,
    unit: 'Bag',
    baseUnit: null,
    allowUnitConversion: false,
    alternateUnit: null,
    conversionRate: null,
    sourceProductId: null,
    lowStockThreshold: null,
    supplier: null,
    batchNumber: null,
    expiryDate: null,
    notes: null,
    createdAt: '',
    updatedAt: '',
    deletedAt: null,
    conflictStatus: 'clean',
    units: [],
    ...fields,
  };
}

function payment(amount: number, paymentDate: string): SupplierPayment {
  return {
    id: `p-${amount}`,
    businessId: 'store-kato',
    branchId: null,
    supplierId: 's-1',
    purchaseId: null,
    amount,
    paymentMethod: 'cash',
    paymentDate,
    notes: null,
    paidBy: 'u',
    createdAt: paymentDate,
    idempotencyKey: `k-${amount}`,
  };
}

const SODA = stockItem({
  id: 'item-soda',
  name: 'Soda',
  purchasePrice: 1000,
  unit: 'Carton',
  units: [unit('Piece', 1), unit('Carton', 24, { isDefaultPurchaseUnit: true })],
});

describe('figures and search', () => {
  const suppliers = [
    supplier({ id: 'a', name: 'Hima', phone: '0772 100', currentBalance: 25_000, status: 'owing' }),
    supplier({ id: 'b', name: 'Crown', phone: '0701 555', currentBalance: 0, status: 'paid' }),
    supplier({ id: 'c', name: 'Roofings', currentBalance: 0.1, status: 'owing' }),
    supplier({ id: 'd', name: 'New One', currentBalance: 0.2, status: 'active' }),
  ];

  it('counts suppliers, what is owed, what the opened statement paid today and the active ones', () => {
    const today = localDay(new Date(2024, 5, 10, 15, 0));
    const payments = [
      payment(10_000, new Date(2024, 5, 10, 9, 0).toISOString()),
      payment(2500, new Date(2024, 5, 10, 23, 30).toISOString()),
      payment(7000, new Date(2024, 5, 9, 23, 59).toISOString()),
    ];
    expect(supplierFigures(suppliers, payments, today)).toEqual({
      suppliers: 4,
      owed: 25_000.3,
      paidToday: 12_500,
      active: 3,
    });
    expect(supplierFigures([], [], today)).toEqual({
      suppliers: 0,
      owed: 0,
      paidToday: 0,
      active: 0,
    });
  });

  it.each([
    ['', ['a', 'b', 'c', 'd']],
    ['HIMA', ['a']],
    ['0701', ['b']],
    ['hima 0772', ['a']],
    ['  one ', ['d']],
    ['nobody', []],
  ])('search %j finds %j', (search, ids) => {
    expect(searchSuppliers(suppliers, search).map((s) => s.id)).toEqual(ids);
  });
});

describe('purchase entry', () => {
  it('fills the unit and the buying price per that unit when an item is chosen', () => {
    expect(withChosenItem(EMPTY_PURCHASE_FORM, SODA)).toMatchObject({
      itemId: 'item-soda',
      unit: 'Carton',
      buyingPrice: '24000',
    });
    expect(withChosenItem(EMPTY_PURCHASE_FORM, stockItem({}))).toMatchObject({
      unit: 'Bag',
      buyingPrice: '4000',
    });
  });

  it.each([
    ['cartons of a 24-piece item', SODA, '2', 'Carton', '48 Piece'],
    ['pieces of the same item', SODA, '5', 'piece', '5 Piece'],
    ['an item without unit rows', stockItem({}), '2.5', 'Bag', '2.5 Bag'],
    ['a quantity that receives nothing', SODA, '0', 'Carton', null],
    ['no item chosen', undefined, '2', 'Carton', null],
  ])('tells what the stock receives for %s', (_case, item, quantity, unitName, text) => {
    expect(receivedText({ ...EMPTY_PURCHASE_FORM, quantity, unit: unitName }, item)).toBe(text);
  });

  it('offers stock items of the supplier branch and of all branches, never services', () => {
    const items = [
      stockItem({ id: 'shared' }),
      stockItem({ id: 'depot', branchId: 'depot' }),
      stockItem({ id: 'market', branchId: 'market' }),
      stockItem({ id: 'cutting', category: 'service' }),
    ];
    expect(purchasableItems(items, 'depot').map((item) => item.id)).toEqual(['shared', 'depot']);
    expect(purchasableItems(items, null).map((item) => item.id)).toEqual([
      'shared',
      'depot',
      'market',
    ]);
  });

  const form = (fields: Partial<PurchaseForm>): PurchaseForm => ({
    ...EMPTY_PURCHASE_FORM,
    itemId: 'item-cement',
    unit: 'Bag',
    quantity: '10',
    buyingPrice: '4500',
    amountPaid: '20000',
    ...fields,
  });

  it('sends one line at the supplier branch with the trimmed texts', () => {
    const owing = supplier({ branchId: 'depot', currentBalance: 100 });
    const checked = purchaseFromForm(
      form({ invoiceNumber: ' INV-7 ', notes: '  ', dueDate: '2024-07-01', unit: ' ' }),
      owing,
      stockItem({}),
    );
    expect(checked).toEqual({
      ok: true,
      value: {
        businessId: 'store-kato',
        branchId: 'depot',
        supplierId: 's-1',
        invoiceNumber: 'INV-7',
        purchaseTotal: 45_000,
        amountPaid: 20_000,
        dueDate: '2024-07-01',
        notes: null,
        items: [{ inventoryItemId: 'item-cement', quantity: 10, unit: 'Bag', buyingPrice: 4500 }],
      },
    });
    expect(purchaseSummary(form({}))).toEqual({ total: 45_000, owed: 25_000 });
  });

  it.each([
    ['no item', {}, false, PURCHASE_LINE_INVALID],
    ['a zero quantity', { quantity: '0' }, true, PURCHASE_LINE_INVALID],
    ['an empty quantity', { quantity: '' }, true, PURCHASE_LINE_INVALID],
    ['a negative price', { buyingPrice: '-1' }, true, PURCHASE_LINE_INVALID],
    [
      'a free purchase (total 0)',
      { buyingPrice: '0', amountPaid: '0' },
      true,
      PURCHASE_LINE_INVALID,
    ],
    ['paid above the total', { amountPaid: '45001' }, true, AMOUNT_PAID_OUT_OF_RANGE],
    ['a negative payment', { amountPaid: '-1' }, true, AMOUNT_PAID_OUT_OF_RANGE],
    ['paid left empty', { amountPaid: '' }, true, AMOUNT_PAID_OUT_OF_RANGE],
  ])('refuses %s', (_case, fields, withItem, message) => {
    const item = withItem ? stockItem({}) : undefined;
    expect(purchaseFromForm(form(fields), supplier({}), item)).toEqual({ ok: false, message });
  });

  it('never shows a negative total or balance', () => {
    expect(purchaseSummary(form({ quantity: '-3' }))).toEqual({ total: 0, owed: 0 });
    expect(purchaseSummary(form({ amountPaid: '99999' }))).toEqual({ total: 45_000, owed: 0 });
  });
});

describe('supplier payment', () => {
  const owing = supplier({ currentBalance: 45_000, branchId: 'depot' });
  const today = '2024-06-10';
  const now = new Date('2024-06-10T13:45:00.000Z');

  it('pays the oldest purchases first (no purchase named) at the supplier branch', () => {
    const checked = paymentFromForm(
      { ...emptyPaymentForm(today), amount: '45000', method: 'bank', notes: ' June ' },
      owing,
      today,
      now,
    );
    expect(checked).toEqual({
      ok: true,
      value: {
        businessId: 'store-kato',
        branchId: 'depot',
        supplierId: 's-1',
        purchaseId: null,
        amount: 45_000,
        paymentMethod: 'bank',
        paymentDate: now.toISOString(),
        notes: 'June',
      },
    });
  });

  it('dates a payment on another day at its midday', () => {
    const checked = paymentFromForm(
      { ...emptyPaymentForm(today), amount: '1', date: '2024-06-08' },
      owing,
      today,
      now,
    );
    expect(checked.ok && localDay(checked.value.paymentDate!)).toBe('2024-06-08');
  });

  it.each([['0'], [''], ['-5'], ['45000.01'], ['abc']])('refuses an amount of %j', (amount) => {
    expect(paymentFromForm({ ...emptyPaymentForm(today), amount }, owing, today, now)).toEqual({
      ok: false,
      message: PAYMENT_OUT_OF_RANGE,
    });
  });
});

describe('supplier report', () => {
  it('quotes name and phone, leaves total purchases empty and ends without a line feed', () => {
    const csv = supplierCsv([
      supplier({
        name: 'Hima "Big" Cement',
        phone: '0772, 100',
        status: 'owing',
        currentBalance: 25_000.5,
      }),
      supplier({ name: 'Crown', status: 'paid' }),
    ]);
    expect(csv).toBe(
      [
        'Supplier,Phone,Status,Total purchases,Outstanding',
        '"Hima ""Big"" Cement","0772, 100",owing,,25000.5',
        '"Crown","",paid,,0',
      ].join('\n'),
    );
  });
});
