// The records every screen receives for stores, branches, user profiles and activity entries,
// read from rows of either store, and the pure rules shared by the local and cloud variants.

import { asBoolean } from '../../platform/activity-scope';
import { normalizeBusinessType, type BusinessTypeKey } from '../../platform/business-types';
import { nowIso, type Row } from '../../platform/operation/records';

export const DEFAULT_CURRENCY_CODE = 'UGX';
export const DEFAULT_CURRENCY_SYMBOL = 'USh';
export const DEFAULT_FOOTER_NOTE = 'Thank you for shopping with us.';
export const DEFAULT_RECEIPT_PREFIX = 'RCPT';
export const DEFAULT_RECEIPT_TEMPLATE = 'simple_pos';

export interface Business {
  id: string;
  name: string;
  address?: string;
  phone?: string;
  email?: string;
  currencyCode?: string;
  currencySymbol?: string;
  businessType: BusinessTypeKey;
  receiptLogoUrl: string | null;
  receiptPhone: string | null;
  receiptEmail: string | null;
  receiptAddress: string | null;
  receiptSlogan: string | null;
  taxNumber: string | null;
  receiptFooterNote: string;
  receiptPrefix: string;
  receiptTemplate: string;
  phoneVerified: boolean;
  multiBranchOptIn: boolean;
  ownerDisplayName?: string;
  estimatedStaffCount?: number;
  lastActiveAt: string | null;
  conflictStatus: string;
  createdAt: string;
  deletedAt: string | null;
}

export interface Branch {
  id: string;
  businessId: string;
  branchName: string;
  branchCode: string;
  location: string;
  managerId: string | null;
  status: string;
  createdAt: string;
}

export interface UserProfile {
  uid: string;
  email: string;
  displayName: string;
  role: string;
  businessId: string | null;
  branchId: string | null;
  businessName: string | null;
  status: string;
  createdAt: string | null;
  deletedAt: string | null;
}

/** Every column of `activity_logs`, the id as text. */
export type ActivityEntry = Row & { id: string; timestamp: string; updatedAt: string | null };

/** Which names a field may come under; the first present, non-null one wins. */
type Aliases = Readonly<Record<string, readonly string[]>>;

// The cloud store may hand rows over with snake_case names, or `phone`/`email` for the contacts.
const CLOUD_BUSINESS_ALIASES: Aliases = {
  contactPhone: ['contactPhone', 'phone'],
  contactEmail: ['contactEmail', 'email'],
  currencyCode: ['currencyCode', 'currency_code'],
  currencySymbol: ['currencySymbol', 'currency_symbol'],
  businessType: ['businessType', 'business_type'],
  receiptLogoUrl: ['receiptLogoUrl', 'receipt_logo_url'],
  receiptPhone: ['receiptPhone', 'receipt_phone'],
  receiptEmail: ['receiptEmail', 'receipt_email'],
  receiptAddress: ['receiptAddress', 'receipt_address'],
  receiptFooterNote: ['receiptFooterNote', 'receipt_footer_note'],
  receiptSlogan: ['receiptSlogan', 'receipt_slogan'],
  receiptPrefix: ['receiptPrefix', 'receipt_prefix'],
  receiptTemplate: ['receiptTemplate', 'receipt_template'],
  taxNumber: ['taxNumber', 'tax_number'],
};

const CLOUD_USER_ALIASES: Aliases = {
  uid: ['uid', 'id'],
  displayName: ['displayName', 'display_name'],
  businessId: ['businessId', 'business_id'],
  branchId: ['branchId', 'branch_id'],
  businessName: ['businessName', 'business_name'],
  createdAt: ['createdAt', 'created_at'],
};

export type RowSource = 'local' | 'cloud';

function reader(row: Row, aliases: Aliases | null) {
  return (column: string): unknown => {
    for (const name of aliases?.[column] ?? [column]) {
      const value = row[name];
      if (value !== undefined && value !== null) return value;
    }
    return null;
  };
}

function textOr<T>(value: unknown, fallback: T): string | T {
  if (value === null || value === undefined) return fallback;
  if (typeof value === 'string') return value;
  if (typeof value === 'number' || typeof value === 'boolean') return String(value);
  return JSON.stringify(value);
}

export function toBusiness(row: Row, source: RowSource): Business {
  const read = reader(row, source === 'cloud' ? CLOUD_BUSINESS_ALIASES : null);
  const business: Business = {
    id: textOr(read('id'), ''),
    name: textOr(read('name'), ''),
    businessType: normalizeBusinessType(read('businessType')),
    receiptLogoUrl: textOr(read('receiptLogoUrl'), null),
    receiptPhone: textOr(read('receiptPhone'), null),
    receiptEmail: textOr(read('receiptEmail'), null),
    receiptAddress: textOr(read('receiptAddress'), null),
    receiptSlogan: textOr(read('receiptSlogan'), null),
    taxNumber: textOr(read('taxNumber'), null),
    receiptFooterNote: textOr(read('receiptFooterNote'), DEFAULT_FOOTER_NOTE),
    receiptPrefix: textOr(read('receiptPrefix'), DEFAULT_RECEIPT_PREFIX),
    receiptTemplate: textOr(read('receiptTemplate'), DEFAULT_RECEIPT_TEMPLATE),
    phoneVerified: asBoolean(read('phoneVerified')),
    multiBranchOptIn: asBoolean(read('multiBranchOptIn')),
    lastActiveAt: textOr(read('lastActiveAt'), null),
    conflictStatus: textOr(read('conflict_status'), 'clean'),
    createdAt: textOr(read('createdAt'), nowIso()),
    deletedAt: textOr(read('deletedAt'), null),
  };
  const optional: [keyof Business, string][] = [
    ['address', 'address'],
    ['phone', 'contactPhone'],
    ['email', 'contactEmail'],
    ['currencyCode', 'currencyCode'],
    ['currencySymbol', 'currencySymbol'],
    ['ownerDisplayName', 'ownerDisplayName'],
  ];
  for (const [field, column] of optional) {
    const value = textOr(read(column), undefined);
    if (value !== undefined) Object.assign(business, { [field]: value });
  }
  const staff = read('estimatedStaffCount');
  if (staff !== null && Number.isFinite(Number(staff))) {
    business.estimatedStaffCount = Number(staff);
  }
  return business;
}

export function toBranch(row: Row, askedBusinessId: string): Branch {
  return {
    id: textOr(row.id, ''),
    businessId: textOr(row.businessId, askedBusinessId),
    branchName: textOr(row.branchName, ''),
    branchCode: textOr(row.branchCode, ''),
    location: textOr(row.location, ''),
    managerId: textOr(row.managerId, null),
    status: textOr(row.status, 'active'),
    createdAt: textOr(row.createdAt, nowIso()),
  };
}

export function toUserProfile(row: Row, source: RowSource): UserProfile {
  const read = reader(row, source === 'cloud' ? CLOUD_USER_ALIASES : null);
  return {
    uid: textOr(read('uid'), ''),
    email: textOr(read('email'), ''),
    displayName: textOr(read('displayName'), ''),
    role: textOr(read('role'), 'salesperson'),
    businessId: textOr(read('businessId'), null),
    branchId: textOr(read('branchId'), null),
    businessName: textOr(read('businessName'), null),
    status: textOr(read('status'), 'active'),
    createdAt: textOr(read('createdAt'), null),
    deletedAt: textOr(read('deletedAt'), null),
  };
}

export function toActivityEntry(row: Row): ActivityEntry {
  return {
    ...row,
    id: textOr(row.id, ''),
    timestamp: textOr(row.timestamp, ''),
    updatedAt: textOr(row.updatedAt, null),
  };
}
