// The PDF is read back with poppler's pdftotext and pdfinfo, as a viewer would see it.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, describe, expect, it } from 'vitest';
import { formatMoney } from '../../platform/money';
import type { ReceiptData, ReceiptItem } from './receipt-data';
import { buildReceiptPdf, receiptPdfFileName } from './receipt-pdf';

const folder = mkdtempSync(join(tmpdir(), 'korvani-receipt-pdf-'));
afterAll(() => rmSync(folder, { recursive: true, force: true }));

function receipt(overrides: Partial<ReceiptData> = {}): ReceiptData {
  return {
    businessName: 'Kato Hardware',
    branchName: 'Ntinda',
    clientName: 'Okello',
    transactionTime: '2026-03-01T10:00:00.000Z',
    items: [
      { name: 'Sample nails', quantity: 0.5, unit: 'kg', price: 8000, total: 4000 },
      { name: 'Paint <brush>', quantity: 2, unit: 'Piece', price: 3500, total: 7000 },
    ],
    totalAmount: 11_000,
    paymentStatus: 'PAID',
    business: {
      name: 'Kato Hardware',
      receiptPrefix: 'kh',
      receiptAddress: 'Plot 4, Kampala Road',
      receiptPhone: '0700 123 456',
      receiptEmail: 'shop@kato.example',
      taxNumber: '1000234567',
      receiptFooterNote: 'Come again',
    },
    ...overrides,
  };
}

interface ReadBack {
  fileName: string;
  lines: string[];
  pages: number;
  /** Width and height of the first page in points. */
  size: [number, number];
}

function readBack(data: ReceiptData, layout?: string): ReadBack {
  const fileName = receiptPdfFileName(data);
  const path = join(folder, fileName);
  writeFileSync(path, Buffer.from(buildReceiptPdf(data, layout).output('arraybuffer')));
  const text = execFileSync('pdftotext', ['-layout', path, '-'], { encoding: 'utf8' });
  const info = execFileSync('pdfinfo', [path], { encoding: 'utf8' });
  const size = /Page size:\s+([\d.]+) x ([\d.]+) pts/.exec(info);
  return {
    fileName,
    lines: text
      .split('\n')
      .map((line) => line.replace(/\s+/g, ' ').trim())
      .filter((line) => line !== ''),
    pages: Number(/Pages:\s+(\d+)/.exec(info)?.[1]),
    size: [Math.round(Number(size?.[1])), Math.round(Number(size?.[2]))],
  };
}

describe('receipt PDF', () => {
  const A4_ITEMS = [
    `Sample nails x0.5 kg ${formatMoney(4000)}`,
    `Paint <brush> x2 Piece ${formatMoney(7000)}`,
  ];
  // The till roll leaves the description little room beside the amount: it wraps.
  const TILL_ROLL_ITEMS = [
    `Sample nails x0.5 ${formatMoney(4000)}`,
    'kg',
    `Paint <brush> x2 ${formatMoney(7000)}`,
    'Piece',
  ];

  it.each([
    ['simple_pos', [226, 640], TILL_ROLL_ITEMS],
    ['detailed_business', [595, 842], A4_ITEMS],
    ['invoice', [595, 842], A4_ITEMS],
  ] as const)('%s: the whole receipt on a %o page', (layout, size, itemLines) => {
    const pdf = readBack(receipt(), layout);
    expect(pdf.fileName).toBe(
      'KH-00000000.pdf'.replace(
        '00000000',
        String(Date.parse('2026-03-01T10:00:00.000Z')).slice(-8),
      ),
    );
    expect(pdf.size).toEqual(size);
    expect(pdf.pages).toBe(1);
    expect(pdf.lines).toEqual([
      'Kato Hardware',
      'Plot 4, Kampala Road',
      '0700 123 456 | shop@kato.example',
      'TIN: 1000234567',
      `Receipt: ${pdf.fileName.replace('.pdf', '')}`,
      'Branch: Ntinda',
      `Date: ${new Date('2026-03-01T10:00:00.000Z').toLocaleString()}`,
      'Customer: Okello',
      ...itemLines,
      'Total Items: 2.5',
      `Total: ${formatMoney(11_000)}`,
      `Amount Paid: ${formatMoney(11_000)}`,
      'Come again',
    ]);
  });

  it('shows the balance of a credit sale and keeps the given number with its zeros', () => {
    const pdf = readBack(receipt({ receiptNumber: 'RCPT-00004567', amountPaid: 0 }));
    expect(pdf.fileName).toBe('RCPT-00004567.pdf');
    expect(pdf.lines).toContain('Receipt: RCPT-00004567');
    expect(pdf.lines.slice(-4)).toEqual([
      `Total: ${formatMoney(11_000)}`,
      `Amount Paid: ${formatMoney(0)}`,
      `Balance: ${formatMoney(11_000)}`,
      'Come again',
    ]);
  });

  it('carries on over further till-roll pages when the items do not fit on one', () => {
    const items: ReceiptItem[] = Array.from({ length: 60 }, (_, index) => ({
      name: `Bolt ${index + 1}`,
      quantity: 1,
      unit: 'Piece',
      price: 100,
      total: 100,
    }));
    const pdf = readBack(receipt({ items, totalAmount: 6000 }), 'simple_pos');
    expect(pdf.pages).toBeGreaterThan(1);
    expect(pdf.lines.filter((line) => line.startsWith('Bolt '))).toHaveLength(60);
    expect(pdf.lines).toContain('Bolt 60 x1 Piece ' + formatMoney(100));
    expect(pdf.lines.at(-1)).toBe('Come again');
  });
});
