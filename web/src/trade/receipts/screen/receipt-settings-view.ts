// What the Receipt Settings screen shows and saves, as plain functions: the form taken from the
// store's record, the changes a save writes, the logo checks, and the sample sale both
// previews draw.

import {
  type Business,
  type BusinessChanges,
  DEFAULT_FOOTER_NOTE,
  DEFAULT_RECEIPT_PREFIX,
} from '../../../data/facade';
import {
  accentColourOf,
  brandOf,
  initialsOf,
  isReceiptLayout,
  receiptNumberOf,
  DEFAULT_LAYOUT,
  type ReceiptBusiness,
  type ReceiptData,
  type ReceiptLayout,
} from '..';

export const RECEIPT_EDITOR_ROLES: ReadonlySet<string> = new Set([
  'business_owner',
  'store_manager',
]);

export type ReceiptSettingsAccess = 'manager-only' | 'no-business' | 'allowed';

export function receiptSettingsAccess(
  role: string | null | undefined,
  businessId: string | null | undefined,
): ReceiptSettingsAccess {
  if (!RECEIPT_EDITOR_ROLES.has(role ?? '')) return 'manager-only';
  if (!businessId) return 'no-business';
  return 'allowed';
}

export interface ReceiptSettingsForm {
  logoUrl: string | null;
  template: ReceiptLayout;
  prefix: string;
  phone: string;
  email: string;
  address: string;
  taxNumber: string;
  slogan: string;
  footer: string;
}

export const EMPTY_FORM: ReceiptSettingsForm = {
  logoUrl: null,
  template: DEFAULT_LAYOUT,
  prefix: DEFAULT_RECEIPT_PREFIX,
  phone: '',
  email: '',
  address: '',
  taxNumber: '',
  slogan: '',
  footer: DEFAULT_FOOTER_NOTE,
};

function firstText(...values: (string | null | undefined)[]): string {
  for (const value of values) if (typeof value === 'string' && value !== '') return value;
  return '';
}

/** The form as the store's record fills it; contacts fall back to the store's own. */
export function formFromBusiness(business: Business | null): ReceiptSettingsForm {
  if (business === null) return EMPTY_FORM;
  return {
    logoUrl: business.receiptLogoUrl || null,
    template: isReceiptLayout(business.receiptTemplate) ? business.receiptTemplate : DEFAULT_LAYOUT,
    prefix: (business.receiptPrefix || DEFAULT_RECEIPT_PREFIX).toUpperCase(),
    phone: firstText(business.receiptPhone, business.phone),
    email: firstText(business.receiptEmail, business.email),
    address: firstText(business.receiptAddress, business.address),
    taxNumber: business.taxNumber ?? '',
    slogan: business.receiptSlogan ?? '',
    footer: business.receiptFooterNote || DEFAULT_FOOTER_NOTE,
  };
}

function trimmedOrNull(text: string): string | null {
  const trimmed = text.trim();
  return trimmed === '' ? null : trimmed;
}

/** What "Save settings" writes: blanks become none, or the default where one exists. */
export function changesFromForm(form: ReceiptSettingsForm): BusinessChanges {
  return {
    receiptLogoUrl: form.logoUrl || null,
    receiptPhone: trimmedOrNull(form.phone),
    receiptEmail: trimmedOrNull(form.email),
    receiptAddress: trimmedOrNull(form.address),
    receiptSlogan: trimmedOrNull(form.slogan),
    taxNumber: trimmedOrNull(form.taxNumber),
    receiptFooterNote: form.footer.trim() || DEFAULT_FOOTER_NOTE,
    receiptPrefix: form.prefix.trim().toUpperCase() || DEFAULT_RECEIPT_PREFIX,
    receiptTemplate: form.template,
  };
}

export const LOGO_MAX_BYTES = 750_000;
export const LOGO_TYPES: readonly string[] = ['image/png', 'image/jpeg', 'image/webp'];
export const LOGO_TOO_LARGE = 'Logo must be under 750 KB for reliable offline sync.';
export const LOGO_WRONG_TYPE = 'Logo must be a PNG, JPG or WebP image.';

/** Why a chosen file cannot be the logo, or null when it can. Checked before reading it. */
export function logoProblem(file: { size: number; type: string }): string | null {
  if (!LOGO_TYPES.includes(file.type.toLowerCase())) return LOGO_WRONG_TYPE;
  if (file.size > LOGO_MAX_BYTES) return LOGO_TOO_LARGE;
  return null;
}

/** Whether what the file reader produced is an image data URL of an accepted type. */
export function isLogoDataUrl(value: unknown): value is string {
  return (
    typeof value === 'string' &&
    LOGO_TYPES.some((type) => value.toLowerCase().startsWith(`data:${type};base64,`))
  );
}

/** The store's record as the form would save it, for the previews. */
export function previewBusiness(
  business: Business | null,
  form: ReceiptSettingsForm,
): ReceiptBusiness {
  const changes = changesFromForm(form);
  return {
    name: business?.name ?? '',
    businessType: business?.businessType ?? 'other',
    receiptLogoUrl: changes.receiptLogoUrl ?? null,
    receiptPhone: changes.receiptPhone ?? null,
    receiptEmail: changes.receiptEmail ?? null,
    receiptAddress: changes.receiptAddress ?? null,
    receiptSlogan: changes.receiptSlogan ?? null,
    taxNumber: changes.taxNumber ?? null,
    receiptFooterNote: changes.receiptFooterNote ?? DEFAULT_FOOTER_NOTE,
    receiptPrefix: changes.receiptPrefix ?? DEFAULT_RECEIPT_PREFIX,
    receiptTemplate: form.template,
  };
}

export interface SampleSaleContext {
  business: Business | null;
  form: ReceiptSettingsForm;
  /** The signed-in user's store name and display name. */
  userBusinessName: string | null | undefined;
  userDisplayName: string | null | undefined;
  now: Date;
}

/** The sale both previews draw: a half kilo of nails and two paint brushes, paid in cash. */
export function sampleReceipt(context: SampleSaleContext): ReceiptData {
  const business = previewBusiness(context.business, context.form);
  return {
    businessName: context.business?.name || context.userBusinessName || 'Korvani Trade',
    clientName: 'Walk-in customer',
    cashierName: context.userDisplayName || 'Cashier',
    transactionTime: context.now.toISOString(),
    receiptNumber: `${business.receiptPrefix ?? DEFAULT_RECEIPT_PREFIX}-000123`,
    items: [
      { name: 'Sample nails', quantity: 0.5, unit: 'kg', price: 8000, total: 4000 },
      { name: 'Paint brush', quantity: 2, unit: 'Piece', price: 3500, total: 7000 },
    ],
    totalAmount: 11_000,
    paymentMethod: 'Cash',
    paymentStatus: 'PAID',
    business,
    template: context.form.template,
  };
}

export interface LivePreview {
  accent: string;
  /** The sheet's width before it is drawn at reduced size. */
  width: number;
  logoUrl: string | null;
  initials: string;
  name: string;
  slogan: string;
  address: string;
  receiptLine: string;
  rows: { name: string; quantity: string; total: string }[];
  totalLine: string;
  footer: string;
}

const plainNumber = (value: number) => value.toLocaleString();

/** The reduced document of the settings screen: plain numbers, no currency. */
export function livePreviewOf(receipt: ReceiptData): LivePreview {
  const brand = brandOf(receipt);
  return {
    accent: accentColourOf(receipt.business),
    width: receipt.template === 'simple_pos' ? 302 : 794,
    logoUrl: brand.logoUrl,
    initials: initialsOf(brand.name),
    name: brand.name,
    slogan: brand.slogan,
    address: brand.address,
    receiptLine: `Receipt: ${receiptNumberOf(receipt)}`,
    rows: receipt.items.map((item) => ({
      name: item.name,
      quantity: `${item.quantity} ${item.unit}`,
      total: plainNumber(item.total),
    })),
    totalLine: `Total: ${plainNumber(receipt.totalAmount)}`,
    footer: brand.footer,
  };
}
