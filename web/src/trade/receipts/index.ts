// Receipts: the receipt of a sale, its HTML document and its PDF.

export {
  DEFAULT_LAYOUT,
  RECEIPT_LAYOUTS,
  accentColourOf,
  brandOf,
  initialsOf,
  isReceiptLayout,
  layoutInfo,
  receiptLayoutOf,
  receiptNumberOf,
  receiptPrefixOf,
  totalsOf,
  type ReceiptBusiness,
  type ReceiptData,
  type ReceiptItem,
  type ReceiptLayout,
  type ReceiptLayoutInfo,
} from './receipt-data';
export { escapeHtml, receiptDocument, receiptTitle, type ReceiptForm } from './receipt-document';
export {
  receiptFromSale,
  saleReceiptNumber,
  type CompletedSale,
  type SalePaymentStatus,
  type SavedSaleLine,
} from './receipt-from-sale';
export { buildReceiptPdf, receiptPdfFileName } from './receipt-pdf';
