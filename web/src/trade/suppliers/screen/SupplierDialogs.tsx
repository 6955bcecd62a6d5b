// The supplier screen's dialogs: a new supplier, a supplier's statement, and from the statement
// a purchase (which receives the stock) or a payment.

import { useCallback, useEffect, useState } from 'react';
import { dataSource, useLiveLoader, type StockItem } from '../../../data/facade';
import { hasPermission } from '../../../identity/auth';
import { formatMoney } from '../../../platform/money';
import {
  Banner,
  Button,
  Dialog,
  FormDialog,
  FormGrid,
  Select,
  Table,
  TextField,
  useSaving,
  type TableColumn,
} from '../../../ui';
import {
  PAYMENT_METHODS,
  SUPPLIER_NAME_REQUIRED,
  type PaymentMethod,
  type PurchaseRecord,
  type Supplier,
  type SupplierLedger,
  type SupplierPayment,
} from '../records';
import {
  EMPTY_PURCHASE_FORM,
  emptyPaymentForm,
  localDay,
  paymentFromForm,
  purchasableItems,
  purchaseFromForm,
  purchaseSummary,
  receivedText,
  statementTotals,
  withChosenItem,
  type PaymentForm,
  type PurchaseForm,
} from './supplier-view';

function optional(text: string): string | null {
  const trimmed = text.trim();
  return trimmed === '' ? null : trimmed;
}

// ---------------------------------------------------------------------------------------------

interface SupplierFields {
  name: string;
  phone: string;
  email: string;
  contactPerson: string;
  notes: string;
}

const NO_FIELDS: SupplierFields = { name: '', phone: '', email: '', contactPerson: '', notes: '' };

export interface CreateSupplierDialogProps {
  open: boolean;
  businessId: string;
  branchId: string | null;
  onClose: () => void;
  onSaved: () => void;
}

export function CreateSupplierDialog({
  open,
  businessId,
  branchId,
  onClose,
  onSaved,
}: CreateSupplierDialogProps) {
  const [fields, setFields] = useState<SupplierFields>(NO_FIELDS);
  const { saving, error, setError, run } = useSaving('suppliers');
  const set = (key: keyof SupplierFields) => (value: string) =>
    setFields((now) => ({ ...now, [key]: value }));

  async function save() {
    if (fields.name.trim() === '') {
      setError(SUPPLIER_NAME_REQUIRED);
      return;
    }
    await run('create supplier', async () => {
      await dataSource.createSupplier({
        businessId,
        branchId,
        name: fields.name.trim(),
        phone: fields.phone.trim(),
        email: optional(fields.email),
        contactPerson: optional(fields.contactPerson),
        notes: optional(fields.notes),
      });
      setFields(NO_FIELDS);
      onSaved();
    });
  }

  return (
    <FormDialog
      open={open}
      title="Create supplier"
      onClose={onClose}
      id="k-create-supplier"
      saving={saving}
      error={error}
      submitLabel="Save supplier"
      onSubmit={() => void save()}
    >
      <TextField
        label="Supplier name *"
        value={fields.name}
        onChange={(e) => set('name')(e.target.value)}
      />
      <FormGrid>
        <TextField
          label="Phone"
          value={fields.phone}
          onChange={(e) => set('phone')(e.target.value)}
        />
        <TextField
          label="Email"
          type="email"
          value={fields.email}
          onChange={(e) => set('email')(e.target.value)}
        />
      </FormGrid>
      <TextField
        label="Contact person"
        value={fields.contactPerson}
        onChange={(e) => set('contactPerson')(e.target.value)}
      />
      <TextField
        label="Notes"
        value={fields.notes}
        onChange={(e) => set('notes')(e.target.value)}
      />
    </FormDialog>
  );
}

// ---------------------------------------------------------------------------------------------

const NO_LEDGER: SupplierLedger = { purchases: [], payments: [] };

export interface StatementDialogProps {
  supplier: Supplier;
  items: readonly StockItem[];
  role: string;
  /** The statement's payments, each time they are read. */
  onPayments: (payments: SupplierPayment[]) => void;
  onClose: () => void;
  onChanged: () => void;
}

export function StatementDialog({
  supplier,
  items,
  role,
  onPayments,
  onClose,
  onChanged,
}: StatementDialogProps) {
  const load = useCallback(
    () => dataSource.getSupplierLedger(supplier.businessId, supplier.id),
    [supplier.businessId, supplier.id],
  );
  const ledger = useLiveLoader(load, [supplier.businessId, supplier.id], NO_LEDGER);
  const [entry, setEntry] = useState<'purchase' | 'payment' | null>(null);
  useEffect(() => onPayments(ledger.data.payments), [ledger.data.payments, onPayments]);

  const totals = statementTotals(supplier, ledger.data);
  const columns: TableColumn<PurchaseRecord>[] = [
    {
      key: 'date',
      header: 'Date',
      cell: (row) => new Date(row.purchaseDate).toLocaleDateString(),
    },
    {
      key: 'invoice',
      header: 'Invoice',
      hideOnPhone: true,
      cell: (row) => row.invoiceNumber || '-',
    },
    {
      key: 'total',
      header: 'Purchase',
      align: 'end',
      cell: (row) => formatMoney(row.purchaseTotal),
    },
    {
      key: 'paid',
      header: 'Paid',
      align: 'end',
      hideOnPhone: true,
      cell: (row) => formatMoney(row.amountPaid),
    },
    {
      key: 'balance',
      header: 'Balance',
      align: 'end',
      cell: (row) => formatMoney(row.balanceAmount),
    },
  ];

  function saved() {
    setEntry(null);
    onClose();
    onChanged();
  }

  return (
    <>
      <Dialog
        open={entry === null}
        size="lg"
        title={`${supplier.name} — Statement`}
        onClose={onClose}
        footer={
          <>
            {hasPermission(role, 'record_purchase') ? (
              <Button variant="secondary" onClick={() => setEntry('purchase')}>
                Record purchase
              </Button>
            ) : null}
            {supplier.currentBalance > 0 && hasPermission(role, 'record_supplier_payment') ? (
              <Button onClick={() => setEntry('payment')}>Record payment</Button>
            ) : null}
          </>
        }
      >
        {ledger.error ? <Banner tone="error">{ledger.error}</Banner> : null}
        <p className="k-suppliers__totals">
          <span>Purchases: {formatMoney(totals.purchases)}</span>
          <span>Payments: {formatMoney(totals.payments)}</span>
          <span>Balance: {formatMoney(totals.balance)}</span>
        </p>
        <Table
          caption="Purchases"
          columns={columns}
          rows={ledger.data.purchases}
          rowKey={(row) => row.id}
          empty={ledger.loading ? 'Loading…' : 'No purchases yet.'}
        />
      </Dialog>
      <PurchaseDialog
        open={entry === 'purchase'}
        supplier={supplier}
        items={purchasableItems(items, supplier.branchId)}
        onClose={() => setEntry(null)}
        onSaved={saved}
      />
      <PaymentDialog
        open={entry === 'payment'}
        supplier={supplier}
        onClose={() => setEntry(null)}
        onSaved={saved}
      />
    </>
  );
}

// ---------------------------------------------------------------------------------------------

interface EntryDialogProps {
  open: boolean;
  supplier: Supplier;
  onClose: () => void;
  onSaved: () => void;
}

function PurchaseDialog({
  open,
  supplier,
  items,
  onClose,
  onSaved,
}: EntryDialogProps & { items: StockItem[] }) {
  const [form, setForm] = useState<PurchaseForm>(EMPTY_PURCHASE_FORM);
  const { saving, error, setError, run } = useSaving('suppliers');
  const set = (key: keyof PurchaseForm) => (value: string) =>
    setForm((now) => ({ ...now, [key]: value }));
  const item = items.find((candidate) => candidate.id === form.itemId);
  const summary = purchaseSummary(form);
  const received = receivedText(form, item);

  async function save() {
    const checked = purchaseFromForm(form, supplier, item);
    if (!checked.ok) {
      setError(checked.message);
      return;
    }
    await run('record purchase', async () => {
      await dataSource.recordPurchase(checked.value);
      setForm(EMPTY_PURCHASE_FORM);
      onSaved();
    });
  }

  return (
    <FormDialog
      open={open}
      title="Purchase entry"
      description={supplier.name}
      onClose={onClose}
      id="k-purchase-entry"
      saving={saving}
      error={error}
      submitLabel="Receive stock & save purchase"
      submitDisabled={item === undefined}
      onSubmit={() => void save()}
    >
      <Select
        label="Stock item"
        value={form.itemId}
        options={[
          { value: '', label: 'Select stock item' },
          ...items.map((candidate) => ({ value: candidate.id, label: candidate.name })),
        ]}
        onChange={(event) =>
          setForm((now) =>
            withChosenItem(
              now,
              items.find((candidate) => candidate.id === event.target.value),
            ),
          )
        }
      />
      <TextField
        label="Invoice number"
        value={form.invoiceNumber}
        onChange={(e) => set('invoiceNumber')(e.target.value)}
      />
      <FormGrid>
        <TextField
          label="Quantity"
          type="number"
          min={0}
          step="any"
          inputMode="decimal"
          value={form.quantity}
          onChange={(e) => set('quantity')(e.target.value)}
        />
        <TextField
          label="Unit"
          value={form.unit}
          {...(received === null ? {} : { hint: `Stock receives ${received}` })}
          onChange={(e) => set('unit')(e.target.value)}
        />
        <TextField
          label="Buying price"
          type="number"
          min={0}
          step="any"
          inputMode="decimal"
          value={form.buyingPrice}
          onChange={(e) => set('buyingPrice')(e.target.value)}
        />
        <TextField
          label="Amount paid"
          type="number"
          min={0}
          step="any"
          inputMode="decimal"
          value={form.amountPaid}
          onChange={(e) => set('amountPaid')(e.target.value)}
        />
        <TextField
          label="Due date"
          type="date"
          value={form.dueDate}
          onChange={(e) => set('dueDate')(e.target.value)}
        />
      </FormGrid>
      <TextField label="Notes" value={form.notes} onChange={(e) => set('notes')(e.target.value)} />
      <p className="k-suppliers__totals">
        <span>Total purchase value: {formatMoney(summary.total)}</span>
        <span>Balance owed: {formatMoney(summary.owed)}</span>
      </p>
    </FormDialog>
  );
}

// ---------------------------------------------------------------------------------------------

const METHOD_OPTIONS = PAYMENT_METHODS.map((method) => ({ value: method, label: method }));

function PaymentDialog({ open, supplier, onClose, onSaved }: EntryDialogProps) {
  const [today] = useState(() => localDay(Date.now()));
  const [form, setForm] = useState<PaymentForm>(() => emptyPaymentForm(today));
  const { saving, error, setError, run } = useSaving('suppliers');
  const set = (key: keyof PaymentForm) => (value: string) =>
    setForm((now) => ({ ...now, [key]: value }));

  async function save() {
    const checked = paymentFromForm(form, supplier, today, new Date());
    if (!checked.ok) {
      setError(checked.message);
      return;
    }
    await run('record payment', async () => {
      await dataSource.recordSupplierPayment(checked.value);
      setForm(emptyPaymentForm(today));
      onSaved();
    });
  }

  return (
    <FormDialog
      open={open}
      title="Supplier payment"
      description={`${supplier.name} — Balance: ${formatMoney(supplier.currentBalance)}`}
      onClose={onClose}
      id="k-supplier-payment"
      saving={saving}
      error={error}
      submitLabel="Save payment"
      onSubmit={() => void save()}
    >
      <FormGrid>
        <TextField
          label="Amount"
          type="number"
          min={0.01}
          max={supplier.currentBalance}
          step="any"
          inputMode="decimal"
          value={form.amount}
          onChange={(e) => set('amount')(e.target.value)}
        />
        <Select
          label="Payment method"
          value={form.method}
          options={METHOD_OPTIONS}
          onChange={(e) => setForm((now) => ({ ...now, method: e.target.value as PaymentMethod }))}
        />
        <TextField
          label="Payment date"
          type="date"
          value={form.date}
          onChange={(e) => set('date')(e.target.value)}
        />
      </FormGrid>
      <TextField label="Notes" value={form.notes} onChange={(e) => set('notes')(e.target.value)} />
    </FormDialog>
  );
}
