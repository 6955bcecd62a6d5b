import { describe, expect, it } from 'vitest';
import { csvLines, csvQuoted } from './csv';

describe('CSV writing', () => {
  it.each([
    ['plain', 'Cement', '"Cement"'],
    ['comma', 'Okello, Moses', '"Okello, Moses"'],
    ['inner quotes doubled', 'The "Big" Shop', '"The ""Big"" Shop"'],
    ['line feed kept inside the quotes', 'line 1\nline 2', '"line 1\nline 2"'],
    ['empty', '', '""'],
  ])('quotes a field: %s', (_case, text, expected) => {
    expect(csvQuoted(text)).toBe(expected);
  });

  it('joins fields with commas and lines with a line feed, none after the last', () => {
    const text = csvLines([
      ['Customer', 'Phone', 'Status', 'Outstanding'],
      [csvQuoted('Okello, "Mo"'), csvQuoted('0772'), 'active', '1500.5'],
    ]);
    expect(text).toBe('Customer,Phone,Status,Outstanding\n"Okello, ""Mo""","0772",active,1500.5');
    expect(csvLines([])).toBe('');
  });
});
