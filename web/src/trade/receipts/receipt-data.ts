// The receipt of one sale as the till hands it over, and the values every form of it (preview,
// printed page, PDF) derives from it. Nothing here is stored: a receipt is made on demand.

import type { Business } from '../../admin/organisation';
import { DEFAULT_FOOTER_NOTE, DEFAULT_RECEIPT_PREFIX } from '../../admin/organisation/records';
import { formatMoney } from '../../platform/money';
import { formatQuantity } from '../units';

export type ReceiptLayout = 'simple_pos' | 'detailed_business' | 'invoice';

export interface ReceiptLayoutInfo {
  readonly key: ReceiptLayout;
  /** On the layout buttons of the receipt dialog. */
  readonly buttonLabel: string;
  /** In the layout choice of the settings form. */
  readonly settingsLabel: string;
}

export const RECEIPT_LAYOUTS: readonly ReceiptLayoutInfo[] = [
  { key: 'simple_pos', buttonLabel: 'Simple POS', settingsLabel: 'Simple POS Receipt' },
  {
    key: 'detailed_business',
    buttonLabel: 'Detailed Business',
    settingsLabel: 'Detailed Business Receipt',
  },
  { key: 'invoice', buttonLabel: 'Invoice', settingsLabel: 'Invoice Template' },
];

export const DEFAULT_LAYOUT: ReceiptLayout = 'simple_pos';
export const FALLBACK_BUSINESS_NAME = 'Korvani Trade';

/** The parts of the store's record a receipt reads; the settings form passes unsaved values. */
export type ReceiptBusiness = Partial<
  Pick<
    Business,
    | 'name'
    | 'phone'
    | 'email'
    | 'address'
    | 'businessType'
    | 'receiptLogoUrl'
    | 'receiptPhone'
    | 'receiptEmail'
    | 'receiptAddress'
    | 'receiptFooterNote'
    | 'receiptSlogan'
    | 'receiptPrefix'
    | 'receiptTemplate'
    | 'taxNumber'
  >
>;

export interface ReceiptItem {
  name: string;
  /** In `unit`, as sold. */
  quantity: number;
  unit: string;
  /** Price of one `unit`. */
  price: number;
  total: number;
}

export interface ReceiptData {
  businessName?: string | null;
  branchName?: string | null;
  clientName?: string | null;
  /** ISO-8601 time of the sale. */
  transactionTime: string;
  receiptNumber?: string | null;
  items: readonly ReceiptItem[];
  totalAmount: number;
  amountPaid?: number | null;
  balance?: number | null;
  discountAmount?: number | null;
  paymentMethod?: string | null;
  paymentStatus?: string | null;
  cashierName?: string | null;
  business?: ReceiptBusiness | null;
  template?: string | null;
}

export function isReceiptLayout(value: unknown): value is ReceiptLayout {
  return RECEIPT_LAYOUTS.some((layout) => layout.key === value);
}

/** The dialog's choice, else the receipt's own template, else the store's, else the till roll. */
export function receiptLayoutOf(data: ReceiptData, chosen?: string | null): ReceiptLayout {
  for (const candidate of [chosen, data.template, data.business?.receiptTemplate]) {
    if (isReceiptLayout(candidate)) return candidate;
  }
  return DEFAULT_LAYOUT;
}

export function layoutInfo(layout: ReceiptLayout): ReceiptLayoutInfo {
  return RECEIPT_LAYOUTS.find((info) => info.key === layout) ?? RECEIPT_LAYOUTS[0]!;
}

/** The word a layout's document is titled with. */
export function documentWord(layout: ReceiptLayout): string {
  return layout === 'invoice' ? 'INVOICE' : 'RECEIPT';
}

function filled(...values: (string | null | undefined)[]): string {
  for (const value of values) {
    if (typeof value === 'string' && value.trim() !== '') return value.trim();
  }
  return '';
}

/** The last eight digits of a time in milliseconds, leading zeros kept. */
export function receiptDigits(timeMs: number): string {
  const whole = Math.trunc(Math.abs(Number.isFinite(timeMs) ? timeMs : 0));
  return String(whole).padStart(8, '0').slice(-8);
}

/** The store's prefix, upper case, else "RCPT". */
export function receiptPrefixOf(business: ReceiptBusiness | null | undefined): string {
  return filled(business?.receiptPrefix).toUpperCase() || DEFAULT_RECEIPT_PREFIX;
}

export function receiptNumberOf(data: ReceiptData): string {
  const given = filled(data.receiptNumber);
  if (given !== '') return given;
  return `${receiptPrefixOf(data.business)}-${receiptDigits(Date.parse(data.transactionTime))}`;
}

export interface ReceiptBrand {
  logoUrl: string | null;
  name: string;
  phone: string;
  email: string;
  address: string;
  footer: string;
  slogan: string;
  taxNumber: string;
}

export function brandOf(data: ReceiptData): ReceiptBrand {
  const business = data.business ?? {};
  return {
    logoUrl: filled(business.receiptLogoUrl) || null,
    name: filled(business.name, data.businessName) || FALLBACK_BUSINESS_NAME,
    phone: filled(business.receiptPhone, business.phone),
    email: filled(business.receiptEmail, business.email),
    address: filled(business.receiptAddress, business.address),
    footer: filled(business.receiptFooterNote) || DEFAULT_FOOTER_NOTE,
    slogan: filled(business.receiptSlogan),
    taxNumber: filled(business.taxNumber),
  };
}

/** Up to two characters of the name in capitals, for the box that stands in for a logo. */
export function initialsOf(name: string): string {
  return Array.from(name.trim()).slice(0, 2).join('').toUpperCase();
}

/** Phone and e-mail on one line, each only when there is one. */
export function contactLine(brand: ReceiptBrand): string {
  return [brand.phone, brand.email].filter((part) => part !== '').join(' | ');
}

export const CLINIC_ACCENT = '#0f5132';
export const STANDARD_ACCENT = '#1e3269';

export function accentColourOf(business: ReceiptBusiness | null | undefined): string {
  return business?.businessType === 'clinic_drug_shop' ? CLINIC_ACCENT : STANDARD_ACCENT;
}

/** Amounts to the cent, so sums of prices like 0.1 × 3 do not leave a balance of 0.0000001. */
export function roundMoney(value: number): number {
  if (!Number.isFinite(value)) return 0;
  return Math.round((value + Math.sign(value) * Number.EPSILON) * 100) / 100 + 0;
}

function amount(value: number | null | undefined): number | null {
  return typeof value === 'number' && Number.isFinite(value) ? value : null;
}

export interface ReceiptTotals {
  /** Sum of the item quantities, formatted. */
  totalItems: string;
  subtotal: number;
  discount: number;
  total: number;
  amountPaid: number;
  balance: number;
  /** Whether the "Balance" line is shown at all. */
  showsBalance: boolean;
}

export function totalsOf(data: ReceiptData): ReceiptTotals {
  const quantity = data.items.reduce((sum, item) => sum + (amount(item.quantity) ?? 0), 0);
  const subtotal = data.items.reduce((sum, item) => sum + (amount(item.total) ?? 0), 0);
  const total = roundMoney(amount(data.totalAmount) ?? 0);
  const amountPaid = roundMoney(amount(data.amountPaid) ?? total);
  const balance = roundMoney(amount(data.balance) ?? total - amountPaid);
  return {
    totalItems: formatQuantity(quantity),
    subtotal: roundMoney(subtotal),
    discount: roundMoney(amount(data.discountAmount) ?? 0),
    total,
    amountPaid,
    balance,
    showsBalance: balance !== 0,
  };
}

/** The sale time in the reader's locale; a time that cannot be read is shown as given. */
export function receiptTimeText(data: ReceiptData): string {
  const time = Date.parse(data.transactionTime);
  return Number.isNaN(time) ? data.transactionTime : new Date(time).toLocaleString();
}

export interface ReceiptDetails {
  branch: string;
  date: string;
  cashier: string;
  customer: string;
  payment: string;
  status: string;
}

export function detailsOf(data: ReceiptData): ReceiptDetails {
  return {
    branch: filled(data.branchName) || 'Main Branch',
    date: receiptTimeText(data),
    cashier: filled(data.cashierName) || '-',
    customer: filled(data.clientName) || 'Walk-in customer',
    payment: filled(data.paymentMethod) || 'Cash',
    status: filled(data.paymentStatus),
  };
}

/** A quantity and its unit as the receipt lines show them. */
export function quantityText(item: ReceiptItem): string {
  return `${formatQuantity(amount(item.quantity) ?? 0)} ${item.unit}`.trim();
}

export function money(value: number): string {
  return formatMoney(value);
}
