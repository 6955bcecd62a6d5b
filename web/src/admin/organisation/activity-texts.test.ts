import { describe, expect, it } from 'vitest';
import { activityDescription, activityLabel, type ActivityTextSource } from './activity-texts';

interface Case {
  readonly name: string;
  readonly entry: ActivityTextSource;
  readonly label: string;
  readonly description: string;
}

const cases: Case[] = [
  {
    name: 'unknown event name: words of the event name, then the item',
    entry: { action: 'edited', actionType: 'business_update', itemName: 'Main Store' },
    label: 'business update',
    description: 'business update: Main Store.',
  },
  {
    name: 'unknown key keeps its letter case',
    entry: { actionType: '  Price_Change ', itemName: 'Cement' },
    label: 'Price Change',
    description: 'Price Change: Cement.',
  },
  {
    name: 'event name present but blank: the blank key, the verb stands in for the label',
    entry: { actionType: '  ', action: 'add_product', itemName: 'Nails' },
    label: 'add product',
    description: 'add product: Nails.',
  },
  {
    name: 'no event name at all: the verb is the key',
    entry: { actionType: null, action: ' Add_Product ', itemName: 'Nails', quantity: 3 },
    label: 'Added inventory',
    description: 'Added 3 of Nails.',
  },
  {
    name: 'a written description wins whatever the key',
    entry: { actionType: 'sale_create', description: '  Sold 2 bags to Ann.  ', quantity: 9 },
    label: 'Sold inventory item',
    description: 'Sold 2 bags to Ann.',
  },
  {
    name: 'sale in a larger unit shows the stock equivalent',
    entry: {
      actionType: 'sell_stock_item',
      itemName: 'Soda',
      quantity: 2,
      unit: 'Carton',
      baseQuantity: 48,
      baseUnit: 'Piece',
    },
    label: 'Sold inventory item',
    description: 'Sold 2 Carton of Soda.\nEquivalent stock deducted: 48 Piece.',
  },
  {
    name: 'sale in the stock unit (other letter case) leaves the equivalent out',
    entry: {
      actionType: 'sale_create',
      itemName: 'Soda',
      quantity: 2,
      unit: 'piece',
      baseQuantity: 2,
      baseUnit: 'Piece',
      remainingStock: '46 Piece',
    },
    label: 'Sold inventory item',
    description: 'Sold 2 piece of Soda.\nRemaining stock: 46 Piece.',
  },
  {
    name: 'product sale: remaining quantity with its own unit, base unit from it',
    entry: {
      actionType: 'record_product_sale',
      itemName: 'Rice',
      quantity: '1',
      unit: 'Sack',
      baseQuantity: 50,
      remainingQuantity: 450,
      remainingUnit: 'kg',
    },
    label: 'Sold product',
    description:
      'Sold 1 Sack of Rice.\nEquivalent stock deducted: 50 kg.\nRemaining stock: 450 kg.',
  },
  {
    name: 'sale without quantity or item name',
    entry: { actionType: 'PRODUCT_SALE', itemName: '   ', remainingQuantity: 7, unit: 'Box' },
    label: 'Sold product',
    description: 'Sold item.\nRemaining stock: 7 Box.',
  },
  {
    name: 'base quantity without any base unit shows no equivalent',
    entry: { actionType: 'sale_create', itemName: 'Tiles', quantity: 4, baseQuantity: 40 },
    label: 'Sold inventory item',
    description: 'Sold 4 of Tiles.',
  },
  {
    name: 'service sale ignores amounts',
    entry: { actionType: 'record_service_sale', itemName: 'Delivery', quantity: 1, unit: 'trip' },
    label: 'Recorded service sale',
    description: 'Recorded service sale: Delivery.',
  },
  {
    name: 'stock adjustment with remaining stock',
    entry: {
      actionType: 'stock_adjustment',
      itemName: 'Paint',
      quantity: -3,
      unit: 'Tin',
      remainingQuantity: 12,
    },
    label: 'Adjusted inventory quantity',
    description: 'Adjusted stock: -3 Tin of Paint.\nRemaining stock: 12 Tin.',
  },
  {
    name: 'stock adjustment with nothing to add',
    entry: { actionType: 'stock_adjustment', itemName: 'Paint' },
    label: 'Adjusted inventory quantity',
    description: 'Adjusted stock: Paint.',
  },
  {
    name: 'update names only the item',
    entry: { actionType: 'update_stock_item', itemName: 'Wire', quantity: 5, unit: 'Roll' },
    label: 'Updated inventory',
    description: 'Updated Wire.',
  },
  {
    name: 'delete with an amount',
    entry: { actionType: 'delete_product', itemName: 'Bulbs', quantity: 0 },
    label: 'Deleted inventory',
    description: 'Deleted 0 of Bulbs.',
  },
  {
    name: 'inventory add with amount',
    entry: { actionType: 'inventory_add', itemName: 'Cement', quantity: 20, unit: 'Bag' },
    label: 'Added inventory',
    description: 'Added 20 Bag of Cement.',
  },
  ...(
    [
      ['receipt_printed', 'Receipt printed'],
      ['receipt_shared', 'Receipt shared'],
      ['receipt_generated', 'Receipt generated'],
      ['receipt_settings_update', 'Updated receipt settings'],
      ['create_branch', 'Added branch'],
      ['deactivate_branch', 'Updated branch'],
      ['user_create', 'Added staff member'],
      ['user_update', 'Updated staff member'],
      ['user_delete', 'Deleted staff member'],
    ] as const
  ).map(([actionType, label]) => ({
    name: `${actionType} is described by its label`,
    entry: { actionType, itemName: 'Kampala' },
    label,
    description: `${label}: Kampala.`,
  })),
  {
    name: 'nothing at all',
    entry: {},
    label: '',
    description: ': item.',
  },
];

describe('activity texts', () => {
  it.each(cases)('$name', ({ entry, label, description }) => {
    expect(activityLabel(entry.actionType, entry.action)).toBe(label);
    expect(activityDescription(entry)).toBe(description);
  });
});
