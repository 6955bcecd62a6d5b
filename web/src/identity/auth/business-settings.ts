// The page follows the signed-in user's store: its currency for every amount shown, and its
// business type for the page theme.

import { themeColourFor } from '../../data/business-types';
import { setCurrency } from '../../data/current-currency';
import type { Business } from '../../data/organisation';
import { DEFAULT_CURRENCY_CODE, DEFAULT_CURRENCY_SYMBOL } from '../../data/organisation/records';

export const CLINIC_THEME_CLASS = 'business-theme-clinic';
const DEFAULT_BUSINESS_TYPE = 'general_trade';

export interface BusinessSettings {
  currencyCode: string;
  currencySymbol: string;
  businessType: string;
}

export const DEFAULT_BUSINESS_SETTINGS: BusinessSettings = {
  currencyCode: DEFAULT_CURRENCY_CODE,
  currencySymbol: DEFAULT_CURRENCY_SYMBOL,
  businessType: DEFAULT_BUSINESS_TYPE,
};

export function settingsOf(business: Business | null): BusinessSettings {
  if (business === null) return DEFAULT_BUSINESS_SETTINGS;
  return {
    currencyCode: business.currencyCode || DEFAULT_CURRENCY_CODE,
    currencySymbol: business.currencySymbol || DEFAULT_CURRENCY_SYMBOL,
    businessType: business.businessType || DEFAULT_BUSINESS_TYPE,
  };
}

function applyTheme(businessType: string): void {
  const doc = (globalThis as { document?: Document }).document;
  if (doc?.documentElement === undefined) return;
  doc.documentElement.classList.toggle(CLINIC_THEME_CLASS, businessType === 'clinic_drug_shop');
  let meta = doc.querySelector<HTMLMetaElement>('meta[name="theme-color"]');
  if (meta === null) {
    meta = doc.createElement('meta');
    meta.name = 'theme-color';
    doc.head.appendChild(meta);
  }
  meta.content = themeColourFor(businessType);
}

export function applyBusinessSettings(settings: BusinessSettings): void {
  setCurrency(settings.currencyCode, settings.currencySymbol);
  applyTheme(settings.businessType);
}
