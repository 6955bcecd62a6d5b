import { describe, expect, it } from 'vitest';
import {
  BUSINESS_TYPE_CHOICES,
  BUSINESS_TYPE_KEYS,
  BUSINESS_TYPES,
  getBusinessTypeLabel,
  getBusinessTypeProfile,
  isClinicType,
  normalizeBusinessType,
  themeColourFor,
} from './business-types';

describe('business type table', () => {
  it('offers every one of the twelve types exactly once in the chooser', () => {
    expect(BUSINESS_TYPE_KEYS).toHaveLength(12);
    expect([...BUSINESS_TYPE_CHOICES].sort()).toEqual([...BUSINESS_TYPE_KEYS].sort());
    expect(BUSINESS_TYPE_CHOICES.slice(0, 3)).toEqual([
      'general_retail',
      'clinic_drug_shop',
      'hardware_store',
    ]);
    expect(BUSINESS_TYPE_CHOICES.map((key) => BUSINESS_TYPES[key].chooserLabel)).toEqual([
      'General Retail',
      'Clinic / Drug Shop',
      'Hardware',
      'Furniture',
      'Produce',
      'Other',
      'Wholesale',
      'Electronics',
      'Building Material',
      'Agrovet',
      'Beverage Depot',
      'Animal Feed Store',
    ]);
  });

  it('asks for expiry dates exactly for perishable trades', () => {
    const withExpiry = BUSINESS_TYPE_KEYS.filter((key) => BUSINESS_TYPES[key].expiryApplies);
    expect(withExpiry.sort()).toEqual([
      'agrovet',
      'clinic_drug_shop',
      'general_retail',
      'produce_store',
    ]);
  });

  it.each([
    [
      'clinic_drug_shop',
      'Clinic / Drug Shop',
      'Medicine',
      'Low Stock Medicines',
      'prescription_drugs',
    ],
    ['building_materials', 'Building Materials Store', 'Material', 'Low Stock Materials', 'cement'],
    ['other', 'General Trade', 'Item', 'Low Stock Items', 'products'],
    ['animal_feed_store', 'Animal Feed Store', 'Product', 'Low Stock Feeds', 'animal_feeds'],
  ])('%s reads %s / %s / %s / %s', (key, label, itemLabel, lowStockLabel, firstCategory) => {
    expect(getBusinessTypeProfile(key)).toMatchObject({
      label,
      itemLabel,
      lowStockLabel,
      firstCategory,
    });
  });
});

describe('normalising a stored business type', () => {
  it.each([
    ['hardware_store', 'hardware_store'],
    ['  Wholesale_Shop ', 'wholesale_shop'],
    ['HARDWARE_SHOP', 'hardware_store'],
    ['Hardware Store', 'hardware_store'],
    ['general_trade', 'other'],
    ['General Trade / Others', 'other'],
    ['pharmacy', 'other'],
    ['', 'other'],
    ['   ', 'other'],
    [null, 'other'],
    [undefined, 'other'],
    [42, 'other'],
  ])('%j is %s', (stored, key) => {
    expect(normalizeBusinessType(stored)).toBe(key);
  });

  it.each([
    ['general_trade', 'General Trade'],
    ['hardware_shop', 'Hardware Shop'],
    ['Clinic_Drug_Shop', 'Clinic / Drug Shop'],
    ['unknown', 'General Trade'],
  ])('the label of %j is %s', (stored, label) => {
    expect(getBusinessTypeLabel(stored)).toBe(label);
  });
});

describe('clinic theme', () => {
  // The theme follows the stored value exactly: no normalisation.
  it.each([
    ['clinic_drug_shop', true, '#0f5132'],
    ['Clinic_Drug_Shop', false, '#1e3269'],
    [' clinic_drug_shop', false, '#1e3269'],
    ['hardware_store', false, '#1e3269'],
    [null, false, '#1e3269'],
  ])('%j: clinic %s, colour %s', (stored, clinic, colour) => {
    expect(isClinicType(stored)).toBe(clinic);
    expect(themeColourFor(stored)).toBe(colour);
  });
});
