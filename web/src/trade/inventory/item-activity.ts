// The activity entries the stock screen writes for an added, edited or deleted item: the
// action, its type, the readable description and the quantities before and after, in stored
// units and in the unit the item is bought in.

import type { StockItem } from '../catalogue';
import { toPurchaseUnitQuantity } from '../units';
import { SERVICE_CATEGORY } from './item-form';
import type { ItemSavePlan } from './item-save';

export interface ItemActivity {
  action: 'added' | 'edited' | 'deleted';
  actionType: string;
  description: string;
  internalQuantityBefore: number | null;
  internalQuantityAfter: number | null;
  displayQuantityBefore: number | null;
  displayUnitBefore: string | null;
  displayQuantityAfter: number | null;
  displayUnitAfter: string | null;
}

function isService(item: Pick<StockItem, 'category'>): boolean {
  return item.category === SERVICE_CATEGORY;
}

function serviceEntry(plan: ItemSavePlan, previous: StockItem | null): ItemActivity {
  const name = plan.fields.name ?? '';
  return {
    action: previous ? 'edited' : 'added',
    actionType: previous ? 'service_update' : 'service_add',
    description: `${previous ? 'Updated' : 'Added'} service: ${name}.`,
    internalQuantityBefore: previous ? previous.quantity : null,
    internalQuantityAfter: plan.storedQuantity,
    displayQuantityBefore: null,
    displayUnitBefore: null,
    displayQuantityAfter: plan.typedQuantity,
    displayUnitAfter: plan.typedUnit,
  };
}

function editedProductText(
  plan: ItemSavePlan,
  previous: StockItem,
  before: string,
): {
  actionType: string;
  description: string;
} {
  const name = plan.fields.name ?? '';
  if (plan.storedQuantity !== previous.quantity) {
    return {
      actionType: 'stock_adjustment',
      description: `Updated ${name}.\nQuantity: ${before} → ${String(plan.typedQuantity)} ${plan.typedUnit}.`,
    };
  }
  const barcode = plan.fields.barcode ?? '';
  if (barcode !== (previous.barcode ?? '').trim()) {
    return {
      actionType: 'inventory_update',
      description:
        barcode === ''
          ? `Removed barcode for ${name}.`
          : `Updated barcode for ${name}: ${barcode}.`,
    };
  }
  return { actionType: 'inventory_update', description: `Updated ${name}.` };
}

/** The entry for a saved item; `previous` is the item as it was before an edit. */
export function savedItemActivity(plan: ItemSavePlan, previous: StockItem | null): ItemActivity {
  if (plan.isService) return serviceEntry(plan, previous);
  const after = {
    internalQuantityAfter: plan.storedQuantity,
    displayQuantityAfter: plan.typedQuantity,
    displayUnitAfter: plan.typedUnit,
  };
  const name = plan.fields.name ?? '';
  if (previous === null) {
    const barcode = plan.fields.barcode ? ` Barcode: ${plan.fields.barcode}.` : '';
    return {
      action: 'added',
      actionType: 'inventory_add',
      description: `Added ${String(plan.typedQuantity)} ${plan.typedUnit} of ${name}.${barcode}`,
      internalQuantityBefore: null,
      displayQuantityBefore: null,
      displayUnitBefore: null,
      ...after,
    };
  }
  const stockBefore = toPurchaseUnitQuantity(previous, previous.quantity);
  const before = `${String(stockBefore.quantity)} ${stockBefore.unitName}`;
  return {
    action: 'edited',
    ...editedProductText(plan, previous, before),
    internalQuantityBefore: previous.quantity,
    displayQuantityBefore: stockBefore.quantity,
    displayUnitBefore: stockBefore.unitName,
    ...after,
  };
}

/** The entry for a deleted item, its stock spoken of in the unit it is bought in. */
export function deletedItemActivity(item: StockItem): ItemActivity {
  if (isService(item)) {
    return {
      action: 'deleted',
      actionType: 'service_delete',
      description: `Deleted service: ${item.name}.`,
      internalQuantityBefore: item.quantity,
      internalQuantityAfter: null,
      displayQuantityBefore: null,
      displayUnitBefore: null,
      displayQuantityAfter: null,
      displayUnitAfter: null,
    };
  }
  const stock = toPurchaseUnitQuantity(item, item.quantity);
  return {
    action: 'deleted',
    actionType: 'inventory_delete',
    description: `Deleted ${String(stock.quantity)} ${stock.unitName} of ${item.name}.`,
    internalQuantityBefore: item.quantity,
    internalQuantityAfter: null,
    displayQuantityBefore: stock.quantity,
    displayUnitBefore: stock.unitName,
    displayQuantityAfter: null,
    displayUnitAfter: null,
  };
}
