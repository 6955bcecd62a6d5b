// The pieces every domain's records are built from: a row as either store returns it, the
// time stamp and id a new record gets, and the window a list read asks for.

export type Row = Record<string, unknown>;

export function nowIso(): string {
  return new Date(Date.now()).toISOString();
}

export interface PageWindow {
  readonly limit: number;
  readonly offset: number;
}

export const DEFAULT_PAGE_LIMIT = 200;
export const MAX_PAGE_LIMIT = 1000;

/** The rows a list read asks for: a sane, whole limit (capped) and offset. */
export function pageWindow(
  limit: unknown,
  offset: unknown,
  defaultLimit: number = DEFAULT_PAGE_LIMIT,
): PageWindow {
  const rawLimit = typeof limit === 'number' ? limit : Number.NaN;
  const rawOffset = typeof offset === 'number' ? offset : Number.NaN;
  const wholeLimit =
    Number.isFinite(rawLimit) && rawLimit > 0 ? Math.floor(rawLimit) : defaultLimit;
  return {
    // A limit between 0 and 1 rounds down to nothing; it still reads at least one row.
    limit: Math.min(Math.max(wholeLimit, 1), MAX_PAGE_LIMIT),
    offset: Number.isFinite(rawOffset) && rawOffset >= 0 ? Math.floor(rawOffset) : 0,
  };
}

/** A random record id; older web views without a UUID source get a time-tagged one. */
export function newRecordId(): string {
  const source = globalThis.crypto as Partial<Crypto> | undefined;
  if (typeof source?.randomUUID === 'function') return source.randomUUID();
  return `id-${Math.random().toString(36).slice(2)}${Date.now().toString(36)}`;
}
