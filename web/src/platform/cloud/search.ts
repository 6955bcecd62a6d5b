// Free-text search over several columns as one PostgREST `or` filter of case-insensitive
// contains-matches.

/** The user's text without the characters that are wildcards or separators in the filter. */
export function sanitiseSearchText(text: string): string {
  return text.replace(/[%_,]/g, '').trim();
}

// Double quotes keep brackets, dots and colons in the text from being read as filter syntax
// ("box (large" would otherwise end the group early or fail to parse).
function quotedPattern(text: string): string {
  const escaped = text.replace(/[\\"]/g, '\\$&');
  return `"%${escaped}%"`;
}

/**
 * `a.ilike."%text%",b.ilike."%text%"` for the columns, or null when nothing is left to
 * search for (no columns, or a text that is empty after sanitising).
 */
export function searchFilter(columns: readonly string[], text: string): string | null {
  const cleaned = sanitiseSearchText(text);
  if (cleaned === '' || columns.length === 0) return null;
  const pattern = quotedPattern(cleaned);
  return columns.map((column) => `${column}.ilike.${pattern}`).join(',');
}
