// The exported document read back with pdftotext, as a user's PDF viewer would show it.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, describe, expect, it } from 'vitest';
import { createPdf, pdfTable } from './pdf';

const folder = mkdtempSync(join(tmpdir(), 'korvani-pdf-'));
afterAll(() => rmSync(folder, { recursive: true, force: true }));

function textOf(doc: ReturnType<typeof createPdf>): string {
  const file = join(folder, `${Math.random().toString(36).slice(2)}.pdf`);
  writeFileSync(file, Buffer.from(doc.output('arraybuffer')));
  return execFileSync('pdftotext', ['-layout', file, '-'], { encoding: 'utf8' });
}

describe('PDF tables', () => {
  it('draws the header and every row, across pages, and answers the y below the table', () => {
    const doc = createPdf();
    doc.text('Debt Report', 14, 16);
    const rows = Array.from({ length: 90 }, (_, i) => [
      `Customer ${i + 1}`,
      `07${i}`,
      'active',
      i * 10,
    ]);
    const below = pdfTable(doc, {
      startY: 22,
      head: ['Customer', 'Phone', 'Status', 'Outstanding'],
      body: rows,
    });

    const text = textOf(doc);
    expect(text).toContain('Debt Report');
    expect(text).toMatch(/Customer\s+Phone\s+Status\s+Outstanding/);
    for (const name of ['Customer 1 ', 'Customer 45 ', 'Customer 90 '])
      expect(text).toContain(name);
    expect(doc.getNumberOfPages()).toBeGreaterThan(1);
    expect(below).toBeGreaterThan(14);
  });

  it('keeps text that looks like markup as it was typed', () => {
    const doc = createPdf({ orientation: 'landscape' });
    pdfTable(doc, { startY: 10, head: ['Name'], body: [['<b>Okello & Sons</b>']] });
    expect(textOf(doc)).toContain('<b>Okello & Sons</b>');
  });
});
