// Turns the item form into what is stored: the checks a save must pass (the first failure's
// message), the unit hierarchy with its prices, and the item fields with the quantity, the
// low-stock level and the buying price converted to the smallest unit.

import type { StockItem, StockItemChanges } from '../catalogue';
import {
  buildUnitPriceLadder,
  normalizeBarcode,
  roundQuantity,
  sortLargestFirst,
  validateQuantity,
  type ItemUnit,
} from '../units';
import { SERVICE_CATEGORY, chosenUnit, type ItemForm } from './item-form';
import { blankUnit, typedNumber } from './sub-units';

export const SAVE_MESSAGES = {
  duplicateBarcode: 'Barcode already exists in this business.',
  serviceFee: 'Service fee is required.',
  sellingPrice: 'Selling price is required.',
  buyingPrice: 'Buying price must be a valid number.',
  unit: 'Unit type is required.',
  quantityNegative: 'Quantity must be zero or greater.',
  quantityDecimals: 'Quantity supports up to 2 decimal places.',
  thresholdPrefix: 'Low stock threshold: ',
  alternateUnit: 'Alternate unit is required when unit conversion is enabled.',
  conversionRate: 'Conversion rate must be greater than zero.',
  unnamedUnit: 'Every advanced unit needs a name.',
  duplicateUnit: 'Unit names must be unique.',
  factor: 'Every unit conversion must be greater than zero.',
  notSmaller: 'Each retail sub-unit must be smaller than its parent unit.',
  unitPrice: 'Every selling price must be zero or greater.',
  flags: 'Advanced units need one smallest, default sales, and default purchase unit.',
  smallestFactor: 'The smallest unit conversion must be 1.',
} as const;

/** An item that already holds a barcode in the business. */
export interface BarcodeHolder {
  id: string;
  barcode: string | null;
  category?: string | null;
}

export interface SaveContext {
  /** The name field's label, which also names a missing name. */
  nameLabel: string;
  /** The item being edited; null when adding. */
  editing: Pick<StockItem, 'id'> | null;
  products: readonly BarcodeHolder[];
  stockItems: readonly BarcodeHolder[];
  /** The sub-unit ladder built in the form, or the units of the item being edited. */
  advancedUnits: readonly ItemUnit[];
  newId: () => string;
}

export interface ItemSavePlan {
  isService: boolean;
  /** Fields for the add or the edit; the branch is the caller's. */
  fields: StockItemChanges;
  /** The hierarchy to store; null for services. */
  units: ItemUnit[] | null;
  storedQuantity: number;
  /** The quantity as typed, rounded, in `typedUnit`. */
  typedQuantity: number;
  typedUnit: string;
}

export type SaveOutcome = { ok: true; plan: ItemSavePlan } | { ok: false; message: string };

interface ReadForm {
  isService: boolean;
  name: string;
  unit: string;
  alternateUnit: string;
  barcode: string;
  selling: number;
  buying: number;
  quantity: number;
  threshold: number | null;
  conversion: number;
}

function readForm(form: ItemForm): ReadForm {
  const isService = form.type === 'service';
  const thresholdText = form.threshold.trim();
  return {
    isService,
    name: form.name.trim(),
    unit: chosenUnit(form.unit, form.customUnit),
    alternateUnit: chosenUnit(form.alternateUnit, form.customAlternateUnit),
    barcode: isService ? '' : form.barcode.trim(),
    selling: typedNumber(form.sellingPrice),
    buying: isService || form.buyingPrice.trim() === '' ? 0 : Number(form.buyingPrice),
    quantity: isService ? 0 : typedNumber(form.quantity),
    threshold: isService || thresholdText === '' ? null : Number(thresholdText),
    conversion: typedNumber(form.conversionRate),
  };
}

function barcodeTaken(barcode: string, context: SaveContext): boolean {
  const wanted = normalizeBarcode(barcode);
  if (wanted === '') return false;
  const editedId = context.editing?.id;
  const holders = [
    ...context.products,
    ...context.stockItems.filter((item) => item.category !== SERVICE_CATEGORY),
  ];
  return holders.some((item) => item.id !== editedId && normalizeBarcode(item.barcode) === wanted);
}

function quantityProblem(value: number, read: ReadForm, alternate: boolean): string | null {
  if (alternate) {
    if (!Number.isFinite(value) || value < 0) return SAVE_MESSAGES.quantityNegative;
    if (roundQuantity(value) !== value) return SAVE_MESSAGES.quantityDecimals;
    return null;
  }
  return validateQuantity(value, read.unit, true);
}

function formProblem(form: ItemForm, read: ReadForm, context: SaveContext): string | null {
  if (read.name === '') return `${context.nameLabel} is required.`;
  if (barcodeTaken(read.barcode, context)) return SAVE_MESSAGES.duplicateBarcode;
  if (!Number.isFinite(read.selling) || read.selling <= 0) {
    return read.isService ? SAVE_MESSAGES.serviceFee : SAVE_MESSAGES.sellingPrice;
  }
  if (read.isService) return null;
  if (!Number.isFinite(read.buying) || read.buying < 0) return SAVE_MESSAGES.buyingPrice;
  if (read.unit === '') return SAVE_MESSAGES.unit;
  const quantity = quantityProblem(read.quantity, read, form.alternateEnabled);
  if (quantity !== null) return quantity;
  if (read.threshold !== null) {
    const threshold = quantityProblem(read.threshold, read, form.alternateEnabled);
    if (threshold !== null) return SAVE_MESSAGES.thresholdPrefix + threshold;
  }
  if (form.alternateEnabled) {
    if (read.alternateUnit === '') return SAVE_MESSAGES.alternateUnit;
    if (!Number.isFinite(read.conversion) || read.conversion <= 0) {
      return SAVE_MESSAGES.conversionRate;
    }
  }
  return null;
}

function sameName(a: string, b: string): boolean {
  return a.trim().toLowerCase() === b.trim().toLowerCase();
}

/** The ids of the item's current rows are kept for levels of the same name. */
function withKnownId(unit: ItemUnit, known: readonly ItemUnit[]): ItemUnit {
  const match = known.find((candidate) => sameName(candidate.unitName, unit.unitName));
  return match === undefined ? unit : { ...unit, id: match.id };
}

function builtUnits(form: ItemForm, read: ReadForm, context: SaveContext): ItemUnit[] {
  const main = blankUnit(context.newId(), {
    unitName: read.unit,
    unitLabel: read.unit,
    sellingPrice: read.selling,
    purchaseCost: read.buying,
    isDefaultSalesUnit: true,
    isDefaultPurchaseUnit: true,
    canPurchase: true,
  });
  if (!form.alternateEnabled) {
    return [withKnownId({ ...main, isSmallestUnit: true }, context.advancedUnits)];
  }
  const typed = typedNumber(form.alternatePrice);
  const alternate = blankUnit(context.newId(), {
    unitName: read.alternateUnit,
    unitLabel: read.alternateUnit,
    sellingPrice: Number.isFinite(typed) ? typed : 0,
    isSmallestUnit: true,
  });
  return [
    withKnownId({ ...main, conversionToSmallestUnit: read.conversion }, context.advancedUnits),
    withKnownId(alternate, context.advancedUnits),
  ];
}

/**
 * The form's ladder when it has one that fits the ticked alternate unit. An opened one-unit
 * item has a single row; ticking the alternate unit must add a second level, not drop it.
 */
function startingUnits(form: ItemForm, read: ReadForm, context: SaveContext): ItemUnit[] {
  const listed = context.advancedUnits;
  const fits = form.alternateEnabled ? listed.length >= 2 : listed.length === 1;
  return fits ? listed.map((unit) => ({ ...unit })) : builtUnits(form, read, context);
}

function hierarchyOf(form: ItemForm, read: ReadForm, context: SaveContext): ItemUnit[] {
  const manual = form.pricingMode === 'manual';
  const sorted = sortLargestFirst(startingUnits(form, read, context));
  const second = sorted[1];
  const units = sorted.map((unit, index): ItemUnit => {
    // Only the main unit is a default; a row that carried the flag before gives it up.
    const rest = { ...unit, isDefaultSalesUnit: false, isDefaultPurchaseUnit: false };
    if (index === 0) {
      return {
        ...unit,
        unitName: read.unit,
        unitLabel: read.unit,
        conversionToSmallestUnit: form.alternateEnabled
          ? read.conversion * (second?.conversionToSmallestUnit ?? 1)
          : 1,
        sellingPrice: read.selling,
        finalSellingPrice: read.selling,
        manualOverridePrice: manual ? read.selling : null,
        purchaseCost: read.buying,
        isDefaultSalesUnit: true,
        isDefaultPurchaseUnit: true,
        isSmallestUnit: !form.alternateEnabled,
        isPriceOverridden: manual,
      };
    }
    if (index === 1 && form.alternateEnabled) {
      const overridden = manual || form.alternateOverridden;
      const typed = typedNumber(form.alternatePrice);
      const typedUsable = Number.isFinite(typed) && typed >= 0;
      return {
        ...rest,
        unitName: read.alternateUnit,
        unitLabel: read.alternateUnit,
        isPriceOverridden: overridden,
        manualOverridePrice: overridden && typedUsable ? typed : unit.manualOverridePrice,
      };
    }
    return rest;
  });
  return buildUnitPriceLadder(units, read.selling, form.pricingMode);
}

function countOf(units: readonly ItemUnit[], flag: keyof ItemUnit): number {
  return units.filter((unit) => unit[flag] === true).length;
}

function hierarchyProblem(ladder: readonly ItemUnit[]): string | null {
  if (ladder.some((unit) => unit.unitName.trim() === '')) return SAVE_MESSAGES.unnamedUnit;
  const names = ladder.map((unit) => unit.unitName.trim().toLowerCase());
  if (new Set(names).size !== names.length) return SAVE_MESSAGES.duplicateUnit;
  const factors = ladder.map((unit) => unit.conversionToSmallestUnit);
  if (factors.some((factor) => !Number.isFinite(factor) || factor <= 0)) {
    return SAVE_MESSAGES.factor;
  }
  if (factors.some((factor, index) => index > 0 && factor >= (factors[index - 1] ?? 0))) {
    return SAVE_MESSAGES.notSmaller;
  }
  if (ladder.some((unit) => !(unit.sellingPrice >= 0))) return SAVE_MESSAGES.unitPrice;
  // Exactly one of each: the unit replacement refuses anything else, after the item is written.
  const flags = ['isSmallestUnit', 'isDefaultSalesUnit', 'isDefaultPurchaseUnit'] as const;
  if (flags.some((flag) => countOf(ladder, flag) !== 1)) return SAVE_MESSAGES.flags;
  const smallest = ladder.find((unit) => unit.isSmallestUnit);
  if (smallest?.conversionToSmallestUnit !== 1) return SAVE_MESSAGES.smallestFactor;
  return null;
}

function roundTo6(value: number): number {
  return Math.round(value * 1e6) / 1e6;
}

function textOrNull(text: string): string | null {
  const trimmed = text.trim();
  return trimmed === '' ? null : trimmed;
}

function serviceFields(form: ItemForm, read: ReadForm): StockItemChanges {
  return {
    name: read.name,
    category: SERVICE_CATEGORY,
    barcode: null,
    purchasePrice: 0,
    price: read.selling,
    quantity: 0,
    unit: SERVICE_CATEGORY,
    baseUnit: SERVICE_CATEGORY,
    allowUnitConversion: false,
    alternateUnit: null,
    conversionRate: null,
    lowStockThreshold: null,
    supplier: null,
    batchNumber: null,
    notes: textOrNull(form.notes),
  };
}

function productFields(
  form: ItemForm,
  read: ReadForm,
  ladder: readonly ItemUnit[],
): { fields: StockItemChanges; storedQuantity: number } {
  const purchase = ladder.find((unit) => unit.isDefaultPurchaseUnit);
  const sales = ladder.find((unit) => unit.isDefaultSalesUnit);
  const smallest = ladder.find((unit) => unit.isSmallestUnit);
  const factor = purchase?.conversionToSmallestUnit ?? 1;
  const storedQuantity = roundQuantity(read.quantity * factor);
  const fields: StockItemChanges = {
    name: read.name,
    category: form.category,
    barcode: textOrNull(read.barcode),
    purchasePrice: roundTo6((purchase?.purchaseCost ?? read.buying) / factor),
    price: sales?.sellingPrice ?? read.selling,
    quantity: storedQuantity,
    unit: purchase?.unitName ?? read.unit,
    baseUnit: smallest?.unitName ?? read.unit,
    allowUnitConversion: form.alternateEnabled,
    alternateUnit: form.alternateEnabled ? read.alternateUnit : null,
    conversionRate: form.alternateEnabled ? read.conversion : null,
    lowStockThreshold: read.threshold === null ? null : roundQuantity(read.threshold * factor),
    supplier: textOrNull(form.supplier),
    batchNumber: textOrNull(form.batchNumber),
    notes: textOrNull(form.notes),
  };
  if (form.expiryDate.trim() !== '') fields.expiryDate = form.expiryDate.trim();
  return { fields, storedQuantity };
}

/** What a save of the form writes, or the message of the first check it fails. */
export function planItemSave(form: ItemForm, context: SaveContext): SaveOutcome {
  const read = readForm(form);
  const problem = formProblem(form, read, context);
  if (problem !== null) return { ok: false, message: problem };
  if (read.isService) {
    return {
      ok: true,
      plan: {
        isService: true,
        fields: serviceFields(form, read),
        units: null,
        storedQuantity: 0,
        typedQuantity: 0,
        typedUnit: SERVICE_CATEGORY,
      },
    };
  }
  const ladder = hierarchyOf(form, read, context);
  const unitsProblem = hierarchyProblem(ladder);
  if (unitsProblem !== null) return { ok: false, message: unitsProblem };
  const { fields, storedQuantity } = productFields(form, read, ladder);
  return {
    ok: true,
    plan: {
      isService: false,
      fields,
      units: ladder,
      storedQuantity,
      typedQuantity: roundQuantity(read.quantity),
      typedUnit: read.unit,
    },
  };
}
