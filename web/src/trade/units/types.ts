// Shapes of the records the unit logic works on: one unit row of an item, and the unit fields
// that stock items and products carry themselves.

export type PricingMode = 'auto' | 'manual';

/** One unit of one item, as read from `product_units` with its read defaults applied. */
export interface ItemUnit {
  id: string;
  businessId: string;
  productId: string | null;
  stockItemId: string | null;
  unitName: string;
  unitLabel: string | null;
  barcode: string | null;
  /** Smallest units in one of this unit; exactly 1 for the smallest unit. */
  conversionToSmallestUnit: number;
  sellingPrice: number;
  autoCalculatedPrice: number | null;
  manualOverridePrice: number | null;
  /** The price charged; `sellingPrice` stands in while this is null. */
  finalSellingPrice: number | null;
  isPriceOverridden: boolean;
  pricingMode: PricingMode;
  parentUnitId: string | null;
  conversionToParent: number | null;
  purchaseCost: number | null;
  isSmallestUnit: boolean;
  isDefaultSalesUnit: boolean;
  isDefaultPurchaseUnit: boolean;
  canSell: boolean;
  canPurchase: boolean;
  isActive: boolean;
  createdAt?: string | null;
  updatedAt?: string | null;
}

/**
 * The unit-related fields of a stock item or a product. Stock items name their main unit in
 * `unit`, products in `unitType`; `units` holds the item's active unit rows.
 */
export interface UnitItem {
  id?: string | null;
  /** Stock on hand: smallest units when the item has active unit rows, else main units. */
  quantity?: number | null;
  unit?: string | null;
  unitType?: string | null;
  baseUnit?: string | null;
  barcode?: string | null;
  /** Older two-unit form: the item is also sold in `alternateUnit`. */
  allowUnitConversion?: boolean | null;
  alternateUnit?: string | null;
  /** Alternate units in one main unit (24 when a carton holds 24 bottles). */
  conversionRate?: number | null;
  units?: readonly ItemUnit[] | null;
}
