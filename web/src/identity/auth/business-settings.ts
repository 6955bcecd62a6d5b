// The page follows the signed-in user's store: its currency for every amount shown, and its
// business type for the page theme.

import { setCurrency } from '../../platform/current-currency';
import type { Business } from '../../admin/organisation';
import { DEFAULT_CURRENCY_CODE, DEFAULT_CURRENCY_SYMBOL } from '../../admin/organisation/records';
import { applyBusinessTheme } from '../../ui/business-theme';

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

export function applyBusinessSettings(settings: BusinessSettings): void {
  setCurrency(settings.currencyCode, settings.currencySymbol);
  applyBusinessTheme(settings.businessType);
}
