// Writing CSV files. Each export decides which fields are quoted (the formats differ per
// report); `csvQuoted` is the one way a field gets quoted.

/** The text enclosed in double quotes, inner double quotes doubled. */
export function csvQuoted(text: string): string {
  return `"${text.replace(/"/g, '""')}"`;
}

/** Fields joined with "," and lines with a line feed, without a line feed after the last. */
export function csvLines(rows: readonly (readonly string[])[]): string {
  return rows.map((fields) => fields.join(',')).join('\n');
}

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
  downloadFile(fileName, text, 'text/csv;charset=utf-8');
}
