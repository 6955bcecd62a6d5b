// The receipt as a PDF page in points, drawn line by line in the standard Helvetica font: a
// till-roll page for the simple layout, A4 for the others. It carries no subtotal or discount.

import { jsPDF } from 'jspdf';
import {
  brandOf,
  contactLine,
  detailsOf,
  money,
  quantityText,
  receiptLayoutOf,
  receiptNumberOf,
  totalsOf,
  type ReceiptData,
  type ReceiptItem,
  type ReceiptLayout,
} from './receipt-data';

const TILL_ROLL_PAGE: [number, number] = [226, 640];
const MARGIN = 32;

interface PdfGeometry {
  format: string | [number, number];
  nameSize: number;
  /** Where item amounts end. */
  amountRight: number;
}

function geometryOf(layout: ReceiptLayout): PdfGeometry {
  return layout === 'simple_pos'
    ? { format: TILL_ROLL_PAGE, nameSize: 12, amountRight: 155 }
    : { format: 'a4', nameSize: 18, amountRight: 500 };
}

/** Writes lines top-down and starts a new page of the same size when one is full. */
class PageWriter {
  y = MARGIN;

  constructor(
    readonly doc: jsPDF,
    private readonly format: string | [number, number],
  ) {}

  private roomFor(step: number): void {
    if (this.y + step <= this.doc.internal.pageSize.getHeight() - MARGIN / 2) return;
    this.doc.addPage(this.format, 'portrait');
    this.y = MARGIN;
  }

  line(text: string, step: number, right?: { text: string; x: number }): void {
    this.roomFor(0);
    this.doc.text(text, MARGIN, this.y);
    if (right) this.doc.text(right.text, right.x, this.y, { align: 'right' });
    this.y += step;
  }

  skip(step: number): void {
    this.y += step;
  }
}

const AMOUNT_GAP = 6;
const WRAPPED_LINE_STEP = 11;

/**
 * The item on the left and its amount ending at `amountRight`; a description that would run
 * into the amount (long names on the narrow till roll) wraps onto further lines below.
 */
function itemLine(page: PageWriter, item: ReceiptItem, amountRight: number): void {
  const amountText = money(item.total);
  const room = amountRight - page.doc.getTextWidth(amountText) - AMOUNT_GAP - MARGIN;
  const [first = '', ...rest] = page.doc.splitTextToSize(
    `${item.name}  x${quantityText(item)}`,
    Math.max(room, 40),
  ) as string[];
  page.line(first, rest.length === 0 ? 14 : WRAPPED_LINE_STEP, {
    text: amountText,
    x: amountRight,
  });
  rest.forEach((text, index) =>
    page.line(text, index === rest.length - 1 ? 14 : WRAPPED_LINE_STEP),
  );
}

export function receiptPdfFileName(data: ReceiptData): string {
  return `${receiptNumberOf(data)}.pdf`;
}

export function buildReceiptPdf(data: ReceiptData, chosenLayout?: string | null): jsPDF {
  const layout = receiptLayoutOf(data, chosenLayout);
  const geometry = geometryOf(layout);
  const doc = new jsPDF({ unit: 'pt', format: geometry.format, orientation: 'portrait' });
  const page = new PageWriter(doc, geometry.format);
  const brand = brandOf(data);
  const details = detailsOf(data);
  const totals = totalsOf(data);

  doc.setFont('helvetica', 'bold');
  doc.setFontSize(geometry.nameSize);
  page.line(brand.name, 18);

  doc.setFont('helvetica', 'normal');
  doc.setFontSize(9);
  const tax = brand.taxNumber === '' ? '' : `TIN: ${brand.taxNumber}`;
  for (const text of [brand.address, contactLine(brand), tax]) {
    if (text !== '') page.line(text, 12);
  }

  page.skip(8);
  page.line(`Receipt: ${receiptNumberOf(data)}`, 12);
  page.line(`Branch: ${details.branch}`, 12);
  page.line(`Date: ${details.date}`, 12);
  page.line(`Customer: ${details.customer}`, 18);

  for (const item of data.items) itemLine(page, item, geometry.amountRight);

  page.skip(8);
  doc.setFont('helvetica', 'bold');
  page.line(`Total Items: ${totals.totalItems}`, 14);
  page.line(`Total: ${money(totals.total)}`, 14);
  page.line(`Amount Paid: ${money(totals.amountPaid)}`, 14);
  if (totals.showsBalance) page.line(`Balance: ${money(totals.balance)}`, 14);

  page.skip(20 - 14);
  doc.setFont('helvetica', 'normal');
  page.line(brand.footer, 0);
  return doc;
}
