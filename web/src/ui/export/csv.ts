// Writing CSV files. Each export decides which fields are quoted (the formats differ per
// report); `csvQuoted` is the one way a field gets quoted.

// A spreadsheet program runs a cell that starts with one of these as a formula; a name such as
// "=HYPERLINK(...)" typed into a customer field must reach the sheet as text.
const FORMULA_START = /^[=+\-@\t\r]/;
const PLAIN_NUMBER = /^[+-]?\d+(\.\d+)?$/;

/** Text a spreadsheet shows as typed: a would-be formula gets a leading apostrophe. */
export function csvNeutralised(text: string): string {
  return FORMULA_START.test(text) && !PLAIN_NUMBER.test(text) ? `'${text}` : text;
}

/** The text enclosed in double quotes, inner double quotes doubled, never a formula. */
export function csvQuoted(text: string): string {
  return `"${csvNeutralised(text).replace(/"/g, '""')}"`;
}

/** A field given as it stands, unless it would be read as a formula. */
function safeField(field: string): string {
  return field.startsWith('"') || csvNeutralised(field) === field ? field : csvQuoted(field);
}

/** Fields joined with "," and lines with a line feed, without a line feed after the last. */
export function csvLines(rows: readonly (readonly string[])[]): string {
  return rows.map((fields) => fields.map(safeField).join(',')).join('\n');
}

/** Marks the file as UTF-8, so spreadsheet programs show names in any script. */
export const CSV_BYTE_ORDER_MARK = '\uFEFF';

/** Offers `text` to the user as a file download named `fileName`. */
export function downloadFile(fileName: string, text: string | Blob, mimeType: string): void {
  const blob = typeof text === 'string' ? new Blob([text], { type: mimeType }) : text;
  const url = URL.createObjectURL(blob);
  const link = document.createElement('a');
  link.href = url;
  link.download = fileName;
  link.style.display = 'none';
  document.body.append(link);
  link.click();
  link.remove();
  // The download has taken its copy once the click has been handled.
  setTimeout(() => URL.revokeObjectURL(url), 0);
}

export function downloadCsv(fileName: string, text: string): void {
  const marked = text.startsWith(CSV_BYTE_ORDER_MARK) ? text : `${CSV_BYTE_ORDER_MARK}${text}`;
  downloadFile(fileName, marked, 'text/csv;charset=utf-8');
}
