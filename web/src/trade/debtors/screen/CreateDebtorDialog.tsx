// The form for a new debtor. One key per filled-in form: sending it again after a failure that
// reached the store anyway answers the same debtor instead of making a second.

import { useState } from 'react';
import { dataSource } from '../../../data/facade';
import { FormDialog, FormGrid, TextField, useSaving } from '../../../ui';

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
  const { saving, error, run } = useSaving('debtors');
  const [key, setKey] = useState(newKey);

  async function save() {
    if (name.trim() === '' || saving) return;
    await run('create debtor', async () => {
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
      setKey(newKey());
      onSaved();
    });
  }

  return (
    <FormDialog
      open={open}
      title="Create debtor"
      onClose={onClose}
      saving={saving}
      error={error}
      submitLabel={saving ? 'Saving...' : 'Save debtor'}
      submitDisabled={name.trim() === ''}
      onSubmit={() => void save()}
    >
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
    </FormDialog>
  );
}
