// The columns the engine sends and reads per cloud table. Local and cloud tables share their
// column names, so the same lists restrict what a push upserts and what a pull reads.

const list = (text: string): readonly string[] => text.split(/\s*,\s*/);

export const CLOUD_COLUMNS = {
  businesses: list(
    'id, name, contactEmail, contactPhone, address, currencyCode, currencySymbol, businessType, receiptLogoUrl, receiptPhone, receiptEmail, receiptAddress, receiptFooterNote, receiptSlogan, receiptPrefix, receiptTemplate, taxNumber, phoneVerified, ownerDisplayName, multiBranchOptIn, estimatedStaffCount, lastActiveAt, createdAt, updatedAt, deletedAt, record_version, last_modified_by, last_modified_source, conflict_status',
  ),
  branches: list('id, businessId, branchName, branchCode, location, managerId, status, createdAt'),
  users: list(
    'uid, email, displayName, role, businessId, branchId, businessName, status, createdAt, updatedAt, deletedAt',
  ),
  products: list(
    'id, businessId, branchId, name, category, barcode, unitType, baseUnit, allowUnitConversion, alternateUnit, conversionRate, quantity, unitsPerPackage, batchNumber, expiryDate, purchasePrice, sellingPrice, lowStockThreshold, createdAt, updatedAt, deletedAt, record_version, last_modified_by, last_modified_source, conflict_status',
  ),
  product_sales: list(
    'id, businessId, branchId, productId, productName, unitType, clientName, quantity, soldQuantity, soldUnit, selectedUnitId, conversionToSmallestUnit, quantityInSmallestUnit, sellingPrice, totalAmount, unitCostPrice, totalCostPrice, profit, staffName, staffUid, timestamp, idempotencyKey, client_transaction_id, device_id, client_created_at, server_received_at, updatedAt, deletedAt',
  ),
  stock_items: list(
    'id, businessId, branchId, name, barcode, category, purchasePrice, price, quantity, unit, baseUnit, allowUnitConversion, alternateUnit, conversionRate, sourceProductId, lowStockThreshold, supplier, batchNumber, expiryDate, notes, createdAt, updatedAt, deletedAt, record_version, last_modified_by, last_modified_source, conflict_status',
  ),
  product_units: list(
    'id, businessId, productId, stockItemId, unitName, unitLabel, barcode, conversionToSmallestUnit, sellingPrice, purchaseCost, isSmallestUnit, isDefaultSalesUnit, isDefaultPurchaseUnit, canSell, canPurchase, isActive, createdAt, updatedAt',
  ),
  item_sales: list(
    'id, businessId, branchId, stockItemId, itemName, category, unit, clientName, quantity, soldQuantity, soldUnit, selectedUnitId, conversionToSmallestUnit, quantityInSmallestUnit, unitPrice, totalAmount, unitCostPrice, totalCostPrice, profit, staffName, staffUid, timestamp, idempotencyKey, client_transaction_id, device_id, client_created_at, server_received_at, updatedAt, deletedAt',
  ),
  activity_logs: list(
    'id, businessId, branchId, action, itemName, performedBy, performedByUid, timestamp, userRole, actorRole, scope, visibilityScope, isMasterAdminAction, platformAdminOnly, actionType, description, source, idempotencyKey, client_transaction_id, device_id, client_created_at, server_received_at, updatedAt',
  ),
  system: list('key, by, at'),
  stock_count_sessions: list(
    'id, businessId, branchId, title, status, countType, notes, createdBy, assignedTo, createdAt, updatedAt, startedAt, submittedAt, reviewedAt, reviewedBy, rejectedAt, rejectedBy, approvedAt, approvedBy, idempotencyKey',
  ),
  stock_count_items: list(
    'id, sessionId, businessId, inventoryKind, inventoryItemId, itemName, systemQuantity, systemQuantityDisplay, physicalQuantity, physicalQuantityDisplay, unitUsed, status, variance, varianceQuantityDisplay, varianceValue, unitCost, notes, countedBy, countedAt, createdAt, updatedAt',
  ),
  debtors: list(
    'id, business_id, branch_id, name, phone, email, address, credit_limit, current_balance, status, notes, created_at, updated_at, sync_status, idempotency_key',
  ),
  debtor_transactions: list(
    'id, business_id, branch_id, debtor_id, sale_id, transaction_type, amount, paid_amount, balance_amount, due_date, status, notes, created_at, idempotency_key',
  ),
  debtor_payments: list(
    'id, business_id, branch_id, debtor_id, transaction_id, amount, payment_method, payment_date, notes, received_by, created_at, idempotency_key',
  ),
  suppliers: list(
    'id, business_id, branch_id, name, phone, email, address, contact_person, current_balance, status, notes, created_at, updated_at, sync_status, idempotency_key',
  ),
  purchase_records: list(
    'id, business_id, branch_id, supplier_id, invoice_number, purchase_total, amount_paid, balance_amount, purchase_date, due_date, status, notes, created_at, idempotency_key',
  ),
  purchase_items: list(
    'id, business_id, branch_id, purchase_id, inventory_item_id, item_name, quantity, unit, buying_price, total_cost, created_at',
  ),
  supplier_payments: list(
    'id, business_id, branch_id, supplier_id, purchase_id, amount, payment_method, payment_date, notes, paid_by, created_at, idempotency_key',
  ),
} as const satisfies Record<string, readonly string[]>;

export type CloudTable = keyof typeof CLOUD_COLUMNS;

/**
 * Only the payload's fields that the table's list names; a field present without a value is
 * sent as null. Anything else a payload carries (sync metadata the cloud table lacks, stray
 * keys) never reaches the cloud.
 */
export function restrictToColumns(
  payload: Readonly<Record<string, unknown>>,
  columns: readonly string[],
): Record<string, unknown> {
  const row: Record<string, unknown> = {};
  for (const column of columns) {
    if (Object.hasOwn(payload, column)) row[column] = payload[column] ?? null;
  }
  return row;
}
