// Argument values as the ledger stores them.

/** A date given as ISO text, a Date or milliseconds; absent when null, empty or unreadable. */
export type DateInput = string | number | Date | null | undefined;

export function dateText(value: DateInput): string | null {
  if (value === null || value === undefined || value === '') return null;
  const date = value instanceof Date ? value : new Date(value);
  const ms = date.getTime();
  if (Number.isNaN(ms)) return typeof value === 'string' ? value : null;
  return date.toISOString();
}

/** Text, or null for a missing or blank value. */
export function optionalText(value: string | null | undefined): string | null {
  return typeof value === 'string' && value.trim() !== '' ? value : null;
}

/** A due date as a calendar date ("YYYY-MM-DD"); text is kept as given. */
export function calendarDate(value: DateInput): string | null {
  if (typeof value === 'string') return value.trim() === '' ? null : value.trim();
  return dateText(value)?.slice(0, 10) ?? null;
}
