// A debtor's statement: every credit sale, payment and write-off by date, with the payment and
// write-off that settle what is owed.

import { useEffect, useState } from 'react';
import { dataSource } from '../../../data/facade';
import { hasPermission } from '../../../identity/auth';
import { errorMessage } from '../../../lib/errors';
import { formatMoney } from '../../../platform/money';
import {
  Banner,
  Button,
  ConfirmDialog,
  Dialog,
  FormDialog,
  Select,
  Table,
  TextField,
  useSaving,
  type TableColumn,
} from '../../../ui';
import { PAYMENT_METHODS, type Debtor, type DebtorLedger } from '../records';
import {
  localDate,
  paymentAmountProblem,
  paymentTimestamp,
  receivedOn,
  statementRows,
  statementSummary,
  todayInputValue,
  WRITE_OFF_DEFAULT_NOTE,
  type StatementRow,
} from './debtor-view';

interface StatementDialogProps {
  debtor: Debtor | null;
  businessId: string;
  role: string | null;
  onClose: () => void;
  /** The amount received today in the statement just read. */
  onLedger: (receivedToday: number) => void;
  /** A payment or write-off was saved. */
  onChanged: () => void;
}

const EMPTY_LEDGER: DebtorLedger = { transactions: [], payments: [] };

function amountCell(amount: number): string {
  return amount === 0 ? '-' : formatMoney(amount);
}

// On a phone the entry carries its date and amount, and the other columns give way.
function entryCell(row: StatementRow) {
  const amount =
    row.debit !== 0 ? `Debit ${formatMoney(row.debit)}` : `Credit ${formatMoney(row.credit)}`;
  return (
    <>
      {row.entry}
      <span className="k-debtors__phone-only">
        {localDate(row.date)} · {amount}
      </span>
    </>
  );
}

const COLUMNS: TableColumn<StatementRow>[] = [
  { key: 'date', header: 'Date', cell: (row) => localDate(row.date), hideOnPhone: true },
  { key: 'entry', header: 'Entry', cell: entryCell },
  {
    key: 'debit',
    header: 'Debit',
    cell: (row) => amountCell(row.debit),
    align: 'end',
    hideOnPhone: true,
  },
  {
    key: 'credit',
    header: 'Credit',
    cell: (row) => amountCell(row.credit),
    align: 'end',
    hideOnPhone: true,
  },
  {
    key: 'balance',
    header: 'Balance',
    cell: (row) => amountCell(row.balance),
    align: 'end',
    hideOnPhone: true,
  },
];

interface LedgerRead {
  debtorId: string;
  ledger: DebtorLedger;
  error: string | null;
}

/** The statement of the opened debtor; a read for another debtor counts as still loading. */
function useLedger(businessId: string, debtor: Debtor | null, onLedger: (n: number) => void) {
  const [read, setRead] = useState<LedgerRead | null>(null);
  const debtorId = debtor?.id ?? null;
  useEffect(() => {
    if (debtorId === null) return undefined;
    let current = true;
    dataSource
      .getDebtorLedger(businessId, debtorId)
      .then((ledger) => {
        if (!current) return;
        setRead({ debtorId, ledger, error: null });
        onLedger(receivedOn(ledger.payments, new Date()));
      })
      .catch((failure: unknown) => {
        console.warn('[debtors] could not read the statement:', failure);
        if (current) setRead({ debtorId, ledger: EMPTY_LEDGER, error: errorMessage(failure) });
      });
    return () => {
      current = false;
    };
    // The callback is the screen's state setter; only another debtor needs a new read.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [businessId, debtorId]);
  const fresh = read !== null && read.debtorId === debtorId;
  return {
    ledger: fresh ? read.ledger : EMPTY_LEDGER,
    loading: !fresh,
    error: fresh ? read.error : null,
  };
}

export function StatementDialog({
  debtor,
  businessId,
  role,
  onClose,
  onLedger,
  onChanged,
}: StatementDialogProps) {
  const { ledger, loading, error } = useLedger(businessId, debtor, onLedger);
  const [paying, setPaying] = useState(false);
  const [writingOff, setWritingOff] = useState(false);
  const [writeOffNotes, setWriteOffNotes] = useState('');
  const [busy, setBusy] = useState(false);
  const [actionError, setActionError] = useState<string | null>(null);

  if (debtor === null) return null;
  const summary = statementSummary(debtor, ledger);
  const owes = debtor.currentBalance > 0;

  function close() {
    setPaying(false);
    setWritingOff(false);
    setActionError(null);
    onClose();
  }

  async function writeOff(target: Debtor) {
    setBusy(true);
    try {
      await dataSource.writeOffDebt(
        businessId,
        target.branchId,
        target.id,
        writeOffNotes.trim() || WRITE_OFF_DEFAULT_NOTE,
      );
      setWritingOff(false);
      setWriteOffNotes('');
      setActionError(null);
      onChanged();
    } catch (failure) {
      console.warn('[debtors] write-off failed:', failure);
      setActionError(errorMessage(failure));
    } finally {
      setBusy(false);
    }
  }

  return (
    <>
      <Dialog
        open={!paying && !writingOff}
        title={`${debtor.name} — Statement`}
        onClose={close}
        size="lg"
        footer={
          <>
            <Button variant="secondary" onClick={close}>
              Close
            </Button>
            {owes && hasPermission(role, 'write_off_debt') ? (
              <Button variant="danger" onClick={() => setWritingOff(true)}>
                Write off debt
              </Button>
            ) : null}
            {owes && hasPermission(role, 'receive_debtor_payment') ? (
              <Button onClick={() => setPaying(true)}>Record payment</Button>
            ) : null}
          </>
        }
      >
        {error ? <Banner tone="error">{error}</Banner> : null}
        {actionError ? <Banner tone="error">{actionError}</Banner> : null}
        <div className="k-debtors__summary">
          <span>Opening: {formatMoney(summary.opening)}</span>
          <span>Credit sales: {formatMoney(summary.creditSales)}</span>
          <span>Closing: {formatMoney(summary.closing)}</span>
        </div>
        <Table
          caption="Statement"
          columns={COLUMNS}
          rows={statementRows(ledger)}
          rowKey={(row) => row.key}
          empty={loading ? 'Loading...' : 'No entries yet.'}
        />
      </Dialog>
      <PaymentDialog
        open={paying}
        debtor={debtor}
        businessId={businessId}
        onCancel={() => setPaying(false)}
        onSaved={() => {
          setPaying(false);
          onChanged();
        }}
      />
      <ConfirmDialog
        open={writingOff}
        title="Write off debt"
        message={`Write off ${formatMoney(debtor.currentBalance)} for ${debtor.name}? This creates a permanent adjustment.`}
        confirmLabel="Write off debt"
        tone="danger"
        busy={busy}
        onConfirm={() => void writeOff(debtor)}
        onCancel={() => setWritingOff(false)}
      >
        {actionError ? <Banner tone="error">{actionError}</Banner> : null}
        <TextField
          label="Notes"
          placeholder={WRITE_OFF_DEFAULT_NOTE}
          value={writeOffNotes}
          onChange={(event) => setWriteOffNotes(event.target.value)}
        />
      </ConfirmDialog>
    </>
  );
}

interface PaymentDialogProps {
  open: boolean;
  debtor: Debtor;
  businessId: string;
  onCancel: () => void;
  onSaved: () => void;
}

function PaymentDialog({ open, debtor, businessId, onCancel, onSaved }: PaymentDialogProps) {
  const [amount, setAmount] = useState('');
  const [method, setMethod] = useState<string>('cash');
  const [day, setDay] = useState(() => todayInputValue(new Date()));
  const [notes, setNotes] = useState('');
  const { saving, error, setError, run } = useSaving('debtors');
  const [key, setKey] = useState(() => crypto.randomUUID());

  async function save() {
    const value = Number(amount);
    const problem = paymentAmountProblem(value, debtor.currentBalance);
    if (problem !== null) {
      setError(problem);
      return;
    }
    await run('payment', async () => {
      await dataSource.recordDebtorPayment(
        businessId,
        debtor.branchId,
        debtor.id,
        value,
        method,
        paymentTimestamp(day, new Date()),
        notes,
        key,
      );
      setAmount('');
      setNotes('');
      setKey(crypto.randomUUID());
      onSaved();
    });
  }

  return (
    <FormDialog
      open={open}
      title="Record debtor payment"
      description={`${debtor.name} owes ${formatMoney(debtor.currentBalance)}.`}
      onClose={onCancel}
      saving={saving}
      error={error}
      submitLabel="Save payment"
      onSubmit={() => void save()}
    >
      <TextField
        label="Amount paid"
        type="number"
        min={0.01}
        max={debtor.currentBalance}
        step="0.01"
        required
        value={amount}
        onChange={(event) => setAmount(event.target.value)}
      />
      <Select
        label="Payment method"
        value={method}
        onChange={(event) => setMethod(event.target.value)}
        options={PAYMENT_METHODS.map((value) => ({ value, label: value }))}
      />
      <TextField
        label="Payment date"
        type="date"
        value={day}
        onChange={(event) => setDay(event.target.value)}
      />
      <TextField label="Notes" value={notes} onChange={(event) => setNotes(event.target.value)} />
    </FormDialog>
  );
}
