// The ledger arithmetic both stores follow: what a purchase line brings into stock, which
// purchase amounts are accepted, and how a payment is spread over what is owed.
import { describe, expect, it } from 'vitest';
import { legacyCartonItem, palletItem } from '../units/fixtures';
import type { UnitItem } from '../units';
import {
  allocatePayment,
  checkedPurchaseAmounts,
  purchaseStatus,
  receivePurchaseLine,
  unknownPurchaseUnit,
} from './ledger-rules';
import { INVALID_PURCHASE_AMOUNTS } from './records';

const plainItem: UnitItem = { id: 'item-plain', quantity: 5, unit: 'Bag' };

describe('receiving a purchase line', () => {
  it.each([
    // item, typed quantity, unit, price per typed unit → unit kept, stored units, cost per stored unit
    ['cartons of a 24-piece hierarchy', palletItem(0), 2, 'Carton', 24_000, 'Carton', 48, 1000],
    ['the smallest unit itself', palletItem(0), 10, 'piece', 450, 'piece', 10, 450],
    ['no unit: the default purchase unit', palletItem(0), 1, '  ', 24_000, 'Carton', 24, 1000],
    ['a pallet of 480', palletItem(0), 1, 'Pallet', 432_000, 'Pallet', 480, 900],
    ['a plural of the carton', palletItem(0), 2, 'cartons', 24_000, 'cartons', 48, 1000],
    [
      'a plural of the older alternate unit',
      legacyCartonItem(0),
      6,
      'Bottles',
      1000,
      'Bottles',
      0.25,
      24_000,
    ],
    ['an item without unit rows', plainItem, 10, 'Bag', 4500, 'Bag', 10, 4500],
    ['no unit on an item without rows: its main unit', plainItem, 4, null, 100, 'Bag', 4, 100],
    [
      'bottles of an older carton item',
      legacyCartonItem(0),
      6,
      'Bottle',
      1000,
      'Bottle',
      0.25,
      24_000,
    ],
    ['a free purchase', plainItem, 2, 'Bag', 0, 'Bag', 2, 0],
  ])('%s', (_name, item, quantity, unit, buyingPrice, keptUnit, stored, unitCost) => {
    const received = receivePurchaseLine(item, {
      inventoryItemId: 'x',
      quantity,
      unit,
      buyingPrice,
    });
    expect(received).toEqual({
      unit: keptUnit,
      storedQuantity: stored,
      unitCost,
      totalCost: quantity * buyingPrice,
    });
  });

  it.each([
    ['zero quantity', 0, 100],
    ['negative quantity (would take stock away)', -2, 100],
    ['negative price', 1, -1],
    ['quantity not a number', Number.NaN, 100],
    ['price not finite', 1, Number.POSITIVE_INFINITY],
    ['a quantity that stores as nothing', 0.001, 100],
  ])('refuses %s', (_name, quantity, buyingPrice) => {
    expect(() =>
      receivePurchaseLine(plainItem, { inventoryItemId: 'x', quantity, unit: 'Bag', buyingPrice }),
    ).toThrow(INVALID_PURCHASE_AMOUNTS);
  });

  it.each([
    ['a unit a hierarchy does not have', palletItem(0), 'Drum'],
    ['a unit an older item is not sold in', plainItem, 'Carton'],
    ['a unit an older carton item does not have', legacyCartonItem(0), 'Crate'],
  ])('refuses %s instead of reading it as one stored unit', (_name, item, unit) => {
    expect(() =>
      receivePurchaseLine(item, { inventoryItemId: 'x', quantity: 3, unit, buyingPrice: 10 }),
    ).toThrow(unknownPurchaseUnit(unit));
  });
});

describe('purchase amounts and status', () => {
  it.each([
    [45_000, 20_000, { total: 45_000, paid: 20_000 }],
    [0, 0, { total: 0, paid: 0 }],
    [100, undefined, { total: 100, paid: 0 }],
    [0.1 + 0.2, 0.3, { total: 0.3, paid: 0.3 }],
  ])('accepts total %s with %s paid', (total, paid, expected) => {
    expect(checkedPurchaseAmounts(total, paid)).toEqual(expected);
  });

  it.each([
    [-1, 0],
    [100, -1],
    [100, 100.01],
    [Number.NaN, 0],
    ['100', 0],
  ])('refuses total %s with %s paid', (total, paid) => {
    expect(() => checkedPurchaseAmounts(total, paid)).toThrow(INVALID_PURCHASE_AMOUNTS);
  });

  it.each([
    [0, 45_000, 'paid'],
    [0, 0, 'paid'],
    [25_000, 20_000, 'partial'],
    [45_000, 0, 'owing'],
  ] as const)('balance %s with %s paid is %s', (balance, paid, status) => {
    expect(purchaseStatus(balance, paid)).toBe(status);
  });
});

describe('allocating a payment, oldest purchase first', () => {
  const older = { id: 'older', amountPaid: 20_000, balanceAmount: 25_000 };
  const newer = { id: 'newer', amountPaid: 0, balanceAmount: 20_000 };

  it('pays the older purchase off and the newer in part', () => {
    expect(allocatePayment([older, newer], 30_000)).toEqual([
      { id: 'older', amountPaid: 45_000, balanceAmount: 0, status: 'paid' },
      { id: 'newer', amountPaid: 5000, balanceAmount: 15_000, status: 'partial' },
    ]);
  });

  it('stops once the payment is used up and skips settled purchases', () => {
    const settled = { id: 'settled', amountPaid: 10, balanceAmount: 0 };
    expect(allocatePayment([settled, older, newer], 25_000)).toEqual([
      { id: 'older', amountPaid: 45_000, balanceAmount: 0, status: 'paid' },
    ]);
  });

  it('leaves what exceeds every balance unallocated', () => {
    const allocations = allocatePayment([newer], 50_000);
    expect(allocations).toEqual([
      { id: 'newer', amountPaid: 20_000, balanceAmount: 0, status: 'paid' },
    ]);
  });

  it('keeps cents exact over several parts', () => {
    const parts = [
      { id: 'a', amountPaid: 0, balanceAmount: 0.1 },
      { id: 'b', amountPaid: 0, balanceAmount: 0.2 },
    ];
    expect(allocatePayment(parts, 0.3).map((part) => part.balanceAmount)).toEqual([0, 0]);
  });
});
