// The stock screen's writes told once for both stores: each case fills the item form, saves
// it through the given catalogue and activity operations, and reads back the item, its
// units and the activity entry through the same store's reads.
import { describe, expect, it } from 'vitest';
import type { ActivityEntry } from '../../src/admin/organisation/records';
import type { NewProductFields, Product, StockItem } from '../../src/trade/catalogue';
import { emptyItemForm, formFromItem, type ItemForm } from '../../src/trade/inventory/item-form';
import { planItemSave, SAVE_MESSAGES } from '../../src/trade/inventory/item-save';
import {
  writeItemDelete,
  writeItemSave,
  type Actor,
  type ItemWriteOperations,
} from '../../src/trade/inventory/item-writes';
import { addSubUnit } from '../../src/trade/inventory/sub-units';

export interface InventoryStore extends ItemWriteOperations {
  getStockItems(businessId: string, limit?: number): Promise<StockItem[]>;
  getProducts(businessId: string, limit?: number): Promise<Product[]>;
  getActivityLogs(businessId: string, limit?: number): Promise<ActivityEntry[]>;
  /** Adds a product holding `barcode`, as another screen would. */
  addProduct(businessId: string, fields: NewProductFields): Promise<string>;
}

export interface InventoryWorld {
  store: () => InventoryStore;
  actor: () => Actor;
}

const SODA: ItemForm = {
  ...emptyItemForm(),
  name: 'Soda 500ml',
  category: 'soft_drinks',
  barcode: '600100',
  unit: 'Carton',
  quantity: '2',
  buyingPrice: '24000',
  sellingPrice: '30000',
  alternateEnabled: true,
  alternateUnit: 'Bottle',
  conversionRate: '24',
};

const DELIVERY: ItemForm = {
  ...emptyItemForm(),
  type: 'service',
  category: 'service',
  unit: 'service',
  name: 'Delivery',
  sellingPrice: '5000',
};

function ids(): () => string {
  return () => crypto.randomUUID();
}

export function describeInventoryWrites(mode: string, world: InventoryWorld): void {
  async function read(itemId: string): Promise<StockItem | undefined> {
    const items = await world.store().getStockItems(world.actor().businessId, 1000);
    return items.find((item) => item.id === itemId);
  }

  async function plan(
    form: ItemForm,
    editing: StockItem | null = null,
    units = editing ? formFromItem(editing).units : [],
  ) {
    const { businessId } = world.actor();
    const outcome = planItemSave(form, {
      nameLabel: 'Item name',
      editing,
      products: await world.store().getProducts(businessId, 1000),
      stockItems: await world.store().getStockItems(businessId, 1000),
      advancedUnits: units,
      newId: ids(),
    });
    return outcome;
  }

  async function save(
    form: ItemForm,
    editing: StockItem | null = null,
    units?: ReturnType<typeof formFromItem>['units'],
  ) {
    const outcome = await plan(form, editing, units);
    if (!outcome.ok) throw new Error(`refused: ${outcome.message}`);
    const result = await writeItemSave(
      world.store(),
      world.actor(),
      outcome.plan,
      editing,
      crypto.randomUUID(),
    );
    expect(result.noted).toBe(true);
    const item = await read(result.itemId);
    if (!item) throw new Error('the saved item is not listed');
    return item;
  }

  async function entryFor(itemName: string, actionType: string): Promise<ActivityEntry> {
    const entries = await world.store().getActivityLogs(world.actor().businessId, 100);
    const entry = entries.find((row) => row.itemName === itemName && row.actionType === actionType);
    if (!entry) throw new Error(`no ${actionType} entry for ${itemName}`);
    return entry;
  }

  function ladder(item: StockItem) {
    return [...item.units]
      .sort((a, b) => b.conversionToSmallestUnit - a.conversionToSmallestUnit)
      .map(
        (unit) =>
          `${unit.unitName}=${String(unit.conversionToSmallestUnit)}@${String(unit.finalSellingPrice)}`,
      );
  }

  describe(`the stock screen's writes (${mode})`, () => {
    it('adds a carton item, replaces its units on an edit and deletes it, noting each step', async () => {
      const added = await save(SODA);
      expect(added).toMatchObject({
        quantity: 48,
        purchasePrice: 1000,
        price: 30000,
        unit: 'Carton',
        baseUnit: 'Bottle',
        branchId: world.actor().writeBranchId,
      });
      expect(ladder(added)).toEqual(['Carton=24@30000', 'Bottle=1@1250']);
      expect(await entryFor('Soda 500ml', 'inventory_add')).toMatchObject({
        action: 'added',
        description: 'Added 2 Carton of Soda 500ml. Barcode: 600100.',
        internalQuantityAfter: 48,
        displayQuantityAfter: 2,
        displayUnitAfter: 'Carton',
        branchId: world.actor().writeBranchId,
      });

      // Reopened, a half-bottle level is added and the stock counted again in cartons.
      const opened = formFromItem(added);
      const withHalves = addSubUnit([], opened.form, ids()).map((unit, index) =>
        index === 2 ? { ...unit, unitName: 'Half Bottle' } : unit,
      );
      const edited = await save({ ...opened.form, quantity: '3' }, added, withHalves);
      expect(ladder(edited)).toEqual(['Carton=48@30000', 'Bottle=2@1250', 'Half Bottle=1@625']);
      expect(edited).toMatchObject({ quantity: 144, purchasePrice: 500, baseUnit: 'Half Bottle' });
      expect(await entryFor('Soda 500ml', 'stock_adjustment')).toMatchObject({
        action: 'edited',
        description: 'Updated Soda 500ml.\nQuantity: 2 Carton → 3 Carton.',
        internalQuantityBefore: 48,
        internalQuantityAfter: 144,
        displayQuantityBefore: 2,
        displayUnitBefore: 'Carton',
        displayQuantityAfter: 3,
      });

      await writeItemDelete(world.store(), world.actor(), edited);
      expect(await read(edited.id)).toBeUndefined();
      expect(await entryFor('Soda 500ml', 'inventory_delete')).toMatchObject({
        action: 'deleted',
        description: 'Deleted 3 Carton of Soda 500ml.',
        internalQuantityBefore: 144,
      });
    });

    it('adds, renames and deletes a service without stock or units', async () => {
      const added = await save(DELIVERY);
      expect(added).toMatchObject({
        category: 'service',
        unit: 'service',
        quantity: 0,
        price: 5000,
        units: [],
      });
      expect(await entryFor('Delivery', 'service_add')).toMatchObject({
        description: 'Added service: Delivery.',
      });

      const edited = await save(
        { ...formFromItem(added).form, name: 'Delivery (town)', sellingPrice: '6000' },
        added,
      );
      expect(edited).toMatchObject({ name: 'Delivery (town)', price: 6000 });
      expect(await entryFor('Delivery (town)', 'service_update')).toMatchObject({
        description: 'Updated service: Delivery (town).',
      });

      await writeItemDelete(world.store(), world.actor(), edited);
      expect(await entryFor('Delivery (town)', 'service_delete')).toMatchObject({
        description: 'Deleted service: Delivery (town).',
      });
    });

    it('refuses a barcode that a product or another item of the store holds', async () => {
      const { businessId } = world.actor();
      await world.store().addProduct(businessId, {
        name: 'Glue',
        barcode: '900900',
        unitType: 'Tin',
        sellingPrice: 4000,
        expiryDate: '2030-01-01',
      });
      const soda = await save({ ...SODA, barcode: '700700' });
      const cement: ItemForm = {
        ...emptyItemForm(),
        name: 'Cement',
        unit: 'Bag',
        quantity: '1',
        sellingPrice: '35000',
      };

      expect(await plan({ ...cement, barcode: ' 900 900 ' })).toEqual({
        ok: false,
        message: SAVE_MESSAGES.duplicateBarcode,
      });
      expect(await plan({ ...cement, barcode: '700700' })).toEqual({
        ok: false,
        message: SAVE_MESSAGES.duplicateBarcode,
      });
      expect((await plan({ ...formFromItem(soda).form, name: 'Soda 330ml' }, soda)).ok).toBe(true);
    });
  });
}
