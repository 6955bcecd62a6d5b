import { describe, expect, it } from 'vitest';
import type { StockItem } from '../catalogue';
import { buildUnitPriceLadder, type ItemUnit } from '../units';
import { savedItemActivity } from './item-activity';
import { emptyItemForm, formFromItem, type ItemForm } from './item-form';
import { planItemSave, SAVE_MESSAGES, type SaveContext } from './item-save';
import {
  addSubUnit,
  removeSmallestSubUnit,
  setStepRatio,
  setUnitOverride,
  setUnitPrice,
  stepRatiosOf,
} from './sub-units';

function ids(): () => string {
  let next = 0;
  return () => `unit-${String((next += 1))}`;
}

function context(extra: Partial<SaveContext> = {}): SaveContext {
  return {
    nameLabel: 'Product name',
    editing: null,
    products: [],
    stockItems: [],
    advancedUnits: [],
    newId: ids(),
    ...extra,
  };
}

function form(fields: Partial<ItemForm>): ItemForm {
  return { ...emptyItemForm(), category: 'cement', ...fields };
}

const cement = form({
  name: ' Cement ',
  unit: 'Bag',
  quantity: '10',
  buyingPrice: '30000',
  sellingPrice: '35000',
});

const sodaCarton = form({
  name: 'Soda',
  unit: 'Carton',
  quantity: '2',
  buyingPrice: '24000',
  sellingPrice: '30000',
  alternateEnabled: true,
  alternateUnit: 'Bottle',
  conversionRate: '24',
});

function planned(input: ItemForm, extra: Partial<SaveContext> = {}) {
  const outcome = planItemSave(input, context(extra));
  if (!outcome.ok) throw new Error(`refused: ${outcome.message}`);
  return outcome.plan;
}

function ladderSummary(units: readonly ItemUnit[] | null) {
  return (units ?? []).map((unit) => ({
    name: unit.unitName,
    factor: unit.conversionToSmallestUnit,
    price: unit.finalSellingPrice,
    overridden: unit.isPriceOverridden,
    flags: [
      unit.isSmallestUnit ? 'smallest' : '',
      unit.isDefaultSalesUnit ? 'sales' : '',
      unit.isDefaultPurchaseUnit ? 'purchase' : '',
    ]
      .filter(Boolean)
      .join(','),
  }));
}

/** An item as read back after a save of `input`, for opening it in the form again. */
function storedItem(input: ItemForm, extra: Partial<StockItem> = {}): StockItem {
  const plan = planned(input);
  return {
    id: 'item-1',
    businessId: 'b1',
    branchId: null,
    name: plan.fields.name ?? '',
    category: plan.fields.category ?? 'other',
    barcode: (plan.fields.barcode as string | null) ?? null,
    purchasePrice: Number(plan.fields.purchasePrice),
    price: Number(plan.fields.price),
    quantity: plan.storedQuantity,
    unit: plan.fields.unit ?? null,
    baseUnit: plan.fields.baseUnit ?? null,
    allowUnitConversion: plan.fields.allowUnitConversion ?? false,
    alternateUnit: plan.fields.alternateUnit ?? null,
    conversionRate: (plan.fields.conversionRate as number | null) ?? null,
    sourceProductId: null,
    lowStockThreshold: (plan.fields.lowStockThreshold as number | null) ?? null,
    supplier: null,
    batchNumber: null,
    expiryDate: null,
    notes: null,
    createdAt: '2024-01-01T00:00:00.000Z',
    updatedAt: '2024-01-01T00:00:00.000Z',
    deletedAt: null,
    conflictStatus: 'clean',
    units: plan.units ?? [],
    ...extra,
  };
}

describe('saving the item form', () => {
  it('stores a single-unit item as typed, with one smallest unit', () => {
    const plan = planned(cement);
    expect(plan.fields).toMatchObject({
      name: 'Cement',
      quantity: 10,
      purchasePrice: 30000,
      price: 35000,
      unit: 'Bag',
      baseUnit: 'Bag',
      allowUnitConversion: false,
      alternateUnit: null,
      lowStockThreshold: null,
    });
    expect(ladderSummary(plan.units)).toEqual([
      { name: 'Bag', factor: 1, price: 35000, overridden: false, flags: 'smallest,sales,purchase' },
    ]);
    expect(savedItemActivity(plan, null).description).toBe('Added 10 Bag of Cement.');
  });

  it.each([
    {
      mode: 'auto' as const,
      extra: {},
      bottle: { price: 1250, overridden: false },
    },
    {
      mode: 'manual' as const,
      extra: { alternatePrice: '1400' },
      bottle: { price: 1400, overridden: true },
    },
  ])('stores a carton of 24 bottles in bottles ($mode prices)', ({ mode, extra, bottle }) => {
    const plan = planned({ ...sodaCarton, pricingMode: mode, ...extra });
    expect(plan.storedQuantity).toBe(48);
    expect(plan.fields).toMatchObject({
      quantity: 48,
      purchasePrice: 1000,
      price: 30000,
      unit: 'Carton',
      baseUnit: 'Bottle',
      allowUnitConversion: true,
      alternateUnit: 'Bottle',
      conversionRate: 24,
    });
    expect(ladderSummary(plan.units)).toEqual([
      {
        name: 'Carton',
        factor: 24,
        price: 30000,
        overridden: mode === 'manual',
        flags: 'sales,purchase',
      },
      { name: 'Bottle', factor: 1, ...bottle, flags: 'smallest' },
    ]);
  });

  it('keeps an overridden bottle price in auto mode', () => {
    const plan = planned({ ...sodaCarton, alternateOverridden: true, alternatePrice: '1300' });
    expect(ladderSummary(plan.units)[1]).toMatchObject({ price: 1300, overridden: true });
  });

  it('builds a three-level ladder with "Add sub-unit" and follows a changed step', () => {
    const soap = form({
      name: 'Soap',
      unit: 'Box',
      quantity: '1',
      buyingPrice: '24000',
      sellingPrice: '36000',
      alternateEnabled: true,
      alternateUnit: '__custom__',
      customAlternateUnit: 'Bar',
      conversionRate: '12',
    });
    const newId = ids();
    const added = addSubUnit([], soap, newId).map((unit, index) =>
      index === 2 ? { ...unit, unitName: 'Half Bar' } : unit,
    );
    expect(added.map((unit) => unit.conversionToSmallestUnit)).toEqual([24, 2, 1]);
    expect(stepRatiosOf(added)).toEqual([12, 2]);

    const first = planned(soap, { advancedUnits: added });
    expect(
      ladderSummary(first.units).map(({ name, factor, price }) => [name, factor, price]),
    ).toEqual([
      ['Box', 24, 36000],
      ['Bar', 2, 3000],
      ['Half Bar', 1, 1500],
    ]);
    expect(first.storedQuantity).toBe(24);
    expect(first.fields.purchasePrice).toBe(1000);

    const fourths = setStepRatio(added, 2, 4);
    expect(fourths?.map((unit) => unit.conversionToSmallestUnit)).toEqual([48, 4, 1]);
    const second = planned(soap, { advancedUnits: fourths ?? [] });
    expect(second.units?.map((unit) => unit.conversionToSmallestUnit)).toEqual([48, 4, 1]);
    expect(second.storedQuantity).toBe(48);
    expect(second.fields).toMatchObject({ unit: 'Box', baseUnit: 'Half Bar', purchasePrice: 500 });
    expect(setStepRatio(added, 2, 0)).toBeNull();
  });

  it('grows and shrinks the sub-unit ladder by halves', () => {
    const soap = form({
      unit: 'Box',
      sellingPrice: '100',
      alternateEnabled: true,
      alternateUnit: 'Piece',
      conversionRate: '10',
    });
    const newId = ids();
    const three = addSubUnit([], soap, newId);
    const four = addSubUnit(three, soap, newId);
    expect(four.map((unit) => [unit.conversionToSmallestUnit, unit.isSmallestUnit])).toEqual([
      [40, false],
      [4, false],
      [2, false],
      [1, true],
    ]);
    const back = removeSmallestSubUnit(four);
    expect(back.map((unit) => [unit.conversionToSmallestUnit, unit.isSmallestUnit])).toEqual([
      [20, false],
      [2, false],
      [1, true],
    ]);
    expect(removeSmallestSubUnit(removeSmallestSubUnit(back))).toEqual([]);
    expect(addSubUnit([], { ...soap, conversionRate: '' }, newId)).toEqual([]);
  });

  it('stores a threshold typed in cartons as bottles', () => {
    const plan = planned({ ...sodaCarton, threshold: '1.5' });
    expect(plan.fields.lowStockThreshold).toBe(36);
    expect(planned({ ...cement, threshold: '' }).fields.lowStockThreshold).toBeNull();
  });

  it('stores a service without stock, units or barcode', () => {
    const plan = planned(
      form({
        type: 'service',
        name: 'Delivery',
        sellingPrice: '5000',
        barcode: '123',
        quantity: '9',
      }),
    );
    expect(plan.units).toBeNull();
    expect(plan.fields).toMatchObject({
      category: 'service',
      unit: 'service',
      baseUnit: 'service',
      quantity: 0,
      barcode: null,
      purchasePrice: 0,
      price: 5000,
    });
  });

  const taken = {
    products: [{ id: 'p-1', barcode: ' 600 100\t' }],
    stockItems: [
      { id: 'item-1', barcode: '700200', category: 'cement' },
      { id: 'svc-1', barcode: '800300', category: 'service' },
    ],
  };

  it.each([
    ['a name', { name: '  ' }, {}, 'Product name is required.'],
    ['a product barcode', { barcode: '600100' }, taken, SAVE_MESSAGES.duplicateBarcode],
    ['an item barcode', { barcode: ' 700200 ' }, taken, SAVE_MESSAGES.duplicateBarcode],
    ['a selling price', { sellingPrice: '0' }, {}, 'Selling price is required.'],
    [
      'a service fee',
      { type: 'service' as const, sellingPrice: '' },
      {},
      'Service fee is required.',
    ],
    ['a buying price', { buyingPrice: '-1' }, {}, 'Buying price must be a valid number.'],
    ['a unit', { unit: '__custom__', customUnit: ' ' }, {}, 'Unit type is required.'],
    ['a whole count', { quantity: '2.5' }, {}, 'Quantity for Bag must be a whole number.'],
    ['a positive count', { quantity: '-1' }, {}, 'Quantity must be zero or greater.'],
    [
      'a threshold',
      { threshold: '1.5' },
      {},
      'Low stock threshold: Quantity for Bag must be a whole number.',
    ],
  ])('refuses an item without %s', (_what, fields, extra, message) => {
    expect(planItemSave({ ...cement, ...fields }, context(extra))).toEqual({ ok: false, message });
  });

  it.each([
    ['a negative quantity', { quantity: '-2' }, SAVE_MESSAGES.quantityNegative],
    ['three decimals', { quantity: '1.7916' }, SAVE_MESSAGES.quantityDecimals],
    ['an alternate unit', { alternateUnit: '' }, SAVE_MESSAGES.alternateUnit],
    ['a conversion', { conversionRate: '0' }, SAVE_MESSAGES.conversionRate],
  ])('refuses an alternate-unit item with %s', (_what, fields, message) => {
    expect(planItemSave({ ...sodaCarton, ...fields }, context())).toEqual({ ok: false, message });
  });

  it('lets an edited item keep its own barcode, and ignores services holding the code', () => {
    expect(
      planItemSave(
        { ...cement, barcode: '700200' },
        context({ ...taken, editing: { id: 'item-1' } }),
      ).ok,
    ).toBe(true);
    expect(planItemSave({ ...cement, barcode: '800300' }, context(taken)).ok).toBe(true);
  });

  it.each([
    ['an unnamed sub-unit', (units: ItemUnit[]) => units, SAVE_MESSAGES.unnamedUnit],
    [
      'a repeated name',
      (units: ItemUnit[]) => named(units, 'bottle '),
      SAVE_MESSAGES.duplicateUnit,
    ],
    [
      'a step that is no step',
      (units: ItemUnit[]) => refactored(named(units, 'Cap'), [48, 2, 2]),
      SAVE_MESSAGES.notSmaller,
    ],
    [
      'a broken factor',
      (units: ItemUnit[]) => refactored(named(units, 'Cap'), [48, 2, Number.NaN]),
      SAVE_MESSAGES.factor,
    ],
    [
      'a smallest unit above 1',
      (units: ItemUnit[]) => refactored(named(units, 'Cap'), [48, 4, 2]),
      SAVE_MESSAGES.smallestFactor,
    ],
    [
      'no smallest unit',
      (units: ItemUnit[]) =>
        named(units, 'Cap').map((unit) => ({ ...unit, isSmallestUnit: false })),
      SAVE_MESSAGES.flags,
    ],
    [
      'a negative price',
      (units: ItemUnit[]) =>
        named(units, 'Cap').map((unit, index) =>
          index === 2 ? { ...unit, isPriceOverridden: true, manualOverridePrice: -5 } : unit,
        ),
      SAVE_MESSAGES.unitPrice,
    ],
  ])('refuses a sub-unit ladder with %s', (_what, change, message) => {
    const units = change(addSubUnit([], sodaCarton, ids()));
    expect(planItemSave(sodaCarton, context({ advancedUnits: units }))).toEqual({
      ok: false,
      message,
    });
  });
});

function named(units: ItemUnit[], name: string): ItemUnit[] {
  return units.map((unit, index) => (index === 2 ? { ...unit, unitName: name } : unit));
}

function refactored(units: ItemUnit[], factors: number[]): ItemUnit[] {
  return units.map((unit, index) => ({ ...unit, conversionToSmallestUnit: factors[index] ?? 1 }));
}

describe('opening a saved item again', () => {
  it('shows the carton item in cartons and saves it unchanged without a quantity change', () => {
    const item = storedItem(sodaCarton);
    const { form: opened, units } = formFromItem(item);
    expect(opened).toMatchObject({
      quantity: '2',
      buyingPrice: '24000',
      sellingPrice: '30000',
      unit: 'Carton',
      alternateUnit: 'Bottle',
      alternateEnabled: true,
      pricingMode: 'auto',
    });
    const again = planned(opened, { editing: item, advancedUnits: units });
    expect(again.storedQuantity).toBe(48);
    expect(again.units?.map((unit) => unit.id)).toEqual(item.units.map((unit) => unit.id));
    const entry = savedItemActivity(again, item);
    expect(entry).toMatchObject({ actionType: 'inventory_update', description: 'Updated Soda.' });
  });

  it('after 5 bottles are sold, refuses the fractional cartons until corrected', () => {
    const item = storedItem(sodaCarton, { quantity: 43 });
    const { form: opened, units } = formFromItem(item);
    expect(Number(opened.quantity)).toBeCloseTo(1.7916, 3);
    const editing = { editing: item, advancedUnits: units };
    expect(planItemSave(opened, context(editing))).toEqual({
      ok: false,
      message: SAVE_MESSAGES.quantityDecimals,
    });
    const corrected = planned({ ...opened, quantity: '3' }, editing);
    expect(savedItemActivity(corrected, item)).toMatchObject({
      actionType: 'stock_adjustment',
      description: 'Updated Soda.\nQuantity: 1.79 Carton → 3 Carton.',
      internalQuantityBefore: 43,
      internalQuantityAfter: 72,
      displayQuantityBefore: 1.79,
      displayQuantityAfter: 3,
    });
  });

  it('adds a second level when a one-unit item gets an alternate unit', () => {
    const item = storedItem(cement);
    const { form: opened, units } = formFromItem(item);
    const plan = planned(
      { ...opened, alternateEnabled: true, alternateUnit: 'Kg', conversionRate: '50' },
      { editing: item, advancedUnits: units },
    );
    expect(ladderSummary(plan.units).map(({ name, factor }) => [name, factor])).toEqual([
      ['Bag', 50],
      ['Kg', 1],
    ]);
    expect(plan.units?.[0]?.id).toBe(item.units[0]?.id);
    expect(plan.storedQuantity).toBe(500);
  });

  it.each([
    ['a new barcode', '555', 'Updated barcode for Cement: 555.'],
    ['no barcode', '', 'Removed barcode for Cement.'],
  ])('notes %s on an edit', (_what, barcode, description) => {
    const item = storedItem({ ...cement, barcode: '444' });
    const { form: opened, units } = formFromItem(item);
    const plan = planned({ ...opened, barcode }, { editing: item, advancedUnits: units });
    expect(savedItemActivity(plan, item)).toMatchObject({
      actionType: 'inventory_update',
      description,
    });
  });
});

describe('pricing a retail sub-unit by hand', () => {
  const bottles = form({
    unit: 'Carton',
    sellingPrice: '24000',
    alternateEnabled: true,
    alternateUnit: 'Bottle',
    conversionRate: '12',
  });
  const ladder = addSubUnit([], bottles, ids());
  const priced = (units: ItemUnit[]) =>
    buildUnitPriceLadder(units, 24000, 'auto').map((unit) => unit.finalSellingPrice);

  it.each([
    ['a typed price', '700', 700],
    ['an empty entry', '', 0],
    ['a negative entry', '-3', 0],
  ])('sets the level to %s', (_what, text, price) => {
    const typed = setUnitOverride(setUnitPrice(ladder, 2, text), 2, true, price);
    expect(priced(typed)).toEqual([24000, 2000, price]);
  });

  it('keeps the shown price when overridden and returns to the derived one when not', () => {
    const kept = setUnitOverride(ladder, 2, true, 1000);
    expect(priced(kept)).toEqual([24000, 2000, 1000]);
    expect(priced(setUnitOverride(kept, 2, false, 1000))).toEqual([24000, 2000, 1000]);
    const cheaper = setUnitPrice(kept, 2, '950');
    expect(priced(cheaper)).toEqual([24000, 2000, 950]);
    expect(priced(setUnitOverride(cheaper, 2, false, 950))).toEqual([24000, 2000, 1000]);
  });
});
