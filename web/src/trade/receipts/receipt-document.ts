// The receipt as a whole HTML document, for the on-screen preview and for printing. Every
// value from the sale or the store's settings is escaped before it goes in, so a name such as
// "<b>Nails</b>" prints as those characters and never as markup.

import {
  accentColourOf,
  brandOf,
  contactLine,
  detailsOf,
  documentWord,
  initialsOf,
  money,
  quantityText,
  receiptLayoutOf,
  receiptNumberOf,
  totalsOf,
  type ReceiptBrand,
  type ReceiptData,
  type ReceiptLayout,
} from './receipt-data';

const ESCAPES: Readonly<Record<string, string>> = {
  '&': '&amp;',
  '<': '&lt;',
  '>': '&gt;',
  '"': '&quot;',
  "'": '&#39;',
};

export function escapeHtml(text: string): string {
  return text.replace(/[&<>"']/g, (character) => ESCAPES[character] ?? character);
}

/** "preview" sits on a grey page inside a bordered sheet; "print" is white and borderless. */
export type ReceiptForm = 'preview' | 'print';

export interface ReceiptDocumentOptions {
  /** The layout chosen in the dialog; else the receipt's or the store's. */
  layout?: string | null;
  form: ReceiptForm;
}

interface LayoutSizes {
  width: number;
  padding: number;
  logo: number;
  name: number;
  table: number;
}

const TILL_ROLL: LayoutSizes = { width: 302, padding: 14, logo: 42, name: 16, table: 11 };
const A4: LayoutSizes = { width: 794, padding: 28, logo: 58, name: 22, table: 12 };

function sizesOf(layout: ReceiptLayout): LayoutSizes {
  return layout === 'simple_pos' ? TILL_ROLL : A4;
}

function styles(layout: ReceiptLayout, form: ReceiptForm, accent: string): string {
  const size = sizesOf(layout);
  const tillRoll = layout === 'simple_pos';
  const page =
    form === 'preview'
      ? `body { background: #eef0f3; padding: 16px; }
         .sheet { border: 1px solid #d0d4db; }`
      : `body { background: #fff; padding: 0; }
         .sheet { border: 0; }
         @page { margin: ${tillRoll ? '4mm' : '12mm'}; }`;
  return `
    * { box-sizing: border-box; }
    html, body { margin: 0; }
    body { font-family: Arial, sans-serif; font-size: 12px; color: #111827; }
    .sheet { width: ${size.width}px; max-width: 100%; margin: 0 auto; padding: ${size.padding}px; background: #fff; }
    .head { display: flex; gap: 12px; align-items: flex-start; justify-content: space-between;
      padding-bottom: 10px; margin-bottom: 10px;
      border-bottom: 2px ${tillRoll ? 'dashed' : 'solid'} ${accent}; }
    .brand { display: flex; gap: 10px; align-items: flex-start; min-width: 0; }
    .logo { flex: none; width: ${size.logo}px; height: ${size.logo}px; display: flex;
      align-items: center; justify-content: center; border-radius: 6px; overflow: hidden; }
    .logo img { width: 100%; height: 100%; object-fit: contain; }
    .logo--initials { background: ${accent}; color: #fff; font-weight: 700;
      font-size: ${Math.round(size.logo * 0.4)}px; }
    .name { font-size: ${size.name}px; font-weight: 800; line-height: 1.2; overflow-wrap: break-word; }
    .line { color: #4b5563; margin-top: 2px; overflow-wrap: break-word; }
    .doc { text-align: right; flex: none; }
    .doc-word { font-weight: 800; letter-spacing: 0.08em; color: ${accent}; }
    .doc-number { margin-top: 2px; color: #374151; }
    ${
      tillRoll
        ? `.head { flex-direction: column; align-items: center; text-align: center; }
           .brand { flex-direction: column; align-items: center; }
           .doc { text-align: center; }`
        : ''
    }
    .details { display: grid; gap: 3px; margin-bottom: 10px; }
    .label { color: #6b7280; }
    .badge { display: inline-block; margin-left: 6px; padding: 1px 8px; border-radius: 999px;
      background: ${accent}; color: #fff; font-size: 10px; font-weight: 700; }
    table { width: 100%; border-collapse: collapse; font-size: ${size.table}px; }
    th { text-align: left; color: #374151; border-bottom: 1px solid #d1d5db; padding: 4px 2px; }
    td { border-bottom: 1px solid #eef0f3; padding: 4px 2px; vertical-align: top; overflow-wrap: break-word; }
    .qty { text-align: center; white-space: nowrap; }
    .money { text-align: right; white-space: nowrap; }
    .totals { margin: 10px 0 0 auto; width: ${tillRoll ? '100%' : '280px'}; max-width: 100%; }
    .row { display: flex; justify-content: space-between; gap: 8px; padding: 3px 0; }
    .row--total { font-weight: 800; color: ${accent}; border-top: 2px solid ${accent};
      margin-top: 4px; padding-top: 6px; font-size: 13px; }
    .foot { text-align: center; margin-top: 14px; color: #374151; overflow-wrap: break-word; }
    ${page}
  `;
}

function logoBox(brand: ReceiptBrand): string {
  if (brand.logoUrl !== null) {
    return `<div class="logo"><img src="${escapeHtml(brand.logoUrl)}" alt="Logo"></div>`;
  }
  return `<div class="logo logo--initials">${escapeHtml(initialsOf(brand.name))}</div>`;
}

function optionalLine(text: string): string {
  return text === '' ? '' : `<div class="line">${escapeHtml(text)}</div>`;
}

function header(data: ReceiptData, layout: ReceiptLayout, brand: ReceiptBrand): string {
  const tax = brand.taxNumber === '' ? '' : `TIN: ${brand.taxNumber}`;
  return `<header class="head">
    <div class="brand">${logoBox(brand)}
      <div class="brand-text"><div class="name">${escapeHtml(brand.name)}</div>${optionalLine(
        brand.slogan,
      )}${optionalLine(brand.address)}${optionalLine(contactLine(brand))}${optionalLine(tax)}</div>
    </div>
    <div class="doc"><div class="doc-word">${documentWord(layout)}</div>
      <div class="doc-number">${escapeHtml(receiptNumberOf(data))}</div></div>
  </header>`;
}

function detailRow(label: string, value: string, extra = ''): string {
  return `<div><span class="label">${label}</span> ${escapeHtml(value)}${extra}</div>`;
}

function details(data: ReceiptData): string {
  const values = detailsOf(data);
  const badge =
    values.status === '' ? '' : `<span class="badge">${escapeHtml(values.status)}</span>`;
  return `<section class="details">
    ${detailRow('Branch:', values.branch)}
    ${detailRow('Date:', values.date)}
    ${detailRow('Cashier:', values.cashier)}
    ${detailRow('Customer:', values.customer)}
    ${detailRow('Payment:', values.payment, badge)}
  </section>`;
}

function itemTable(data: ReceiptData, layout: ReceiptLayout): string {
  const unitPrice = layout !== 'simple_pos';
  const rows = data.items
    .map(
      (item) =>
        `<tr><td>${escapeHtml(item.name)}</td><td class="qty">${escapeHtml(
          quantityText(item),
        )}</td>${
          unitPrice ? `<td class="money">${escapeHtml(money(item.price))}</td>` : ''
        }<td class="money">${escapeHtml(money(item.total))}</td></tr>`,
    )
    .join('');
  return `<table><thead><tr><th>Item</th><th class="qty">Qty</th>${
    unitPrice ? '<th class="money">Unit Price</th>' : ''
  }<th class="money">Total</th></tr></thead><tbody>${rows}</tbody></table>`;
}

function totalRow(label: string, value: string, modifier = ''): string {
  return `<div class="row${modifier}"><span>${label}</span><span>${escapeHtml(value)}</span></div>`;
}

function totals(data: ReceiptData): string {
  const values = totalsOf(data);
  return `<section class="totals">
    ${totalRow('Total Items', values.totalItems)}
    ${totalRow('Subtotal', money(values.subtotal))}
    ${totalRow('Discount', money(values.discount))}
    ${totalRow('Total', money(values.total), ' row--total')}
    ${totalRow('Amount Paid', money(values.amountPaid))}
    ${values.showsBalance ? totalRow('Balance', money(values.balance)) : ''}
  </section>`;
}

export function receiptTitle(data: ReceiptData, layout: ReceiptLayout): string {
  return `${documentWord(layout)} ${receiptNumberOf(data)}`;
}

export function receiptDocument(data: ReceiptData, options: ReceiptDocumentOptions): string {
  const layout = receiptLayoutOf(data, options.layout);
  const brand = brandOf(data);
  const accent = accentColourOf(data.business);
  return `<!doctype html>
<html lang="en"><head><meta charset="utf-8">
<title>${escapeHtml(receiptTitle(data, layout))}</title>
<style>${styles(layout, options.form, accent)}</style></head>
<body><main class="sheet sheet--${layout}">
${header(data, layout, brand)}
${details(data)}
${itemTable(data, layout)}
${totals(data)}
<footer class="foot">${escapeHtml(brand.footer)}</footer>
</main></body></html>`;
}
