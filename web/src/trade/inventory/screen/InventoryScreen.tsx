// The stock management screen: the quick-add form for items and services with their units,
// and the list of the branch's items with search, paging and the row actions.

import { useCallback, useMemo, useRef, useState } from 'react';
import { Link, useSearchParams } from 'react-router';
import {
  dataSource,
  useLiveLoader,
  type Product,
  type StockItem,
  type ItemUnit,
} from '../../../data/facade';
import { useAuth, useBranchScope } from '../../../identity/auth';
import { errorMessage } from '../../../lib/errors';
import { getCurrency } from '../../../platform/current-currency';
import { DATA_CHANGED_EVENT } from '../../../platform/window-events';
import { Banner, ConfirmDialog, EmptyState, Page, useToast } from '../../../ui';
import { asProduct, emptyItemForm, formFromItem, nameLabel, type ItemForm } from '../item-form';
import { planItemSave } from '../item-save';
import { writeItemDelete, writeItemSave, type Actor } from '../item-writes';
import { hasPendingConflict } from './inventory-view';
import { ItemFormCard } from './ItemFormCard';
import { ItemsCard } from './ItemsCard';
import './inventory.css';

const TITLE = 'Stock Management';

interface Loaded {
  items: StockItem[];
  products: Product[];
  businessType: string;
}

const NOTHING_LOADED: Loaded = { items: [], products: [], businessType: 'other' };

function newId(): string {
  return crypto.randomUUID();
}

function inBranch(row: { branchId: string | null }, branchId: string | null): boolean {
  return branchId === null || row.branchId === null || row.branchId === branchId;
}

export function InventoryScreen() {
  const { userProfile } = useAuth();
  if (userProfile?.role === 'master_admin') {
    return (
      <Page title={TITLE}>
        <EmptyState title="Stock management is store-level only" />
      </Page>
    );
  }
  if (!userProfile?.businessId) {
    return (
      <Page title={TITLE}>
        <EmptyState title="Stock management unavailable">
          Assign this account to a store to manage stock.
        </EmptyState>
      </Page>
    );
  }
  return (
    <StockManagement
      businessId={userProfile.businessId}
      uid={userProfile.uid}
      displayName={userProfile.displayName}
      role={userProfile.role}
    />
  );
}

interface StockManagementProps {
  businessId: string;
  uid: string;
  displayName: string;
  role: string;
}

/** Reads the catalogue; a read that fails keeps what the screen showed before. */
function useCatalogue(businessId: string) {
  const last = useRef<Loaded>(NOTHING_LOADED);
  const load = useCallback(async (): Promise<Loaded> => {
    const kept = last.current;
    const quietly = async <T,>(read: Promise<T>, fallback: T): Promise<T> => {
      try {
        return await read;
      } catch (failure) {
        console.warn('[inventory] Background refresh failed.', errorMessage(failure));
        return fallback;
      }
    };
    const [items, products, business] = await Promise.all([
      quietly(dataSource.getAllStockItems(businessId), kept.items),
      quietly(dataSource.getAllProducts(businessId), kept.products),
      quietly(dataSource.getBusiness(businessId), null),
    ]);
    last.current = {
      items,
      products,
      businessType: business?.businessType ?? kept.businessType,
    };
    return last.current;
  }, [businessId]);
  return useLiveLoader(load, [businessId], NOTHING_LOADED);
}

/** Names of the branch's suppliers, offered on the form; none when they cannot be read. */
function useSupplierNames(businessId: string, branchId: string | null): string[] {
  const load = useCallback(async (): Promise<string[]> => {
    try {
      const suppliers = await dataSource.getSuppliers(businessId, branchId);
      return [...new Set(suppliers.map((supplier) => supplier.name).filter(Boolean))];
    } catch (failure) {
      console.warn('[inventory] supplier names unavailable:', errorMessage(failure));
      return [];
    }
  }, [businessId, branchId]);
  return useLiveLoader(load, [businessId, branchId], [] as string[]).data;
}

function StockManagement({ businessId, uid, displayName, role }: StockManagementProps) {
  const toast = useToast();
  const scope = useBranchScope(businessId);
  const catalogue = useCatalogue(businessId);
  const { items: allItems, products: allProducts, businessType } = catalogue.data;
  const branchId = scope.filterBranchId;
  const supplierNames = useSupplierNames(businessId, branchId);
  const items = useMemo(
    () => allItems.filter((item) => inBranch(item, branchId)),
    [allItems, branchId],
  );

  const [form, setForm] = useState<ItemForm>(() => asProduct(emptyItemForm(), 'other'));
  const [units, setUnits] = useState<ItemUnit[]>([]);
  const [editing, setEditing] = useState<StockItem | null>(null);
  const [saving, setSaving] = useState(false);
  const [formOpen, setFormOpen] = useState(true);
  const [failure, setFailure] = useState<string | null>(null);
  const [deleting, setDeleting] = useState<StockItem | null>(null);
  const [deletingBusy, setDeletingBusy] = useState(false);
  // The id a new item is added under, kept across failed attempts so a retry cannot add twice.
  const reservedId = useRef<string | null>(null);
  const formTop = useRef<HTMLDivElement>(null);
  const [params] = useSearchParams();
  const scannedBarcode = params.get('barcode');

  // A known business type gives a product being added the type's first category; a scanned
  // code the sale screen sends here starts a new product with that barcode.
  const [seenType, setSeenType] = useState<string | null>(null);
  if (seenType !== businessType) {
    setSeenType(businessType);
    if (editing === null) {
      setForm((current) =>
        current.type === 'product' ? asProduct(current, businessType) : current,
      );
    }
  }
  const [seenBarcode, setSeenBarcode] = useState<string | null>(null);
  if (scannedBarcode && scannedBarcode !== seenBarcode) {
    setSeenBarcode(scannedBarcode);
    setFormOpen(true);
    setEditing(null);
    setUnits([]);
    setForm({ ...asProduct(emptyItemForm(), businessType), barcode: scannedBarcode });
  }

  const actor: Actor = {
    businessId,
    uid,
    displayName,
    role,
    writeBranchId: scope.writeBranchId,
  };

  function resetForm() {
    setForm(emptyItemForm());
    setUnits([]);
    setEditing(null);
  }

  function fail(message: string) {
    setFailure(message);
    toast.show(`Error: ${message}`, 'error');
  }

  function announce() {
    window.dispatchEvent(new Event(DATA_CHANGED_EVENT));
    catalogue.reload();
  }

  async function save() {
    if (saving) return;
    const outcome = planItemSave(form, {
      nameLabel: nameLabel('product', businessType),
      editing,
      // A code is unique in the whole business, whichever branch holds it.
      products: allProducts,
      stockItems: allItems,
      advancedUnits: units,
      newId,
    });
    if (!outcome.ok) {
      fail(outcome.message);
      return;
    }
    setSaving(true);
    try {
      reservedId.current ??= newId();
      const result = await writeItemSave(
        dataSource,
        actor,
        outcome.plan,
        editing,
        reservedId.current,
      );
      reservedId.current = null;
      setFailure(null);
      toast.show(editing ? 'Item updated successfully.' : 'Item added successfully.', 'success');
      if (!result.noted) {
        toast.show(
          'Action saved: Inventory was updated, but the activity note could not be saved.',
        );
      }
      announce();
      resetForm();
    } catch (error) {
      console.warn('[inventory] save failed:', error);
      fail(errorMessage(error) || 'Could not create item.');
    } finally {
      setSaving(false);
    }
  }

  const startEdit = useCallback((item: StockItem) => {
    const opened = formFromItem(item);
    setForm(opened.form);
    setUnits(opened.units);
    setEditing(item);
    setFailure(null);
    setFormOpen(true);
    formTop.current?.scrollIntoView({ block: 'start' });
  }, []);

  const askDelete = useCallback((item: StockItem) => setDeleting(item), []);

  async function confirmDelete() {
    if (deleting === null) return;
    setDeletingBusy(true);
    try {
      const result = await writeItemDelete(dataSource, actor, deleting);
      toast.show('Item deleted successfully.', 'success');
      if (!result.noted) {
        toast.show(
          'Action saved: Inventory was updated, but the activity note could not be saved.',
        );
      }
      if (editing?.id === deleting.id) resetForm();
      announce();
    } catch (error) {
      console.warn('[inventory] delete failed:', error);
      fail(errorMessage(error) || 'Could not delete item.');
    } finally {
      setDeletingBusy(false);
      setDeleting(null);
    }
  }

  return (
    <Page
      title={TITLE}
      subtitle="Add and manage store stock (products, goods, and services)."
      actions={<Link to="/help/inventory">Help</Link>}
    >
      <div className="k-inventory">
        {hasPendingConflict([...allItems, ...allProducts]) ? (
          <Banner tone="warning" title="Offline changes need your attention">
            Some stock items have sync conflicts or were modified offline while stock changed on the
            server. An administrator has been notified to review and resolve these conflicts.
          </Banner>
        ) : null}
        <div ref={formTop}>
          <ItemFormCard
            form={form}
            onForm={(change) => setForm(change)}
            units={units}
            onUnits={setUnits}
            businessType={businessType}
            currencyCode={getCurrency().code}
            editing={editing !== null}
            saving={saving}
            supplierNames={supplierNames}
            newId={newId}
            onSubmit={() => void save()}
            onCancel={resetForm}
            open={formOpen}
            onOpen={setFormOpen}
          />
        </div>
        <ItemsCard
          items={items}
          loading={catalogue.loading}
          failure={failure}
          deletingId={deletingBusy ? (deleting?.id ?? null) : null}
          branchKey={scope.filterBranchId}
          onEdit={startEdit}
          onDelete={askDelete}
        />
      </div>
      <ConfirmDialog
        open={deleting !== null}
        title="Delete item?"
        message="This will permanently remove the item from inventory. This action cannot be undone."
        confirmLabel="Delete"
        tone="danger"
        busy={deletingBusy}
        onConfirm={() => void confirmDelete()}
        onCancel={() => setDeleting(null)}
      />
    </Page>
  );
}
