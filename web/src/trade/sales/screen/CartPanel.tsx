// The right panel: the cart's lines with their amounts, the total, and how the customer pays.

import { formatMoney } from '../../../platform/money';
import { Button, Card, Select, TextField } from '../../../ui';
import { type Debtor, formatQuantity } from '../../../data/facade';
import {
  balanceDue,
  cartTotal,
  completeButtonLabel,
  lineAmount,
  withClientName,
  type CartLine,
  type PaymentState,
  type PaymentStatus,
} from './cart';

const STATUS_OPTIONS: { value: PaymentStatus; label: string }[] = [
  { value: 'paid', label: 'Paid in Full' },
  { value: 'partial', label: 'Partial Payment' },
  { value: 'credit', label: 'Credit Sale' },
];

export interface CartPanelProps {
  full: boolean;
  lines: readonly CartLine[];
  onRemove: (key: string) => void;
  payment: PaymentState;
  onPaymentChange: (payment: PaymentState) => void;
  debtors: readonly Debtor[];
  saving: boolean;
  /** A cart being saved, or in doubt after no answer: shown as it was sent, not editable. */
  frozen?: boolean;
}

export function CartPanel(props: CartPanelProps) {
  const { full, lines, onRemove, payment, onPaymentChange, debtors, saving } = props;
  const frozen = props.frozen === true;
  const total = cartTotal(lines);
  return (
    <Card
      className="k-sale__cart-card"
      title={`Sale cart (${lines.length})`}
      subtitle="Review the items, set the client name, then complete the sale."
    >
      {lines.length === 0 ? (
        <div className="k-sale__cart-empty">
          <p className="k-sale__cart-empty-title">Cart is empty</p>
          <p>Add a product, item, or service from the left panel.</p>
        </div>
      ) : (
        <ul className="k-sale__lines" aria-label="Cart lines">
          {lines.map((line) => (
            <CartRow key={line.key} line={line} onRemove={frozen ? null : onRemove} />
          ))}
        </ul>
      )}
      <div className="k-sale__total">
        <span>Total</span>
        <strong data-testid="cart-total">{formatMoney(total)}</strong>
      </div>
      <fieldset className="k-sale__payment-set" disabled={frozen}>
        {full ? (
          <PaymentFields
            payment={payment}
            onChange={onPaymentChange}
            debtors={debtors}
            total={total}
          />
        ) : (
          <TextField
            label="Client name (optional)"
            value={payment.clientName}
            onChange={(event) => onPaymentChange({ ...payment, clientName: event.target.value })}
          />
        )}
      </fieldset>
      <Button type="submit" size="lg" block loading={saving} disabled={lines.length === 0}>
        {completeButtonLabel(lines.length, saving, frozen)}
      </Button>
    </Card>
  );
}

function CartRow({ line, onRemove }: { line: CartLine; onRemove: ((key: string) => void) | null }) {
  const showsStock = line.soldUnit !== line.unit;
  return (
    <li className="k-sale__line">
      <div className="k-sale__line-main">
        <span className="k-sale__line-name">{line.name}</span>
        <span className="k-sale__line-qty">
          {formatQuantity(line.soldQuantity)} {line.soldUnit} x {formatMoney(line.unitPrice)}
          {showsStock ? ` (${formatQuantity(line.quantity)} ${line.unit} stock)` : ''}
        </span>
      </div>
      <span className="k-sale__line-amount">{formatMoney(lineAmount(line))}</span>
      {onRemove ? (
        <Button
          size="sm"
          variant="ghost"
          aria-label={`Remove ${line.name}`}
          onClick={() => onRemove(line.key)}
        >
          Remove
        </Button>
      ) : null}
    </li>
  );
}

interface PaymentFieldsProps {
  payment: PaymentState;
  onChange: (payment: PaymentState) => void;
  debtors: readonly Debtor[];
  total: number;
}

function PaymentFields({ payment, onChange, debtors, total }: PaymentFieldsProps) {
  const set = (changes: Partial<PaymentState>) => onChange({ ...payment, ...changes });
  const paid = payment.status === 'paid';
  return (
    <div className="k-sale__payment">
      <Select
        label="Payment status"
        value={payment.status}
        onChange={(event) => set({ status: event.target.value as PaymentStatus })}
        options={STATUS_OPTIONS}
      />
      {paid ? null : (
        <Select
          label="Existing debtor (optional)"
          value={payment.debtorId}
          onChange={(event) => {
            const debtor = debtors.find((candidate) => candidate.id === event.target.value);
            set(
              debtor
                ? { debtorId: debtor.id, clientName: debtor.name, phone: debtor.phone ?? '' }
                : { debtorId: '' },
            );
          }}
          options={[
            { value: '', label: 'Create/find by details' },
            ...debtors.map((debtor) => ({
              value: debtor.id,
              label: `${debtor.name} - ${formatMoney(debtor.currentBalance)}`,
            })),
          ]}
        />
      )}
      <TextField
        label={paid ? 'Client name (optional)' : 'Customer / debtor name *'}
        value={payment.clientName}
        autoComplete="off"
        onChange={(event) => onChange(withClientName(payment, event.target.value))}
      />
      {paid ? null : (
        <>
          <TextField
            label="Phone *"
            type="tel"
            value={payment.phone}
            autoComplete="off"
            onChange={(event) => set({ phone: event.target.value })}
          />
          {payment.status === 'partial' ? (
            <TextField
              label="Amount paid *"
              type="number"
              inputMode="decimal"
              min={0}
              max={total}
              value={payment.amountPaid}
              onChange={(event) => set({ amountPaid: event.target.value })}
            />
          ) : null}
          <TextField
            label="Due date"
            type="date"
            value={payment.dueDate}
            onChange={(event) => set({ dueDate: event.target.value })}
          />
          <TextField
            label="Notes"
            value={payment.notes}
            onChange={(event) => set({ notes: event.target.value })}
          />
          <p className="k-sale__balance">
            Balance: <strong>{formatMoney(balanceDue(payment, total))}</strong>
          </p>
        </>
      )}
    </div>
  );
}
