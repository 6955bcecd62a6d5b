// The receipt of a sale the till has just saved: only the lines that were saved, what the
// customer paid of them, and the store's branding as the till last read it.

import {
  FALLBACK_BUSINESS_NAME,
  receiptDigits,
  receiptPrefixOf,
  roundMoney,
  type ReceiptBusiness,
  type ReceiptData,
} from './receipt-data';

export interface SavedSaleLine {
  name: string;
  /** In `soldUnit`. */
  soldQuantity: number;
  soldUnit: string;
  /** Price of one `soldUnit`. */
  unitPrice: number;
}

export type SalePaymentStatus = 'paid' | 'partial' | 'credit';

export interface CompletedSale {
  /** The signed-in user's store name. */
  businessName?: string | null;
  branchName?: string | null;
  clientName?: string | null;
  /** When the sale was made, in milliseconds; the receipt number comes from it. */
  soldAtMs: number;
  lines: readonly SavedSaleLine[];
  /** What the customer paid of the saved lines. */
  amountPaid: number;
  paymentStatus: SalePaymentStatus;
  cashierName?: string | null;
  business?: ReceiptBusiness | null;
}

/** Prefix, "-" and the last eight digits of the sale time: "RCPT-00012345" keeps its zeros. */
export function saleReceiptNumber(
  business: ReceiptBusiness | null | undefined,
  soldAtMs: number,
): string {
  return `${receiptPrefixOf(business)}-${receiptDigits(soldAtMs)}`;
}

export function receiptFromSale(sale: CompletedSale): ReceiptData {
  const items = sale.lines.map((line) => ({
    name: line.name,
    quantity: line.soldQuantity,
    unit: line.soldUnit,
    price: line.unitPrice,
    total: roundMoney(line.soldQuantity * line.unitPrice),
  }));
  const total = roundMoney(items.reduce((sum, item) => sum + item.total, 0));
  const paid = roundMoney(sale.amountPaid);
  return {
    businessName: sale.businessName?.trim() || FALLBACK_BUSINESS_NAME,
    branchName: sale.branchName?.trim() || 'Main Branch',
    clientName: sale.clientName?.trim() || null,
    transactionTime: new Date(sale.soldAtMs).toISOString(),
    receiptNumber: saleReceiptNumber(sale.business, sale.soldAtMs),
    items,
    totalAmount: total,
    amountPaid: paid,
    balance: roundMoney(total - paid),
    paymentMethod: paid === 0 ? 'Credit' : 'Cash',
    paymentStatus: sale.paymentStatus.toUpperCase(),
    cashierName: sale.cashierName?.trim() || null,
    business: sale.business ?? null,
    template: sale.business?.receiptTemplate ?? null,
  };
}
