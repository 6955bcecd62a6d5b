// The cart of the sale screen as plain data and the rules that change it: what may be added,
// how scanned lines merge, what the customer owes, and the texts each step shows.

import {
  formatStockBalance,
  getSellableUnitNames,
  getSmallestUnitName,
  getUnitSellingPrice,
  hasMultipleUnits,
  lookUpBarcode,
  roundQuantity,
  toBaseQuantity,
  validateQuantity,
  type BarcodeIndex,
  type UnitItem,
  toCents,
} from '../../../data/facade';

export type CartMode = 'item' | 'product' | 'service';

export interface CartLine {
  key: string;
  mode: CartMode;
  /** Stock item or product id; "" for a service. */
  refId: string;
  name: string;
  /** The item's smallest unit; "service" for a service. */
  unit: string;
  /** Price of one sold unit. */
  unitPrice: number;
  /** What leaves the shelf, in stored units. */
  quantity: number;
  /** In `soldUnit`. */
  soldQuantity: number;
  soldUnit: string;
  /** The item's stock when the line was added. */
  available: number;
  scannedByBarcode?: boolean;
}

/** A stock item or product as the cart needs it: its units, stock and the price of one. */
export interface Sellable extends UnitItem {
  id: string;
  name: string;
  quantity: number;
  /** `price` of a stock item, `sellingPrice` of a product. */
  basePrice: number;
}

export type AddResult = { ok: true; line: CartLine } | { ok: false; message: string };

const SERVICE_UNIT = 'service';

/** Σ unit price × sold quantity, unrounded. */
export function cartTotal(lines: readonly CartLine[]): number {
  return lines.reduce((sum, line) => sum + line.unitPrice * line.soldQuantity, 0);
}

export function lineAmount(line: CartLine): number {
  return line.unitPrice * line.soldQuantity;
}

/** Stock of `item` not yet taken by cart lines of the same mode, never below 0. */
export function remainingStock(item: Sellable, mode: CartMode, lines: readonly CartLine[]): number {
  const held = lines
    .filter((line) => line.mode === mode && line.refId === item.id)
    .reduce((sum, line) => sum + line.quantity, 0);
  return Math.max(0, roundQuantity(item.quantity - held));
}

/** The item's balance text at another stock level. */
export function balanceAt(item: Sellable, quantity: number): string {
  return formatStockBalance({ ...item, quantity });
}

/** The unit a new line of `item` starts in: the largest sellable one. */
export function defaultUnit(item: Sellable): string {
  return getSellableUnitNames(item)[0] ?? getSmallestUnitName(item);
}

function parseTyped(text: string): number {
  return text.trim() === '' ? Number.NaN : Number(text);
}

/** Adds `quantityText` of `item` in `unitName` (item or product mode), or says why not. */
export function addItemLine(
  item: Sellable | null,
  mode: 'item' | 'product',
  unitName: string | null,
  quantityText: string,
  lines: readonly CartLine[],
  nowMs: number,
): AddResult {
  if (!item) {
    const message =
      mode === 'product' ? 'Select a product.' : 'Select an inventory item or service.';
    return { ok: false, message };
  }
  const unit = unitName || getSmallestUnitName(item);
  const typed = parseTyped(quantityText);
  const problem = validateQuantity(typed, unit, false, { multipleUnits: hasMultipleUnits(item) });
  if (problem !== null) return { ok: false, message: problem };
  const soldQuantity = roundQuantity(typed);
  const stored = toBaseQuantity(item, soldQuantity, unit);
  const remaining = remainingStock(item, mode, lines);
  if (stored > remaining) {
    const what = mode === 'product' ? 'product' : 'item';
    return {
      ok: false,
      message: `Only ${balanceAt(item, remaining)} remaining for this ${what}.`,
    };
  }
  return {
    ok: true,
    line: {
      key: `${mode}-${item.id}-${nowMs}`,
      mode,
      refId: item.id,
      name: item.name,
      unit: getSmallestUnitName(item),
      unitPrice: getUnitSellingPrice(item, item.basePrice, unit),
      quantity: stored,
      soldQuantity,
      soldUnit: unit,
      available: item.quantity,
    },
  };
}

export const SERVICE_NAME_MESSAGE = 'Enter a service name.';
export const SERVICE_FEE_MESSAGE = 'Enter a valid service fee greater than zero.';

/** A service line from the typed name and fee, each falling back to the chosen service's. */
export function addServiceLine(
  typedName: string,
  typedFee: string,
  chosen: { name: string; price: number } | null,
  nowMs: number,
): AddResult {
  const name = (typedName.trim() || chosen?.name || '').trim();
  if (name === '') return { ok: false, message: SERVICE_NAME_MESSAGE };
  const fee = typedFee.trim() !== '' ? Number(typedFee) : (chosen?.price ?? Number.NaN);
  if (!Number.isFinite(fee) || fee <= 0) return { ok: false, message: SERVICE_FEE_MESSAGE };
  return {
    ok: true,
    line: {
      key: `service-${nowMs}`,
      mode: 'service',
      refId: '',
      name,
      unit: SERVICE_UNIT,
      unitPrice: fee,
      quantity: 1,
      soldQuantity: 1,
      soldUnit: SERVICE_UNIT,
      available: 1,
    },
  };
}

export type ScanResult =
  | { kind: 'not-found'; code: string }
  | { kind: 'refused'; message: string }
  | { kind: 'added'; lines: CartLine[]; message: string; unit: string };

/** The codes of the in-stock products and stock items the counter scans against. */
export type SaleBarcodes = BarcodeIndex<Sellable, Sellable>;

/**
 * One scan of `code` against the indexed in-stock products and stock items: a line of the same
 * item and unit grows by one, otherwise a scanned line is appended.
 */
export function scanIntoCart(
  code: string,
  barcodes: SaleBarcodes,
  lines: readonly CartLine[],
  nowMs: number,
): ScanResult {
  const match = lookUpBarcode(barcodes, code);
  if (match === null) return { kind: 'not-found', code };
  const item = match.item;
  const mode: CartMode = match.kind === 'product' ? 'product' : 'item';
  const unit = match.unit?.unitName ?? defaultUnit(item);
  const stored = toBaseQuantity(item, 1, unit);
  const remaining = remainingStock(item, mode, lines);
  if (stored > remaining) {
    return { kind: 'refused', message: `Only ${balanceAt(item, remaining)} remaining.` };
  }
  const message = `Added ${item.name} (${unit}).`;
  const index = lines.findIndex(
    (line) => line.mode === mode && line.refId === item.id && line.soldUnit === unit,
  );
  if (index >= 0) {
    const merged = lines.map((line, at) =>
      at === index
        ? {
            ...line,
            quantity: roundQuantity(line.quantity + stored),
            soldQuantity: roundQuantity(line.soldQuantity + 1),
          }
        : line,
    );
    return { kind: 'added', lines: merged, message, unit };
  }
  const line: CartLine = {
    key: `${mode}-${item.id}-${unit}-${nowMs}`,
    mode,
    refId: item.id,
    name: item.name,
    unit: getSmallestUnitName(item),
    unitPrice: getUnitSellingPrice(item, item.basePrice, unit),
    quantity: stored,
    soldQuantity: 1,
    soldUnit: unit,
    available: item.quantity,
    scannedByBarcode: true,
  };
  return { kind: 'added', lines: [...lines, line], message, unit };
}

export function scanNotFoundDescription(code: string): string {
  return `Barcode scan failed because ${code} was not found.`;
}

export const SCAN_NOT_FOUND_QUESTION =
  'Barcode not found. Would you like to create a product with this barcode?';

/** Where the inventory form opens, ready to take a new item with the scanned code. */
export function createWithBarcodePath(code: string): string {
  return `/inventory?barcode=${encodeURIComponent(code)}`;
}

export type PaymentStatus = 'paid' | 'partial' | 'credit';

export interface PaymentState {
  status: PaymentStatus;
  clientName: string;
  phone: string;
  debtorId: string;
  amountPaid: string;
  dueDate: string;
  notes: string;
}

export const EMPTY_PAYMENT: PaymentState = {
  status: 'paid',
  clientName: '',
  phone: '',
  debtorId: '',
  amountPaid: '',
  dueDate: '',
  notes: '',
};

export const EMPTY_CART_MESSAGE = 'Add at least one item to the cart before completing the sale.';
export const DEBTOR_DETAILS_MESSAGE =
  'Customer/debtor name and phone are required for partial or credit sales.';
export const AMOUNT_PAID_MESSAGE = 'Enter a valid amount paid below the sale total.';

/** What the customer pays now for the whole cart, or the message that stops the sale. */
export function checkPayment(
  payment: PaymentState,
  lines: readonly CartLine[],
): { ok: true; amountPaid: number } | { ok: false; message: string } {
  if (lines.length === 0) return { ok: false, message: EMPTY_CART_MESSAGE };
  const total = cartTotal(lines);
  if (payment.status !== 'paid') {
    if (payment.clientName.trim() === '' || payment.phone.trim() === '') {
      return { ok: false, message: DEBTOR_DETAILS_MESSAGE };
    }
  }
  const amountPaid =
    payment.status === 'paid'
      ? total
      : payment.status === 'credit'
        ? 0
        : parseTyped(payment.amountPaid);
  // Compared in cents, as the debt is recorded: a total summed from prices like 0.1 and 0.2
  // carries float noise that would let paying all of it pass for a part-payment.
  const invalid =
    !Number.isFinite(amountPaid) ||
    amountPaid < 0 ||
    toCents(amountPaid) > toCents(total) ||
    (payment.status === 'partial' && toCents(amountPaid) >= toCents(total));
  return invalid ? { ok: false, message: AMOUNT_PAID_MESSAGE } : { ok: true, amountPaid };
}

/** The balance shown under the payment fields. */
export function balanceDue(payment: PaymentState, total: number): number {
  if (payment.status === 'paid') return 0;
  const paid = payment.status === 'credit' ? 0 : Number(payment.amountPaid) || 0;
  return Math.max(0, total - paid);
}

export function saleKeyFor(uid: string, nowMs: number): string {
  return `sale_${uid}_${nowMs}`;
}

/** The activity note of a saved line; `item` is the line's stock item or product, if known. */
export function saleLineDescription(line: CartLine, item: Sellable | null): string {
  const parts: string[] = [];
  if (line.mode === 'service') {
    parts.push(`Recorded service sale: ${line.name}.`);
  } else {
    parts.push(`Sold ${String(line.soldQuantity)} ${line.soldUnit} of ${line.name}.`);
    const left = Math.max(0, roundQuantity(line.available - line.quantity));
    const stock = item ? balanceAt(item, left) : `${String(left)} ${line.unit}`;
    parts.push(`Remaining stock: ${stock}.`);
  }
  if (line.scannedByBarcode) parts.push('Sold by barcode scan.');
  return parts.join('\n');
}

export interface LineFailure {
  key: string;
  name: string;
  message: string;
}

function plural(count: number): string {
  return count === 1 ? 'item' : 'items';
}

/** Each failed line as its name and message. */
export function failureText(failures: readonly LineFailure[]): string {
  return failures.map((failure) => `${failure.name}: ${failure.message}`).join('; ');
}

/** The notice after a sale: success, partial or failed. */
export function outcomeMessage(saved: number, failures: readonly LineFailure[]): string {
  if (failures.length === 0) return `Sale completed: ${saved} ${plural(saved)}.`;
  const text = failureText(failures);
  return saved > 0 ? `Saved ${saved} item(s); failed: ${text}` : `Sale failed: ${text}`;
}

export function completeButtonLabel(count: number, saving: boolean, frozen = false): string {
  if (saving) return 'Saving sale...';
  return frozen ? 'Try again (same sale)' : `Complete sale (${count} ${plural(count)})`;
}

/**
 * A typed name drops a debtor chosen from the list: the receipt, the debt and the debtor always
 * name the same customer.
 */
export function withClientName(payment: PaymentState, clientName: string): PaymentState {
  if (clientName === payment.clientName) return payment;
  return { ...payment, clientName, debtorId: '' };
}
