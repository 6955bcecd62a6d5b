// The supplier ledger's records as screens receive them, read from the snake_case rows of either
// store, the inputs of its writes, and the messages its operations fail with.

export type Row = Record<string, unknown>;

export const INVALID_PURCHASE_AMOUNTS = 'Invalid purchase amounts.';
export const ITEM_OUTSIDE_BUSINESS = 'Purchase item is outside this business.';
export const PAYMENT_EXCEEDS_BALANCE = 'Payment exceeds supplier balance.';
export const SUPPLIER_NOT_FOUND = 'Supplier not found.';
export const SUPPLIER_NAME_REQUIRED = 'Supplier name is required.';

export type SupplierStatus = 'active' | 'owing' | 'paid';
export type PurchaseStatus = 'paid' | 'partial' | 'owing';
export type PaymentMethod = 'cash' | 'mobile_money' | 'bank' | 'card';

export const PAYMENT_METHODS: readonly PaymentMethod[] = ['cash', 'mobile_money', 'bank', 'card'];

export interface Supplier {
  id: string;
  businessId: string;
  branchId: string | null;
  name: string;
  phone: string;
  email: string | null;
  address: string | null;
  contactPerson: string | null;
  currentBalance: number;
  status: string;
  notes: string | null;
  createdAt: string;
  updatedAt: string;
  idempotencyKey: string;
}

export interface PurchaseRecord {
  id: string;
  businessId: string;
  branchId: string | null;
  supplierId: string;
  invoiceNumber: string | null;
  purchaseTotal: number;
  amountPaid: number;
  balanceAmount: number;
  purchaseDate: string;
  dueDate: string | null;
  status: string;
  notes: string | null;
  createdAt: string;
  idempotencyKey: string;
}

export interface SupplierPayment {
  id: string;
  businessId: string;
  branchId: string | null;
  supplierId: string;
  purchaseId: string | null;
  amount: number;
  paymentMethod: string;
  paymentDate: string;
  notes: string | null;
  paidBy: string;
  createdAt: string;
  idempotencyKey: string;
}

export interface SupplierLedger {
  purchases: PurchaseRecord[];
  payments: SupplierPayment[];
}

export interface NewSupplier {
  businessId: string;
  branchId?: string | null;
  name: string;
  phone?: string | null;
  email?: string | null;
  address?: string | null;
  contactPerson?: string | null;
  notes?: string | null;
  idempotencyKey?: string | null;
}

/** One line of a purchase: a quantity of a stock item in one of its units, at a price per unit. */
export interface PurchaseLineInput {
  inventoryItemId: string;
  quantity: number;
  /** The unit the quantity and price are typed in; the item's default purchase unit when empty. */
  unit?: string | null;
  buyingPrice: number;
}

export interface NewPurchase {
  businessId: string;
  branchId?: string | null;
  supplierId: string;
  invoiceNumber?: string | null;
  purchaseTotal: number;
  amountPaid: number;
  purchaseDate?: string | null;
  dueDate?: string | null;
  notes?: string | null;
  items: readonly PurchaseLineInput[];
  idempotencyKey?: string | null;
}

export interface NewSupplierPayment {
  businessId: string;
  branchId?: string | null;
  supplierId: string;
  purchaseId?: string | null;
  amount: number;
  paymentMethod: PaymentMethod;
  paymentDate?: string | null;
  notes?: string | null;
  idempotencyKey?: string | null;
}

function text(value: unknown, fallback: string): string;
function text(value: unknown, fallback: null): string | null;
function text(value: unknown, fallback: string | null): string | null {
  if (typeof value === 'string') return value;
  if (typeof value === 'number' && Number.isFinite(value)) return String(value);
  return fallback;
}

function amount(value: unknown): number {
  const n = typeof value === 'number' ? value : Number(value);
  return Number.isFinite(n) ? n : 0;
}

// Cloud timestamps may come back in another ISO form than the local store's; both read as ISO.
function time(value: unknown): string {
  const raw = text(value, '');
  const ms = Date.parse(raw);
  return Number.isNaN(ms) ? raw : new Date(ms).toISOString();
}

export function toSupplier(row: Row): Supplier {
  return {
    id: text(row.id, ''),
    businessId: text(row.business_id, ''),
    branchId: text(row.branch_id, null),
    name: text(row.name, ''),
    phone: text(row.phone, ''),
    email: text(row.email, null),
    address: text(row.address, null),
    contactPerson: text(row.contact_person, null),
    currentBalance: amount(row.current_balance),
    status: text(row.status, 'active'),
    notes: text(row.notes, null),
    createdAt: time(row.created_at),
    updatedAt: time(row.updated_at),
    idempotencyKey: text(row.idempotency_key, ''),
  };
}

export function toPurchaseRecord(row: Row): PurchaseRecord {
  return {
    id: text(row.id, ''),
    businessId: text(row.business_id, ''),
    branchId: text(row.branch_id, null),
    supplierId: text(row.supplier_id, ''),
    invoiceNumber: text(row.invoice_number, null),
    purchaseTotal: amount(row.purchase_total),
    amountPaid: amount(row.amount_paid),
    balanceAmount: amount(row.balance_amount),
    purchaseDate: time(row.purchase_date),
    dueDate: text(row.due_date, null),
    status: text(row.status, 'owing'),
    notes: text(row.notes, null),
    createdAt: time(row.created_at),
    idempotencyKey: text(row.idempotency_key, ''),
  };
}

export function toSupplierPayment(row: Row): SupplierPayment {
  return {
    id: text(row.id, ''),
    businessId: text(row.business_id, ''),
    branchId: text(row.branch_id, null),
    supplierId: text(row.supplier_id, ''),
    purchaseId: text(row.purchase_id, null),
    amount: amount(row.amount),
    paymentMethod: text(row.payment_method, 'cash'),
    paymentDate: time(row.payment_date),
    notes: text(row.notes, null),
    paidBy: text(row.paid_by, ''),
    createdAt: time(row.created_at),
    idempotencyKey: text(row.idempotency_key, ''),
  };
}
