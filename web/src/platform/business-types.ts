// The kinds of store the program adapts its wording and defaults to.

export const BUSINESS_TYPE_KEYS = [
  'hardware_store',
  'wholesale_shop',
  'general_retail',
  'clinic_drug_shop',
  'furniture_store',
  'produce_store',
  'electronics_shop',
  'building_materials',
  'agrovet',
  'other',
  'beverage_depot',
  'animal_feed_store',
] as const;

export type BusinessTypeKey = (typeof BUSINESS_TYPE_KEYS)[number];

export interface BusinessTypeProfile {
  /** Names the type wherever a store's type is shown. */
  readonly label: string;
  /** Shorter name used in the type chooser. */
  readonly chooserLabel: string;
  /** What an item of the catalogue is called. */
  readonly itemLabel: string;
  /** Title of the dashboard's low-stock list. */
  readonly lowStockLabel: string;
  /** Whether screens ask for and warn about expiry dates. */
  readonly expiryApplies: boolean;
  /** Category given to a new item. */
  readonly firstCategory: string;
}

// Columns: label, chooser label, item label, low-stock label, expiry applies, first category.
// prettier-ignore
export const BUSINESS_TYPES: Readonly<Record<BusinessTypeKey, BusinessTypeProfile>> = {
  hardware_store: profile('Hardware Shop', 'Hardware', 'Product', 'Low Stock Products', false, 'cement'),
  wholesale_shop: profile('Wholesale Shop', 'Wholesale', 'Item', 'Low Stock Items', false, 'soft_drinks'),
  general_retail: profile('General Retail', 'General Retail', 'Item', 'Low Stock Items', true, 'bread'),
  clinic_drug_shop: profile('Clinic / Drug Shop', 'Clinic / Drug Shop', 'Medicine', 'Low Stock Medicines', true, 'prescription_drugs'),
  furniture_store: profile('Furniture Store', 'Furniture', 'Item', 'Low Stock Furniture', false, 'products'),
  produce_store: profile('Produce Store', 'Produce', 'Produce', 'Low Stock Produce', true, 'rice'),
  electronics_shop: profile('Electronics Shop', 'Electronics', 'Product', 'Low Stock Products', false, 'phones'),
  building_materials: profile('Building Materials Store', 'Building Material', 'Material', 'Low Stock Materials', false, 'cement'),
  agrovet: profile('Agrovet', 'Agrovet', 'Product', 'Low Stock Products', true, 'animal_feeds'),
  other: profile('General Trade', 'Other', 'Item', 'Low Stock Items', false, 'products'),
  beverage_depot: profile('Beverage Depot', 'Beverage Depot', 'Product', 'Low Stock Beverages', false, 'soft_drinks'),
  animal_feed_store: profile('Animal Feed Store', 'Animal Feed Store', 'Product', 'Low Stock Feeds', false, 'animal_feeds'),
};

/** The order in which the type chooser offers the types. */
export const BUSINESS_TYPE_CHOICES: readonly BusinessTypeKey[] = [
  'general_retail',
  'clinic_drug_shop',
  'hardware_store',
  'furniture_store',
  'produce_store',
  'other',
  'wholesale_shop',
  'electronics_shop',
  'building_materials',
  'agrovet',
  'beverage_depot',
  'animal_feed_store',
];

const CLINIC_TYPE: BusinessTypeKey = 'clinic_drug_shop';

// Older spellings still found on stored stores.
const ALIASES: ReadonlyMap<string, BusinessTypeKey> = new Map([
  ['hardware_shop', 'hardware_store'],
  ['hardware store', 'hardware_store'],
  ['general_trade', 'other'],
  ['general trade', 'other'],
  ['general trade / others', 'other'],
]);

const KEYS: ReadonlySet<string> = new Set(BUSINESS_TYPE_KEYS);

function isBusinessTypeKey(value: string): value is BusinessTypeKey {
  return KEYS.has(value);
}

/**
 * The type key of a stored value, ignoring letter case and surrounding blanks, with older
 * spellings resolved; anything empty, missing or unknown is "other".
 */
export function normalizeBusinessType(value: unknown): BusinessTypeKey {
  if (typeof value !== 'string') return 'other';
  const lower = value.trim().toLowerCase();
  const resolved = ALIASES.get(lower) ?? lower;
  return isBusinessTypeKey(resolved) ? resolved : 'other';
}

export function getBusinessTypeProfile(value: unknown): BusinessTypeProfile {
  return BUSINESS_TYPES[normalizeBusinessType(value)];
}

export function getBusinessTypeLabel(value: unknown): string {
  return getBusinessTypeProfile(value).label;
}

/** Exactly the clinic key as stored; other spellings do not count. */
export function isClinicType(value: unknown): boolean {
  return value === CLINIC_TYPE;
}

export function themeColourFor(value: unknown): string {
  return isClinicType(value) ? '#0f5132' : '#1e3269';
}

function profile(
  label: string,
  chooserLabel: string,
  itemLabel: string,
  lowStockLabel: string,
  expiryApplies: boolean,
  firstCategory: string,
): BusinessTypeProfile {
  return { label, chooserLabel, itemLabel, lowStockLabel, expiryApplies, firstCategory };
}
