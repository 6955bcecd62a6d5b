// Whether fractional quantities are natural for a unit: kilograms and metres yes, pieces and
// cartons no. Quantity fields step by 0.01 or by 1 accordingly.

import { hasMultipleUnits } from './hierarchy';
import type { UnitItem } from './types';

// prettier-ignore
const COUNT_UNITS: ReadonlySet<string> = new Set([
  'piece', 'pieces', 'pc', 'pcs', 'box', 'boxes', 'carton', 'cartons', 'bag', 'bags',
  'pack', 'packs', 'packet', 'packets', 'pair', 'pairs', 'set', 'sets', 'sheet', 'sheets',
  'sack', 'sacks', 'crate', 'crates', 'bottle', 'bottles', 'tin', 'tins', 'bundle', 'bundles',
  'roll', 'rolls',
]);

// prettier-ignore
const MEASURED_UNITS: ReadonlySet<string> = new Set([
  'g', 'gram', 'grams', 'kg', 'kgs', 'kilogram', 'kilograms',
  'ml', 'millilitre', 'millilitres', 'milliliter', 'milliliters',
  'l', 'litre', 'litres', 'liter', 'liters',
  'm', 'metre', 'metres', 'meter', 'meters',
  'cm', 'centimetre', 'centimetres', 'centimeter', 'centimeters',
  'mm', 'millimetre', 'millimetres', 'millimeter', 'millimeters',
  'ft', 'foot', 'feet', 'yard', 'yards', 'ton', 'tons', 'tonne', 'tonnes',
  'square metre', 'square metres', 'square meter', 'square meters',
  'cubic metre', 'cubic metres', 'cubic meter', 'cubic meters', 'roll length',
]);

// A measure word standing on its own between non-letters, so "25kg bag" and "kg bag" count
// but "cotton" (ton) and "parameter" (meter) do not.
const MEASURE_WORD =
  /(?<![a-z])(kg|kilogram|litre|liter|metre|meter|ton|tonne|gram|millilitre|milliliter)(?![a-z])/;

function normalUnitName(name: string): string {
  return name.trim().toLowerCase().replace(/\s+/g, ' ');
}

export function isMeasuredUnit(unitName: string | null | undefined): boolean {
  const name = normalUnitName(unitName ?? '');
  if (name === '' || COUNT_UNITS.has(name)) return false;
  if (MEASURED_UNITS.has(name)) return true;
  return MEASURE_WORD.test(name);
}

/** The step of a quantity field for this item and unit. */
export function quantityStep(item: UnitItem, unitName: string | null | undefined): 0.01 | 1 {
  return hasMultipleUnits(item) || isMeasuredUnit(unitName) ? 0.01 : 1;
}
