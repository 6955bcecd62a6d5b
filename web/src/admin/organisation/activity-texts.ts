// Short badge labels and readable descriptions for activity entries, shared by the
// dashboard feed, the reports and the audit log. Pure: nothing here reads storage.

/** The fields of an activity entry that the texts use; anything else on the entry is ignored. */
export interface ActivityTextSource {
  readonly actionType?: unknown;
  readonly action?: unknown;
  readonly itemName?: unknown;
  readonly description?: unknown;
  readonly quantity?: unknown;
  readonly unit?: unknown;
  readonly remainingStock?: unknown;
  readonly remainingQuantity?: unknown;
  readonly remainingUnit?: unknown;
  readonly baseQuantity?: unknown;
  readonly baseUnit?: unknown;
}

type ActivityKind =
  | 'inventory_add'
  | 'inventory_update'
  | 'stock_adjustment'
  | 'inventory_delete'
  | 'item_sale'
  | 'product_sale'
  | 'service_sale'
  | 'other';

interface KeyMeaning {
  readonly label: string;
  readonly kind: ActivityKind;
}

const MEANINGS: ReadonlyMap<string, KeyMeaning> = new Map(
  (
    [
      [['inventory_add', 'add_stock_item', 'add_product'], 'Added inventory', 'inventory_add'],
      [
        ['inventory_update', 'update_stock_item', 'update_product'],
        'Updated inventory',
        'inventory_update',
      ],
      [['stock_adjustment'], 'Adjusted inventory quantity', 'stock_adjustment'],
      [
        ['inventory_delete', 'delete_stock_item', 'delete_product'],
        'Deleted inventory',
        'inventory_delete',
      ],
      [['sale_create', 'sell_stock_item'], 'Sold inventory item', 'item_sale'],
      [['product_sale', 'record_product_sale'], 'Sold product', 'product_sale'],
      [['service_sale', 'record_service_sale'], 'Recorded service sale', 'service_sale'],
      [['receipt_generated'], 'Receipt generated', 'other'],
      [['receipt_printed'], 'Receipt printed', 'other'],
      [['receipt_shared'], 'Receipt shared', 'other'],
      [['receipt_settings_update'], 'Updated receipt settings', 'other'],
      [['create_branch'], 'Added branch', 'other'],
      [['update_branch', 'deactivate_branch'], 'Updated branch', 'other'],
      [['user_create'], 'Added staff member', 'other'],
      [['user_update'], 'Updated staff member', 'other'],
      [['user_delete'], 'Deleted staff member', 'other'],
    ] as const
  ).flatMap(([keys, label, kind]) => keys.map((key) => [key, { label, kind }] as const)),
);

/** Text of a field as read: missing values are empty, everything else is trimmed text. */
function text(value: unknown): string {
  if (value === undefined || value === null) return '';
  if (typeof value === 'string') return value.trim();
  if (typeof value === 'number' || typeof value === 'boolean' || typeof value === 'bigint') {
    return String(value).trim();
  }
  return '';
}

// The entry's own event name wins even when blank; the short verb only stands in for
// entries that have no event name at all.
function keyOf(actionType: unknown, action: unknown): string {
  return text(actionType ?? action).toLowerCase();
}

export function activityLabel(actionType: unknown, action: unknown): string {
  const meaning = MEANINGS.get(keyOf(actionType, action));
  if (meaning !== undefined) return meaning.label;
  const fallback = text(actionType) || text(action);
  return fallback.replaceAll('_', ' ');
}

export function activityDescription(entry: ActivityTextSource): string {
  const description = text(entry.description);
  if (description !== '') return description;

  const item = text(entry.itemName) || 'item';
  const amount = amountText(entry);
  const amountOf = amount === '' ? '' : `${amount} of `;
  const kind = MEANINGS.get(keyOf(entry.actionType, entry.action))?.kind ?? 'other';

  switch (kind) {
    case 'item_sale':
    case 'product_sale':
      return lines(`Sold ${amountOf}${item}.`, equivalentText(entry), remainingText(entry));
    case 'service_sale':
      return `Recorded service sale: ${item}.`;
    case 'inventory_add':
      return `Added ${amountOf}${item}.`;
    case 'inventory_update':
      return `Updated ${item}.`;
    case 'stock_adjustment':
      return lines(`Adjusted stock: ${amountOf}${item}.`, remainingText(entry));
    case 'inventory_delete':
      return `Deleted ${amountOf}${item}.`;
    case 'other':
      return `${activityLabel(entry.actionType, entry.action)}: ${item}.`;
  }
}

function amountText(entry: ActivityTextSource): string {
  const quantity = text(entry.quantity);
  if (quantity === '') return '';
  const unit = text(entry.unit);
  return unit === '' ? quantity : `${quantity} ${unit}`;
}

function remainingText(entry: ActivityTextSource): string {
  const stock = text(entry.remainingStock);
  if (stock !== '') return `Remaining stock: ${stock}.`;
  const quantity = text(entry.remainingQuantity);
  if (quantity === '') return '';
  const unit = text(entry.remainingUnit) || text(entry.unit);
  return unit === '' ? `Remaining stock: ${quantity}.` : `Remaining stock: ${quantity} ${unit}.`;
}

// Shown when the sale was made in a unit other than the one the stock is counted in.
function equivalentText(entry: ActivityTextSource): string {
  const baseQuantity = text(entry.baseQuantity);
  const baseUnit = text(entry.baseUnit) || text(entry.remainingUnit);
  if (baseQuantity === '' || baseUnit === '') return '';
  const unit = text(entry.unit);
  if (unit !== '' && unit.toLowerCase() === baseUnit.toLowerCase()) return '';
  return `Equivalent stock deducted: ${baseQuantity} ${baseUnit}.`;
}

function lines(...parts: string[]): string {
  return parts.filter((part) => part !== '').join('\n');
}
