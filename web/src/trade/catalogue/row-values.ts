// What an add or an edit writes: the complete new row of a stock item or product with its
// defaults, the completed changes of an edit, and the payloads their queued changes carry.
// Pure, so the local and cloud variants store the same values.

import {
  PRODUCT_FIELDS,
  STOCK_ITEM_FIELDS,
  checkedPrice,
  cutToFields,
  isoDateOrNull,
  textOrNull,
  toNumber,
  type NewProductFields,
  type NewStockItemFields,
  type ProductChanges,
  type Row,
  type StockItemChanges,
  type Text,
} from './records';

const NUMBER_FIELDS = new Set([
  'purchasePrice',
  'price',
  'quantity',
  'conversionRate',
  'lowStockThreshold',
  'unitsPerPackage',
  'sellingPrice',
]);

const FIELD_LABELS: Readonly<Record<string, string>> = {
  purchasePrice: 'Purchase price',
  price: 'Selling price',
  quantity: 'Quantity',
  conversionRate: 'Conversion rate',
  lowStockThreshold: 'Low-stock level',
  unitsPerPackage: 'Units per package',
  sellingPrice: 'Selling price',
};

/** A given number as stored: missing values take the fallback, unreadable ones are refused. */
function numberField<T extends number | null>(field: string, value: unknown, fallback: T) {
  if (value === null || value === undefined) return fallback;
  const number = toNumber(value);
  if (!Number.isFinite(number))
    throw new Error(`${FIELD_LABELS[field] ?? field} must be a number.`);
  return field === 'unitsPerPackage' ? Math.trunc(number) : number;
}

function nonEmpty(value: Text): string | null {
  return typeof value === 'string' && value.trim() !== '' ? value : null;
}

/** The fields named in the input, plus those every queued add carries. */
function addPayload(row: Row, input: object, fields: readonly string[], always: string[]): Row {
  const given = new Set([...Object.keys(input), ...always]);
  const picked = Object.fromEntries(Object.entries(row).filter(([field]) => given.has(field)));
  return cutToFields(picked, fields);
}

export interface NewRow {
  /** Column → value, booleans as true/false (the local store binds them as 0/1). */
  readonly row: Row;
  /** What the queued change carries. */
  readonly payload: Row;
}

export function newStockItemRow(
  businessId: string,
  fields: NewStockItemFields,
  id: string,
  now: string,
): NewRow {
  const price = checkedPrice(fields.price);
  const unit = fields.unit ?? null;
  const row: Row = {
    id,
    businessId,
    branchId: textOrNull(fields.branchId),
    name: fields.name ?? '',
    category: nonEmpty(fields.category) ?? 'other',
    barcode: textOrNull(fields.barcode),
    purchasePrice: numberField('purchasePrice', fields.purchasePrice, 0),
    price,
    quantity: numberField('quantity', fields.quantity, 0),
    unit,
    baseUnit: nonEmpty(fields.baseUnit) ?? unit,
    allowUnitConversion: fields.allowUnitConversion === true,
    alternateUnit: textOrNull(fields.alternateUnit),
    conversionRate: numberField('conversionRate', fields.conversionRate, null),
    sourceProductId: fields.sourceProductId ?? null,
    lowStockThreshold: numberField('lowStockThreshold', fields.lowStockThreshold, null),
    supplier: fields.supplier ?? null,
    batchNumber: fields.batchNumber ?? null,
    expiryDate: isoDateOrNull(fields.expiryDate),
    notes: fields.notes ?? null,
    createdAt: now,
    updatedAt: now,
    deletedAt: null,
  };
  const always = ['id', 'businessId', 'branchId', 'name', 'createdAt', 'updatedAt'];
  return { row, payload: addPayload(row, fields, STOCK_ITEM_FIELDS, always) };
}

export function newProductRow(
  businessId: string,
  fields: NewProductFields,
  id: string,
  now: string,
): NewRow {
  const unitType = fields.unitType ?? '';
  const row: Row = {
    id,
    businessId,
    branchId: textOrNull(fields.branchId),
    name: fields.name ?? '',
    category: textOrNull(fields.category),
    barcode: textOrNull(fields.barcode),
    unitType,
    baseUnit: nonEmpty(fields.baseUnit) ?? unitType,
    allowUnitConversion: fields.allowUnitConversion === true,
    alternateUnit: textOrNull(fields.alternateUnit),
    conversionRate: numberField('conversionRate', fields.conversionRate, null),
    quantity: numberField('quantity', fields.quantity, 0),
    unitsPerPackage: numberField('unitsPerPackage', fields.unitsPerPackage, null),
    batchNumber: fields.batchNumber ?? '',
    // A product without an expiry date is stored as expiring when it was created.
    expiryDate: isoDateOrNull(fields.expiryDate) ?? now,
    purchasePrice: numberField('purchasePrice', fields.purchasePrice, 0),
    sellingPrice: numberField('sellingPrice', fields.sellingPrice, 0),
    lowStockThreshold: numberField('lowStockThreshold', fields.lowStockThreshold, null),
    createdAt: now,
    updatedAt: now,
    deletedAt: null,
  };
  const always = [
    'id',
    'businessId',
    'branchId',
    'name',
    'unitType',
    'expiryDate',
    'createdAt',
    'updatedAt',
  ];
  return { row, payload: addPayload(row, fields, PRODUCT_FIELDS, always) };
}

/** One edited column and its stored value. */
export type Assignment = readonly [column: string, value: string | number | boolean | null];

function changeValue(column: string, value: unknown): Assignment[1] {
  if (column === 'expiryDate') return isoDateOrNull(value as Text);
  if (column === 'allowUnitConversion')
    return value === null || value === undefined ? null : value === true;
  if (NUMBER_FIELDS.has(column)) return numberField(column, value, null);
  if (typeof value === 'string') return value;
  if (typeof value === 'number' || typeof value === 'boolean') return String(value);
  return null;
}

/**
 * The columns an edit sets, in the order of `columns`: each field present in the changes
 * (given as undefined: null), with expiry dates as ISO text.
 */
export function changedColumns(
  changes: StockItemChanges | ProductChanges,
  columns: readonly string[],
): Assignment[] {
  const given = changes as Row;
  return columns
    .filter((column) => Object.prototype.hasOwnProperty.call(given, column))
    .map((column) => [column, changeValue(column, given[column])]);
}

/** The bookkeeping every local edit adds: time, the row's version, and a clean state. */
export function editBookkeeping(recordVersion: unknown, now: string): Assignment[] {
  const version = Math.trunc(toNumber(recordVersion));
  return [
    ['updatedAt', now],
    ['record_version', Number.isFinite(version) && version > 0 ? version : 1],
    ['conflict_status', 'clean'],
    ['last_modified_source', 'desktop'],
  ];
}

/** A stock item edit's price check: only when the changes name the price. */
export function checkEditedPrice(changes: StockItemChanges): void {
  if (Object.prototype.hasOwnProperty.call(changes, 'price')) checkedPrice(changes.price);
}

export function editPayload(
  id: string,
  assignments: readonly Assignment[],
  fields: readonly string[],
): Row {
  return cutToFields({ id, ...Object.fromEntries(assignments) }, fields);
}

export { PRODUCT_FIELDS, STOCK_ITEM_FIELDS };
