import { describe, expect, it } from 'vitest';
import { readItemUnit, unitDisplayName } from './unit-row';

describe('readItemUnit', () => {
  it('reads a local row with 0/1 flags', () => {
    const unit = readItemUnit({
      id: 'u1',
      businessId: 'b1',
      productId: null,
      stockItemId: 's1',
      unitName: ' Carton ',
      conversionToSmallestUnit: 24,
      sellingPrice: 48000,
      finalSellingPrice: null,
      pricingMode: 'auto',
      isSmallestUnit: 0,
      isDefaultSalesUnit: 1,
      isDefaultPurchaseUnit: 1,
      canSell: 1,
      canPurchase: 1,
      isActive: 0,
    });
    expect(unit).toMatchObject({
      unitName: 'Carton',
      conversionToSmallestUnit: 24,
      finalSellingPrice: null,
      pricingMode: 'auto',
      isSmallestUnit: false,
      isDefaultSalesUnit: true,
      canPurchase: true,
      isActive: false,
    });
  });

  it('fills what an older cloud row lacks', () => {
    const unit = readItemUnit({ id: 'u2', unitName: '', isDefaultSalesUnit: true });
    expect(unit).toMatchObject({
      businessId: '',
      unitName: 'unit',
      conversionToSmallestUnit: 1,
      sellingPrice: 0,
      purchaseCost: null,
      pricingMode: 'manual',
      isPriceOverridden: false,
      isDefaultSalesUnit: true,
      canSell: true,
      canPurchase: false,
      isActive: true,
    });
  });

  it.each<[unknown, 'auto' | 'manual']>([
    ['auto', 'auto'],
    ['manual', 'manual'],
    ['AUTO', 'manual'],
    ['fixed', 'manual'],
    [null, 'manual'],
  ])('reads pricing mode %j as %s', (value, expected) => {
    expect(readItemUnit({ pricingMode: value }).pricingMode).toBe(expected);
  });

  it('keeps an unreadable factor visible to the integrity check', () => {
    expect(readItemUnit({ conversionToSmallestUnit: 'twelve' }).conversionToSmallestUnit).toBeNaN();
    expect(readItemUnit({ conversionToSmallestUnit: '12' }).conversionToSmallestUnit).toBe(12);
  });
});

describe('unitDisplayName', () => {
  it.each<[string | null, string]>([
    ['Carton (24)', 'Carton (24)'],
    ['  ', 'Carton'],
    [null, 'Carton'],
  ])('label %j shows %j', (unitLabel, expected) => {
    expect(unitDisplayName({ unitName: 'Carton', unitLabel })).toBe(expected);
  });
});
