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

  it.each([
    [
      'a formula',
      '=HYPERLINK("http://x.example","Pay")',
      `"'=HYPERLINK(""http://x.example"",""Pay"")"`,
    ],
    ['a plus', '+256 700', `"'+256 700"`],
    ['a minus that is no number', '-cmd|calc', `"'-cmd|calc"`],
    ['an at sign', '@SUM(A1)', `"'@SUM(A1)"`],
    ['a tab', '\tx', `"'\tx"`],
    ['a carriage return', '\rx', `"'\rx"`],
    ['a negative amount', '-1500.5', '"-1500.5"'],
    ['an Amharic name', 'አበበ በቀለ', '"አበበ በቀለ"'],
  ])('keeps %s as text', (_case, text, expected) => {
    expect(csvQuoted(text)).toBe(expected);
  });

  it('quotes and neutralises an unquoted field that would be a formula, and leaves numbers be', () => {
    expect(csvLines([['=1+2', '-20', 'ok']])).toBe(`"'=1+2",-20,ok`);
  });
});
