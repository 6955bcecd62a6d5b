// Which columns of a data table the user has hidden, kept per table in local storage as a JSON
// array of column keys under "korvani:cols:" + the table's key.

export const COLUMN_CHOICE_PREFIX = 'korvani:cols:';

function storage(): Storage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch (error) {
    // Storage can be switched off (private windows, strict settings): the table then shows
    // every column and forgets choices when it closes.
    console.warn('[ui] column choice: local storage unavailable', error);
    return null;
  }
}

/**
 * The hidden keys stored for `tableKey`, keeping only keys the table has. An unreadable value
 * counts as nothing hidden.
 */
export function readHiddenColumns(tableKey: string, columnKeys: readonly string[]): string[] {
  const raw = storage()?.getItem(COLUMN_CHOICE_PREFIX + tableKey);
  if (!raw) return [];
  let parsed: unknown;
  try {
    parsed = JSON.parse(raw);
  } catch {
    return [];
  }
  if (!Array.isArray(parsed)) return [];
  const known = new Set(columnKeys);
  const hidden = new Set<string>();
  for (const key of parsed) {
    if (typeof key === 'string' && known.has(key)) hidden.add(key);
  }
  return [...hidden];
}

export function writeHiddenColumns(tableKey: string, hidden: readonly string[]): void {
  try {
    storage()?.setItem(COLUMN_CHOICE_PREFIX + tableKey, JSON.stringify(hidden));
  } catch (error) {
    console.warn('[ui] column choice: could not be saved', error);
  }
}

/** The hidden set after the user ticks or unticks `key`. */
export function toggleHidden(hidden: readonly string[], key: string): string[] {
  return hidden.includes(key) ? hidden.filter((k) => k !== key) : [...hidden, key];
}
