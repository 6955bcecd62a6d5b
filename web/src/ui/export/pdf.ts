// PDF exports: jsPDF in millimetres with Helvetica, and jspdf-autotable for the striped tables
// with a coloured header that every report uses.
import { jsPDF } from 'jspdf';
import { autoTable, type UserOptions } from 'jspdf-autotable';

export type { jsPDF } from 'jspdf';

/** The header colour of exported tables (the brand's navy). */
export const PDF_TABLE_HEAD_RGB: [number, number, number] = [30, 50, 105];

export interface PdfOptions {
  orientation?: 'portrait' | 'landscape';
  /** A paper name such as "a4", or [width, height] in millimetres. */
  format?: string | [number, number];
}

export function createPdf(options: PdfOptions = {}): jsPDF {
  const doc = new jsPDF({
    unit: 'mm',
    orientation: options.orientation ?? 'portrait',
    format: options.format ?? 'a4',
  });
  doc.setFont('helvetica', 'normal');
  return doc;
}

export interface PdfTableOptions {
  startY: number;
  head: readonly string[];
  body: readonly (readonly (string | number)[])[];
  columnStyles?: UserOptions['columnStyles'];
  foot?: readonly (readonly (string | number)[])[];
}

/** Draws a striped table with a coloured header at `startY`; answers the y below it. */
export function pdfTable(doc: jsPDF, options: PdfTableOptions): number {
  let finalY = options.startY;
  autoTable(doc, {
    startY: options.startY,
    head: [[...options.head]],
    body: options.body.map((row) => [...row]),
    ...(options.foot ? { foot: options.foot.map((row) => [...row]) } : {}),
    theme: 'striped',
    styles: { font: 'helvetica', fontSize: 9 },
    headStyles: { fillColor: PDF_TABLE_HEAD_RGB, textColor: 255, fontStyle: 'bold' },
    footStyles: { fillColor: [235, 238, 245], textColor: 20, fontStyle: 'bold' },
    ...(options.columnStyles ? { columnStyles: options.columnStyles } : {}),
    didDrawPage: (data) => {
      finalY = data.cursor?.y ?? finalY;
    },
  });
  return finalY;
}

/** Offers the document as a download named `fileName`. */
export function savePdf(doc: jsPDF, fileName: string): void {
  doc.save(fileName);
}
