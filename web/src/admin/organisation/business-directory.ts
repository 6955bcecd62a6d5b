// The platform operator's directory of stores: a page of businesses from the cloud store, newest
// first, with the number of stores that match.

import { readTable } from '../../platform/cloud/table-read';
import { toBusiness, type Business } from './records';

export const BUSINESS_PAGE_SIZE = 25;
const FALLBACK_PAGE_SIZE = 200;
const MAX_PAGE_SIZE = 1000;

export interface BusinessListFilter {
  /** Matched against the name, e-mail, phone and address, ignoring case. */
  search?: string | null;
}

export interface BusinessListPage {
  businesses: Business[];
  total: number;
}

/** 25 when not given; a size that is not a positive number reads 200; at most 1000. */
export function businessPageSize(size: number | undefined): number {
  if (size === undefined) return BUSINESS_PAGE_SIZE;
  if (!Number.isFinite(size) || size <= 0) return FALLBACK_PAGE_SIZE;
  return Math.min(Math.floor(size), MAX_PAGE_SIZE) || FALLBACK_PAGE_SIZE;
}

export async function listBusinesses(
  filter: BusinessListFilter = {},
  page = 0,
  pageSize?: number,
): Promise<BusinessListPage> {
  const size = businessPageSize(pageSize);
  const first = Math.max(0, Math.floor(Number.isFinite(page) ? page : 0)) * size;
  const { rows, count } = await readTable('businesses', {
    ...(filter.search
      ? {
          search: {
            columns: ['name', 'contactEmail', 'contactPhone', 'address'],
            text: filter.search,
          },
        }
      : {}),
    order: { column: 'createdAt', ascending: false },
    offset: first,
    limit: size,
    exactCount: true,
  });
  const businesses = rows.map((row) => toBusiness(row, 'cloud'));
  return { businesses, total: count ?? businesses.length };
}
