// The form for a new debtor. One key per filled-in form: sending it again after a failure that
// reached the store anyway answers the same debtor instead of making a second.

import { useState, type FormEvent } from 'react';
import { dataSource } from '../../../data/facade';
import { errorMessage } from '../../../lib/errors';
import { Banner, Button, Dialog, Form, FormGrid, TextField } from '../../../ui';

interface CreateDebtorDialogProps {
  open: boolean;
  businessId: string;
  branchId: string | null;
  onClose: () => void;
  onSaved: () => void;
}

function newKey(): string {
  return crypto.randomUUID();
}

export function CreateDebtorDialog({
  open,
  businessId,
  branchId,
  onClose,
  onSaved,
}: CreateDebtorDialogProps) {
  const [name, setName] = useState('');
  const [phone, setPhone] = useState('');
  const [email, setEmail] = useState('');
  const [creditLimit, setCreditLimit] = useState('0');
  const [notes, setNotes] = useState('');
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [key, setKey] = useState(newKey);

  async function save(event?: FormEvent) {
    event?.preventDefault();
    if (name.trim() === '' || saving) return;
    setSaving(true);
    try {
      const limit = Number(creditLimit);
      await dataSource.createDebtor(
        businessId,
        branchId,
        name,
        phone,
        email,
        null,
        Number.isFinite(limit) && limit > 0 ? limit : 0,
        notes,
        key,
      );
      setName('');
      setPhone('');
      setEmail('');
      setNotes('');
      setError(null);
      setKey(newKey());
      onSaved();
    } catch (failure) {
      console.warn('[debtors] could not create the debtor:', failure);
      setError(errorMessage(failure));
    } finally {
      setSaving(false);
    }
  }

  return (
    <Dialog
      open={open}
      title="Create debtor"
      onClose={onClose}
      busy={saving}
      footer={
        <>
          <Button variant="secondary" onClick={onClose} disabled={saving}>
            Cancel
          </Button>
          <Button onClick={() => void save()} loading={saving} disabled={name.trim() === ''}>
            {saving ? 'Saving...' : 'Save debtor'}
          </Button>
        </>
      }
    >
      <Form onSubmit={(event) => void save(event)}>
        {error ? <Banner tone="error">{error}</Banner> : null}
        <TextField
          label="Customer name"
          required
          value={name}
          onChange={(event) => setName(event.target.value)}
        />
        <FormGrid>
          <TextField
            label="Phone"
            type="tel"
            value={phone}
            onChange={(event) => setPhone(event.target.value)}
          />
          <TextField
            label="Email"
            type="email"
            value={email}
            onChange={(event) => setEmail(event.target.value)}
          />
        </FormGrid>
        <TextField
          label="Credit limit"
          type="number"
          min={0}
          step="any"
          value={creditLimit}
          onChange={(event) => setCreditLimit(event.target.value)}
        />
        <TextField label="Notes" value={notes} onChange={(event) => setNotes(event.target.value)} />
        {/* Enter in a field submits the form. */}
        <button type="submit" hidden aria-hidden="true" tabIndex={-1} />
      </Form>
    </Dialog>
  );
}
