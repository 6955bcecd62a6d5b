// Small item records shared by the unit tests.

import type { ItemUnit, UnitItem } from './types';
import { readItemUnit } from './unit-row';

/** A sellable, active unit row; the unit with factor 1 is the smallest unless told otherwise. */
export function unit(name: string, factor: number, extra: Partial<ItemUnit> = {}): ItemUnit {
  return {
    ...readItemUnit({
      id: `u-${name.toLowerCase()}`,
      businessId: 'b1',
      stockItemId: 'item-1',
      unitName: name,
      conversionToSmallestUnit: factor,
      isSmallestUnit: factor === 1,
    }),
    ...extra,
  };
}

/** Pallet → Carton → Box → Piece, listed out of order, with a removed unit among them. */
export function palletItem(quantity: number, extra: Partial<UnitItem> = {}): UnitItem {
  return {
    id: 'item-pallet',
    quantity,
    unit: 'Carton',
    baseUnit: 'Piece',
    units: [
      unit('Box', 6, { barcode: '600100' }),
      unit('Piece', 1, { isDefaultSalesUnit: true, sellingPrice: 500, finalSellingPrice: 450 }),
      unit('Pallet', 480, { canSell: false }),
      unit('Crate', 12, { isActive: false }),
      unit('Carton', 24, { isDefaultPurchaseUnit: true, sellingPrice: 10000 }),
    ],
    ...extra,
  };
}

/** Carton of 24 bottles in the older two-unit form: `quantity` counts cartons. */
export function legacyCartonItem(quantity: number, extra: Partial<UnitItem> = {}): UnitItem {
  return {
    id: 'item-legacy',
    quantity,
    unit: 'Carton',
    baseUnit: 'Carton',
    allowUnitConversion: true,
    alternateUnit: 'Bottle',
    conversionRate: 24,
    ...extra,
  };
}
