// The records the catalogue operations return for stock items and products, read from rows of
// either store with their read defaults, and the pure rules both variants share: which fields
// a queued change may carry, how input values are stored, and how expiry dates are written.

import { readItemUnit, type ItemUnit } from '../units';

export type Row = Record<string, unknown>;
export type Text = string | null | undefined;
export type NumberInput = number | string | null | undefined;
export type DateInput = string | number | Date | null | undefined;

export interface StockItem {
  id: string;
  businessId: string;
  branchId: string | null;
  name: string;
  category: string;
  barcode: string | null;
  purchasePrice: number;
  price: number;
  quantity: number;
  unit: string | null;
  baseUnit: string | null;
  allowUnitConversion: boolean;
  alternateUnit: string | null;
  conversionRate: number | null;
  sourceProductId: string | null;
  lowStockThreshold: number | null;
  supplier: string | null;
  batchNumber: string | null;
  expiryDate: string | null;
  notes: string | null;
  createdAt: string;
  updatedAt: string;
  deletedAt: string | null;
  conflictStatus: string;
  units: ItemUnit[];
}

export interface Product {
  id: string;
  businessId: string;
  branchId: string | null;
  name: string;
  category: string;
  barcode: string | null;
  unitType: string;
  baseUnit: string | null;
  allowUnitConversion: boolean;
  alternateUnit: string | null;
  conversionRate: number | null;
  quantity: number;
  unitsPerPackage: number | null;
  batchNumber: string;
  expiryDate: string | null;
  purchasePrice: number;
  sellingPrice: number;
  lowStockThreshold: number | null;
  createdAt: string;
  updatedAt: string;
  deletedAt: string | null;
  conflictStatus: string;
  units: ItemUnit[];
}

/** What a caller gives to add a stock item; every field may be left out. */
export interface NewStockItemFields {
  branchId?: Text;
  name?: Text;
  category?: Text;
  barcode?: Text;
  purchasePrice?: NumberInput;
  price?: NumberInput;
  quantity?: NumberInput;
  unit?: Text;
  baseUnit?: Text;
  allowUnitConversion?: boolean | null | undefined;
  alternateUnit?: Text;
  conversionRate?: NumberInput;
  sourceProductId?: Text;
  lowStockThreshold?: NumberInput;
  supplier?: Text;
  batchNumber?: Text;
  expiryDate?: DateInput;
  notes?: Text;
}

/** An item's branch is chosen when it is added and is not changed by an edit. */
export type StockItemChanges = Omit<NewStockItemFields, 'branchId'>;

export interface NewProductFields {
  branchId?: Text;
  name?: Text;
  category?: Text;
  barcode?: Text;
  unitType?: Text;
  baseUnit?: Text;
  allowUnitConversion?: boolean | null | undefined;
  alternateUnit?: Text;
  conversionRate?: NumberInput;
  quantity?: NumberInput;
  unitsPerPackage?: NumberInput;
  batchNumber?: Text;
  expiryDate?: DateInput;
  purchasePrice?: NumberInput;
  sellingPrice?: NumberInput;
  lowStockThreshold?: NumberInput;
}

export type ProductChanges = Omit<NewProductFields, 'branchId'>;

// The fields a queued change may carry, as the push writes them to the cloud. `branchId` is
// among them so that an item added for one branch stays that branch's item in the cloud.
export const STOCK_ITEM_FIELDS = [
  'id',
  'businessId',
  'branchId',
  'name',
  'category',
  'barcode',
  'purchasePrice',
  'price',
  'quantity',
  'unit',
  'baseUnit',
  'allowUnitConversion',
  'alternateUnit',
  'conversionRate',
  'sourceProductId',
  'lowStockThreshold',
  'supplier',
  'batchNumber',
  'expiryDate',
  'notes',
  'createdAt',
  'updatedAt',
  'deletedAt',
  'record_version',
  'last_modified_by',
  'last_modified_source',
  'conflict_status',
] as const;

export const PRODUCT_FIELDS = [
  'id',
  'businessId',
  'branchId',
  'name',
  'category',
  'barcode',
  'unitType',
  'baseUnit',
  'allowUnitConversion',
  'alternateUnit',
  'conversionRate',
  'quantity',
  'unitsPerPackage',
  'batchNumber',
  'expiryDate',
  'purchasePrice',
  'sellingPrice',
  'lowStockThreshold',
  'createdAt',
  'updatedAt',
  'deletedAt',
  'record_version',
  'last_modified_by',
  'last_modified_source',
  'conflict_status',
] as const;

// Columns an edit may set, in the order the UPDATE statement lists them.
export const STOCK_ITEM_CHANGE_COLUMNS = [
  'name',
  'category',
  'barcode',
  'purchasePrice',
  'price',
  'quantity',
  'unit',
  'baseUnit',
  'allowUnitConversion',
  'alternateUnit',
  'conversionRate',
  'sourceProductId',
  'lowStockThreshold',
  'supplier',
  'batchNumber',
  'expiryDate',
  'notes',
] as const satisfies readonly (keyof StockItemChanges)[];

export const PRODUCT_CHANGE_COLUMNS = [
  'name',
  'category',
  'barcode',
  'unitType',
  'baseUnit',
  'allowUnitConversion',
  'alternateUnit',
  'conversionRate',
  'quantity',
  'unitsPerPackage',
  'batchNumber',
  'expiryDate',
  'purchasePrice',
  'sellingPrice',
  'lowStockThreshold',
] as const satisfies readonly (keyof ProductChanges)[];

export const PRICE_REQUIRED = 'Selling price is required.';
export const INVALID_EXPIRY = 'The expiry date is not a valid date.';

/** The given fields only, in the order of `fields`; a field given as undefined becomes null. */
export function cutToFields(source: Row, fields: readonly string[]): Row {
  const cut: Row = {};
  for (const field of fields) {
    if (Object.prototype.hasOwnProperty.call(source, field)) cut[field] = source[field] ?? null;
  }
  return cut;
}

/** A number from a number or numeric text; anything else is NaN, so checks can refuse it. */
export function toNumber(value: unknown): number {
  if (typeof value === 'number') return value;
  if (typeof value === 'string' && value.trim() !== '') return Number(value);
  return Number.NaN;
}

/** The selling price check of adds and edits: a finite number above 0. */
export function checkedPrice(value: unknown): number {
  const price = toNumber(value ?? 0);
  if (!Number.isFinite(price) || price <= 0) throw new Error(PRICE_REQUIRED);
  return price;
}

/** A date as stored: ISO-8601 UTC text; null when none is given. */
export function isoDateOrNull(value: DateInput): string | null {
  if (value === null || value === undefined || value === '') return null;
  const date = value instanceof Date ? value : new Date(value);
  if (Number.isNaN(date.getTime())) throw new Error(INVALID_EXPIRY);
  return date.toISOString();
}

/** Text with nothing in it is stored as null. */
export function textOrNull(value: Text): string | null {
  return typeof value === 'string' && value !== '' ? value : null;
}

function numberOr<T extends number | null>(value: unknown, fallback: T): number | T {
  if (value === null || value === undefined) return fallback;
  const number = toNumber(value);
  return Number.isFinite(number) ? number : fallback;
}

/** A given number as stored; missing or unreadable values take the fallback. */
export function storedNumber<T extends number | null>(value: unknown, fallback: T): number | T {
  return numberOr(value, fallback);
}

function readText<T>(value: unknown, fallback: T): string | T {
  if (typeof value === 'string') return value;
  if (typeof value === 'number') return String(value);
  return fallback;
}

/** SQLite keeps booleans as 0/1, the cloud store as true/false. */
export function readFlag(value: unknown): boolean {
  return value === true || value === 1 || value === '1' || value === 'true';
}

export type RowSource = 'local' | 'cloud';

// Older cloud rows name the product an item came from in columns of an earlier catalogue.
function sourceProductOf(row: Row, source: RowSource): string | null {
  const own = readText(row.sourceProductId, null);
  if (own !== null || source === 'local') return own;
  return readText(row.sourceDrugID, null) ?? readText(row.source_drug_id, null);
}

function readCommon(row: Row) {
  const createdAt = readText(row.createdAt, '');
  return {
    id: readText(row.id, ''),
    businessId: readText(row.businessId, ''),
    branchId: readText(row.branchId, null),
    name: readText(row.name, ''),
    category: readText(row.category, null) ?? 'other',
    barcode: readText(row.barcode, null),
    baseUnit: readText(row.baseUnit, null),
    allowUnitConversion: readFlag(row.allowUnitConversion),
    alternateUnit: readText(row.alternateUnit, null),
    conversionRate: numberOr(row.conversionRate, null),
    quantity: numberOr(row.quantity, 0),
    purchasePrice: numberOr(row.purchasePrice, 0),
    lowStockThreshold: numberOr(row.lowStockThreshold, null),
    expiryDate: readText(row.expiryDate, null),
    createdAt,
    updatedAt: readText(row.updatedAt, null) ?? createdAt,
    deletedAt: readText(row.deletedAt, null),
    conflictStatus: readText(row.conflict_status, null) ?? 'clean',
  };
}

export function toStockItem(row: Row, units: ItemUnit[], source: RowSource): StockItem {
  return {
    ...readCommon(row),
    price: numberOr(row.price, 0),
    unit: readText(row.unit, null),
    sourceProductId: sourceProductOf(row, source),
    supplier: readText(row.supplier, null),
    batchNumber: readText(row.batchNumber, null),
    notes: readText(row.notes, null),
    units,
  };
}

export function toProduct(row: Row, units: ItemUnit[]): Product {
  const packageSize = numberOr(row.unitsPerPackage, null);
  return {
    ...readCommon(row),
    unitType: readText(row.unitType, ''),
    unitsPerPackage: packageSize === null ? null : Math.trunc(packageSize),
    batchNumber: readText(row.batchNumber, ''),
    sellingPrice: numberOr(row.sellingPrice, 0),
    units,
  };
}

/** Unit rows grouped under the item they belong to (by `stockItemId` or `productId`). */
export function unitsByOwner(
  rows: readonly Row[],
  ownerColumn: 'stockItemId' | 'productId',
): Map<string, ItemUnit[]> {
  const owned = new Map<string, ItemUnit[]>();
  for (const row of rows) {
    const owner = row[ownerColumn];
    if (typeof owner !== 'string') continue;
    const list = owned.get(owner) ?? [];
    list.push(readItemUnit(row));
    owned.set(owner, list);
  }
  return owned;
}
