// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { formatMoney } from '../../platform/money';
import type { ReceiptData, ReceiptLayout } from './receipt-data';
import { receiptDocument } from './receipt-document';

const HOSTILE = '<img src=x onerror="alert(1)"> & <b>Nails</b>';

function receipt(overrides: Partial<ReceiptData> = {}): ReceiptData {
  return {
    businessName: 'Till <name>',
    branchName: 'Ntinda <east>',
    clientName: 'O\'Brien "Bob" <client>',
    transactionTime: '2026-03-01T10:00:00.000Z',
    receiptNumber: 'RCPT-00012345',
    items: [
      { name: HOSTILE, quantity: 0.5, unit: 'kg<>', price: 8000, total: 4000 },
      { name: 'Paint brush', quantity: 2, unit: 'Piece', price: 3500, total: 7000 },
    ],
    totalAmount: 11_000,
    amountPaid: 11_000,
    paymentMethod: 'Cash',
    paymentStatus: 'PAID',
    cashierName: 'Amina',
    business: {
      name: 'Kato <Hardware>',
      receiptSlogan: '</style><script>alert(2)</script>',
      receiptFooterNote: 'Goods once sold <are> not returned',
      taxNumber: '1000-<tin>',
    },
    ...overrides,
  };
}

function parse(html: string): Document {
  return new DOMParser().parseFromString(html, 'text/html');
}

/** Each matched element's text pieces, trimmed and joined by one blank. */
function rowTexts(document: Document, selector: string): string[] {
  return [...document.querySelectorAll(selector)].map((row) => {
    const walker = document.createTreeWalker(row, NodeFilter.SHOW_TEXT);
    const pieces: string[] = [];
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const piece = (node.textContent ?? '').replace(/\s+/g, ' ').trim();
      if (piece !== '') pieces.push(piece);
    }
    return pieces.join(' ');
  });
}

const LAYOUTS: readonly ReceiptLayout[] = ['simple_pos', 'detailed_business', 'invoice'];

describe('receipt document', () => {
  it.each(LAYOUTS)('prints every text literally in the %s layout', (layout) => {
    const document = parse(receiptDocument(receipt(), { layout, form: 'print' }));
    // Only the markup of the document itself: no element came from the data.
    expect(document.querySelectorAll('script, b')).toHaveLength(0);
    expect(document.querySelectorAll('img')).toHaveLength(0);
    expect(document.querySelectorAll('style')).toHaveLength(1);
    const text = document.body.textContent ?? '';
    for (const literal of [
      HOSTILE,
      'Kato <Hardware>',
      '</style><script>alert(2)</script>',
      'Ntinda <east>',
      'O\'Brien "Bob" <client>',
      '0.5 kg<>',
      'TIN: 1000-<tin>',
      'Goods once sold <are> not returned',
    ]) {
      expect(text).toContain(literal);
    }
  });

  it.each([
    ['simple_pos', 'RECEIPT', ['Item', 'Qty', 'Total']],
    ['detailed_business', 'RECEIPT', ['Item', 'Qty', 'Unit Price', 'Total']],
    ['invoice', 'INVOICE', ['Item', 'Qty', 'Unit Price', 'Total']],
  ] as const)('%s: titled %s with the columns %o', (layout, word, columns) => {
    const document = parse(receiptDocument(receipt(), { layout, form: 'preview' }));
    expect(document.title).toBe(`${word} RCPT-00012345`);
    expect(rowTexts(document, 'th')).toEqual(columns);
    expect(document.querySelector('.doc-word')?.textContent).toBe(word);
    expect(rowTexts(document, 'tbody tr')[1]).toBe(
      [
        'Paint brush',
        '2 Piece',
        ...(layout === 'simple_pos' ? [] : [formatMoney(3500)]),
        formatMoney(7000),
      ].join(' '),
    );
  });

  it.each([
    ['paid in full', 11_000, null],
    ['credit', 0, `Balance ${formatMoney(11_000)}`],
  ] as const)('totals of a sale %s', (_case, amountPaid, balanceRow) => {
    const document = parse(receiptDocument(receipt({ amountPaid }), { form: 'print' }));
    const rows = rowTexts(document, '.totals .row');
    expect(rows).toEqual([
      'Total Items 2.5',
      `Subtotal ${formatMoney(11_000)}`,
      `Discount ${formatMoney(0)}`,
      `Total ${formatMoney(11_000)}`,
      `Amount Paid ${formatMoney(amountPaid)}`,
      ...(balanceRow ? [balanceRow] : []),
    ]);
  });

  it('shows the logo, else two letters of the name', () => {
    const logo = 'data:image/png;base64,iVBORw0KGgo="onload="alert(3)';
    const withLogo = parse(
      receiptDocument(receipt({ business: { name: 'Kato', receiptLogoUrl: logo } }), {
        form: 'print',
      }),
    );
    expect(withLogo.querySelectorAll('img')).toHaveLength(1);
    expect(withLogo.querySelector('img')?.getAttribute('src')).toBe(logo);
    expect(withLogo.querySelector('img')?.getAttribute('onload')).toBeNull();

    const initials = parse(
      receiptDocument(receipt({ business: { name: 'k' } }), { form: 'print' }),
    );
    expect(initials.querySelector('.logo--initials')?.textContent).toBe('K');
  });

  it('fills the details of a bare receipt with their stand-ins', () => {
    const document = parse(
      receiptDocument(
        {
          transactionTime: '2026-03-01T10:00:00.000Z',
          items: [],
          totalAmount: 0,
        },
        { form: 'preview' },
      ),
    );
    const details = rowTexts(document, '.details > div');
    expect(details[0]).toBe('Branch: Main Branch');
    expect(details.slice(2)).toEqual(['Cashier: -', 'Customer: Walk-in customer', 'Payment: Cash']);
    expect(document.querySelector('.name')?.textContent).toBe('Korvani Trade');
    expect(document.querySelector('.foot')?.textContent).toBe('Thank you for shopping with us.');
  });
});
