// The item form of the stock screen as plain data: what the user has typed (numbers kept as
// the text of their fields), its defaults for a business type, and the form an existing item
// opens with.

import { getBusinessTypeProfile } from '../../platform/business-types';
import type { StockItem } from '../catalogue';
import {
  baseUnitChoiceFor,
  findItemUnit,
  getDefaultPurchaseUnit,
  getDefaultSalesUnit,
  type ItemUnit,
  type PricingMode,
} from '../units';

export type ItemType = 'product' | 'service';

/** The choice a unit select holds when the unit is typed by hand. */
export const CUSTOM_UNIT = '__custom__';

export const SERVICE_CATEGORY = 'service';

export interface ItemForm {
  type: ItemType;
  name: string;
  category: string;
  barcode: string;
  buyingPrice: string;
  sellingPrice: string;
  /** In the item's main unit (its default purchase unit). */
  quantity: string;
  /** A listed unit, or CUSTOM_UNIT with the name in `customUnit`. */
  unit: string;
  customUnit: string;
  threshold: string;
  alternateEnabled: boolean;
  alternateUnit: string;
  customAlternateUnit: string;
  alternatePrice: string;
  alternateOverridden: boolean;
  pricingMode: PricingMode;
  conversionRate: string;
  supplier: string;
  batchNumber: string;
  /** A calendar date, yyyy-mm-dd, or empty. */
  expiryDate: string;
  notes: string;
}

export function emptyItemForm(): ItemForm {
  return {
    type: 'product',
    name: '',
    category: 'other',
    barcode: '',
    buyingPrice: '',
    sellingPrice: '',
    quantity: '',
    unit: '',
    customUnit: '',
    threshold: '',
    alternateEnabled: false,
    alternateUnit: '',
    customAlternateUnit: '',
    alternatePrice: '',
    alternateOverridden: false,
    pricingMode: 'auto',
    conversionRate: '',
    supplier: '',
    batchNumber: '',
    expiryDate: '',
    notes: '',
  };
}

/** The category a new product of this business type starts with. */
export function firstCategoryOf(businessType: unknown): string {
  return getBusinessTypeProfile(businessType).firstCategory || 'other';
}

/** The form switched to a product of the business type, keeping what was typed. */
export function asProduct(form: ItemForm, businessType: unknown): ItemForm {
  const unit = form.unit === SERVICE_CATEGORY ? '' : form.unit;
  return { ...form, type: 'product', category: firstCategoryOf(businessType), unit };
}

/** The form switched to a service: the stock fields are cleared. */
export function asService(form: ItemForm): ItemForm {
  return {
    ...emptyItemForm(),
    name: form.name,
    sellingPrice: form.sellingPrice,
    notes: form.notes,
    type: 'service',
    category: SERVICE_CATEGORY,
    unit: SERVICE_CATEGORY,
  };
}

/** The name field's label: "Service name", or the business type's item word and " name". */
export function nameLabel(type: ItemType, businessType: unknown): string {
  if (type === 'service') return 'Service name';
  if (businessType === 'clinic_drug_shop') return 'Medicine / Item Name';
  return `${getBusinessTypeProfile(businessType).itemLabel} name`;
}

export function namePlaceholder(type: ItemType, businessType: unknown): string {
  if (type === 'service') return 'e.g. Delivery service';
  if (businessType === 'clinic_drug_shop') return 'e.g. Amoxicillin capsules or gloves';
  return `e.g. ${getBusinessTypeProfile(businessType).itemLabel}`;
}

/** A unit select and its custom text read as one unit name, trimmed. */
export function chosenUnit(choice: string, customText: string): string {
  return (choice === CUSTOM_UNIT ? customText : choice).trim();
}

function unitChoice(name: string | null | undefined): { choice: string; custom: string } {
  const text = (name ?? '').trim();
  if (text === '') return { choice: '', custom: '' };
  const listed = baseUnitChoiceFor(text);
  return listed === null ? { choice: CUSTOM_UNIT, custom: text } : { choice: listed, custom: '' };
}

function numberText(value: number | null | undefined): string {
  return typeof value === 'number' && Number.isFinite(value) ? String(value) : '';
}

function presentNumber(...values: (number | null | undefined)[]): number | undefined {
  return values.find((value): value is number => typeof value === 'number' && !isNaN(value));
}

/**
 * The unit rows the editor starts from when an item is opened: a row that lacks a typed price
 * takes its selling price, so an edit keeps the prices the item is sold at.
 */
function editableUnits(item: StockItem): ItemUnit[] {
  return item.units
    .filter((unit) => unit.isActive)
    .map((unit) => ({
      ...unit,
      manualOverridePrice: unit.manualOverridePrice ?? unit.sellingPrice,
    }));
}

/** The form and unit list an existing item opens with. */
export function formFromItem(item: StockItem): { form: ItemForm; units: ItemUnit[] } {
  const purchase = getDefaultPurchaseUnit(item);
  const sales = getDefaultSalesUnit(item);
  const factor =
    purchase !== undefined && purchase.conversionToSmallestUnit > 0
      ? purchase.conversionToSmallestUnit
      : 1;
  const main = unitChoice(item.unit);
  const alternate = unitChoice(item.alternateUnit);
  const alternateUnit = item.alternateUnit ? findItemUnit(item, item.alternateUnit) : undefined;
  const isService = item.category === SERVICE_CATEGORY;
  const form: ItemForm = {
    ...emptyItemForm(),
    type: isService ? 'service' : 'product',
    name: item.name,
    category: item.category,
    barcode: item.barcode ?? '',
    buyingPrice: numberText(presentNumber(purchase?.purchaseCost, item.purchasePrice)),
    sellingPrice: numberText(
      presentNumber(sales?.finalSellingPrice, sales?.sellingPrice, item.price),
    ),
    quantity: numberText(item.quantity / factor),
    unit: main.choice,
    customUnit: main.custom,
    threshold: item.lowStockThreshold === null ? '' : numberText(item.lowStockThreshold / factor),
    alternateEnabled: item.allowUnitConversion,
    alternateUnit: alternate.choice,
    customAlternateUnit: alternate.custom,
    alternatePrice: numberText(
      presentNumber(alternateUnit?.finalSellingPrice, alternateUnit?.sellingPrice),
    ),
    alternateOverridden: alternateUnit?.isPriceOverridden ?? true,
    pricingMode: sales?.pricingMode ?? 'manual',
    conversionRate: numberText(item.conversionRate),
    supplier: item.supplier ?? '',
    batchNumber: item.batchNumber ?? '',
    expiryDate: item.expiryDate ? item.expiryDate.slice(0, 10) : '',
    notes: item.notes ?? '',
  };
  return { form, units: isService ? [] : editableUnits(item) };
}
