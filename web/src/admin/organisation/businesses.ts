// Stores (businesses): reading, creating and changing them in the local store (with a change
// left in the sync queue) or directly in the cloud store.

import { normalizeBusinessType } from '../../platform/business-types';
import { readRow, readTable } from '../../platform/cloud/table-read';
import {
  deleteRows,
  insertRowReturningId,
  insertRows,
  updateRows,
} from '../../platform/cloud/table-write';
import { execute, selectAll, selectOne } from '../../store/db';
import { enqueue } from '../../platform/queue/queue';
import { errorKind, errorMessage, KindedError } from '../../lib/errors';
import { localOperation } from '../../platform/operation/local-operation';
import { newRecordId, nowIso, pageWindow, type Row } from '../../platform/operation/records';
import {
  DEFAULT_CURRENCY_CODE,
  DEFAULT_CURRENCY_SYMBOL,
  DEFAULT_FOOTER_NOTE,
  DEFAULT_RECEIPT_PREFIX,
  DEFAULT_RECEIPT_TEMPLATE,
  toBusiness,
  type Business,
} from './records';

type Text = string | null | undefined;

export interface NewBusinessFields {
  name: string;
  email?: Text;
  phone?: Text;
  address?: Text;
  currencyCode?: Text;
  currencySymbol?: Text;
  businessType?: Text;
  receiptLogoUrl?: Text;
  receiptPhone?: Text;
  receiptEmail?: Text;
  receiptAddress?: Text;
  receiptFooterNote?: Text;
  receiptSlogan?: Text;
  receiptPrefix?: Text;
  receiptTemplate?: Text;
  taxNumber?: Text;
}

export interface BusinessChanges extends Partial<NewBusinessFields> {
  ownerDisplayName?: Text;
}

export const MAIN_BRANCH_FAILED = 'Store was created but MAIN branch setup failed: ';

// Field of the record → column of `businesses`. Only these fields are ever written, so a
// caller's object can never name a column of its own.
const CHANGE_COLUMNS: Readonly<Record<keyof BusinessChanges, string>> = {
  name: 'name',
  email: 'contactEmail',
  phone: 'contactPhone',
  address: 'address',
  currencyCode: 'currencyCode',
  currencySymbol: 'currencySymbol',
  businessType: 'businessType',
  receiptLogoUrl: 'receiptLogoUrl',
  receiptPhone: 'receiptPhone',
  receiptEmail: 'receiptEmail',
  receiptAddress: 'receiptAddress',
  receiptFooterNote: 'receiptFooterNote',
  receiptSlogan: 'receiptSlogan',
  receiptPrefix: 'receiptPrefix',
  receiptTemplate: 'receiptTemplate',
  taxNumber: 'taxNumber',
  ownerDisplayName: 'ownerDisplayName',
};

// Columns that hold text and cannot be null: a null given for them is stored as empty text.
const EMPTY_WHEN_NULL = new Set([
  'address',
  'phone',
  'email',
  'receiptFooterNote',
  'ownerDisplayName',
]);
const DEFAULT_WHEN_NULL: Readonly<Partial<Record<keyof BusinessChanges, string>>> = {
  currencyCode: DEFAULT_CURRENCY_CODE,
  currencySymbol: DEFAULT_CURRENCY_SYMBOL,
  receiptPrefix: DEFAULT_RECEIPT_PREFIX,
  receiptTemplate: DEFAULT_RECEIPT_TEMPLATE,
};

function trimmedOr(value: Text, fallback: string): string {
  const trimmed = typeof value === 'string' ? value.trim() : '';
  return trimmed === '' ? fallback : trimmed;
}

function givenChanges(changes: BusinessChanges): [keyof BusinessChanges, Text][] {
  return (Object.keys(CHANGE_COLUMNS) as (keyof BusinessChanges)[])
    .filter((field) => changes[field] !== undefined)
    .map((field) => [field, changes[field]]);
}

/** A given value as it is stored: nulls replaced where the column needs text. */
function storedValue(field: keyof BusinessChanges, value: Text): string | null {
  if (value !== null && value !== undefined) {
    return field === 'businessType' ? normalizeBusinessType(value) : value;
  }
  if (EMPTY_WHEN_NULL.has(field)) return '';
  return DEFAULT_WHEN_NULL[field] ?? (field === 'businessType' ? 'other' : null);
}

// ---------------------------------------------------------------------------------------------
// Local variants

export function getBusinessesLocal(limit?: number, offset?: number): Promise<Business[]> {
  return localOperation('getBusinesses', async () => {
    const page = pageWindow(limit, offset);
    const rows = await selectAll(
      'SELECT * FROM businesses WHERE deletedAt IS NULL ORDER BY name ASC LIMIT ? OFFSET ?',
      [page.limit, page.offset],
    );
    return rows.map((row) => toBusiness(row, 'local'));
  });
}

export function getBusinessLocal(businessId: string): Promise<Business | null> {
  return localOperation('getBusiness', async () => {
    const row = await selectOne('SELECT * FROM businesses WHERE id = ?', [businessId]);
    return row === null ? null : toBusiness(row, 'local');
  });
}

/** The new store's row; no branch is made here, the main branch arrives with the next pull. */
export function createBusinessLocal(fields: NewBusinessFields): Promise<string> {
  return localOperation('createBusiness', async () => {
    const id = newRecordId();
    const now = nowIso();
    const record = {
      id,
      name: fields.name ?? '',
      email: fields.email ?? '',
      phone: fields.phone ?? '',
      address: fields.address ?? '',
      currencyCode: trimmedOr(fields.currencyCode, DEFAULT_CURRENCY_CODE),
      currencySymbol: trimmedOr(fields.currencySymbol, DEFAULT_CURRENCY_SYMBOL),
      businessType: normalizeBusinessType(fields.businessType),
      receiptLogoUrl: fields.receiptLogoUrl ?? null,
      receiptPhone: fields.receiptPhone ?? null,
      receiptEmail: fields.receiptEmail ?? null,
      receiptAddress: fields.receiptAddress ?? null,
      receiptFooterNote: fields.receiptFooterNote ?? DEFAULT_FOOTER_NOTE,
      receiptSlogan: fields.receiptSlogan ?? null,
      receiptPrefix: fields.receiptPrefix ?? DEFAULT_RECEIPT_PREFIX,
      receiptTemplate: fields.receiptTemplate ?? DEFAULT_RECEIPT_TEMPLATE,
      taxNumber: fields.taxNumber ?? null,
      createdAt: now,
    };
    await execute(
      `INSERT INTO businesses (id, name, contactEmail, contactPhone, address, currencyCode,
         currencySymbol, businessType, receiptLogoUrl, receiptPhone, receiptEmail, receiptAddress,
         receiptFooterNote, receiptSlogan, receiptPrefix, receiptTemplate, taxNumber, createdAt,
         updatedAt)
       VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)`,
      [
        id,
        record.name,
        record.email,
        record.phone,
        record.address,
        record.currencyCode,
        record.currencySymbol,
        record.businessType,
        record.receiptLogoUrl,
        record.receiptPhone,
        record.receiptEmail,
        record.receiptAddress,
        record.receiptFooterNote,
        record.receiptSlogan,
        record.receiptPrefix,
        record.receiptTemplate,
        record.taxNumber,
        now,
        now,
      ],
    );
    await enqueue('CREATE_BUSINESS', 'businesses', id, record);
    return id;
  });
}

export function updateBusinessLocal(businessId: string, changes: BusinessChanges): Promise<void> {
  return localOperation('updateBusiness', async () => {
    const current = await selectOne<{ record_version: unknown }>(
      'SELECT record_version FROM businesses WHERE id = ?',
      [businessId],
    );
    const version = Number(current?.record_version ?? 1) || 1;
    // The queued change carries the values as stored, so the cloud gets no null for a column
    // that cannot hold one.
    const given = givenChanges(changes).map(
      ([field, value]): [keyof BusinessChanges, string | null] => [
        field,
        storedValue(field, value),
      ],
    );
    const bookkeeping: [string, string | number][] = [
      ['updatedAt', nowIso()],
      ['record_version', version],
      ['conflict_status', 'clean'],
      ['last_modified_source', 'desktop'],
    ];
    const assignments: [string, string | number | null][] = [
      ...given.map(([field, value]): [string, string | null] => [CHANGE_COLUMNS[field], value]),
      ...bookkeeping,
    ];
    await execute(
      `UPDATE businesses SET ${assignments.map(([column]) => `"${column}" = ?`).join(', ')}
       WHERE id = ?`,
      [...assignments.map(([, value]) => value), businessId],
    );
    await enqueue('UPDATE_BUSINESS', 'businesses', businessId, {
      id: businessId,
      ...Object.fromEntries(given),
      ...Object.fromEntries(bookkeeping),
    });
  });
}

// ---------------------------------------------------------------------------------------------
// Cloud variants

export async function getBusinessesCloud(limit?: number, offset?: number): Promise<Business[]> {
  const page = pageWindow(limit, offset);
  const { rows } = await readTable('businesses', {
    order: { column: 'name', ascending: true },
    offset: page.offset,
    limit: page.limit,
  });
  return rows.map((row) => toBusiness(row, 'cloud'));
}

export async function getBusinessCloud(businessId: string): Promise<Business | null> {
  const row = await readRow('businesses', { equal: { id: businessId } });
  return row === null ? null : toBusiness(row, 'cloud');
}

/** Only the fields the caller supplied, with nulls turned into their stored defaults. */
function cloudPatch(changes: BusinessChanges): Row {
  const patch: Row = {};
  for (const [field, value] of givenChanges(changes)) {
    patch[CHANGE_COLUMNS[field]] = storedValue(field, value);
  }
  return patch;
}

export async function createBusinessCloud(fields: NewBusinessFields): Promise<string> {
  const createdAt = nowIso();
  const { name, email, phone, address, ...others } = fields;
  const row: Row = {
    ...cloudPatch(others),
    name: name ?? '',
    address: address ?? '',
    contactPhone: phone ?? '',
    contactEmail: email ?? '',
    createdAt,
  };
  const id = await insertRowReturningId('businesses', row);
  await insertMainBranch(id, address, createdAt);
  return id;
}

// The cloud store may already have made the main branch itself; a duplicate means it is there.
async function insertMainBranch(businessId: string, address: Text, createdAt: string) {
  try {
    await insertRows('branches', {
      businessId,
      branchName: 'MAIN',
      branchCode: 'MAIN',
      location: typeof address === 'string' ? address.trim() : '',
      status: 'active',
      createdAt,
    });
  } catch (error) {
    if (errorKind(error) === 'conflict') return;
    await removeHalfCreatedBusiness(businessId);
    throw new KindedError(MAIN_BRANCH_FAILED + errorMessage(error), errorKind(error), {
      cause: error,
    });
  }
}

async function removeHalfCreatedBusiness(businessId: string): Promise<void> {
  try {
    await deleteRows('businesses', { id: businessId });
  } catch (error) {
    console.error(`[data] could not remove store ${businessId} after its branch failed:`, error);
  }
}

/** `bookkeeping` (sync columns such as `conflict_status`) goes in the same update. */
export async function updateBusinessCloud(
  businessId: string,
  changes: BusinessChanges,
  bookkeeping: Row = {},
): Promise<void> {
  const patch = cloudPatch(changes);
  if (Object.keys(patch).length === 0) return;
  await updateRows('businesses', { ...patch, ...bookkeeping }, { id: businessId });
}
