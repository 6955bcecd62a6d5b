// Puts the store's business type on the page: the brand shades as CSS custom properties,
// the clinic class on the root element and the browser's theme colour.

import { isClinicType, themeColourFor } from '../platform/business-types';
import { brandPalette } from './palette';

export const CLINIC_THEME_CLASS = 'business-theme-clinic';

function themeColourMeta(): HTMLMetaElement {
  const existing = document.querySelector<HTMLMetaElement>('meta[name="theme-color"]');
  if (existing) return existing;
  const meta = document.createElement('meta');
  meta.name = 'theme-color';
  document.head.appendChild(meta);
  return meta;
}

export function applyBusinessTheme(businessType: unknown): void {
  if (typeof document === 'undefined') return;
  const palette = brandPalette(themeColourFor(businessType));
  const root = document.documentElement;
  root.style.setProperty('--brand', palette.brand);
  root.style.setProperty('--brand-strong', palette.brandStrong);
  root.style.setProperty('--brand-soft', palette.brandSoft);
  root.style.setProperty('--brand-tint', palette.brandTint);
  root.style.setProperty('--brand-ring', palette.brandRing);
  root.classList.toggle(CLINIC_THEME_CLASS, isClinicType(businessType));
  themeColourMeta().content = palette.brand;
}
