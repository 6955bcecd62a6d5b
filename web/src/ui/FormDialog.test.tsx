// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import type { FormEvent } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { FormDialog } from './FormDialog';

interface Options {
  saving?: boolean;
  error?: string | null;
  submitDisabled?: boolean;
}

function renderDialog({ saving = false, error = null, submitDisabled = false }: Options = {}) {
  const submitted: boolean[] = [];
  const onSubmit = vi.fn((event: FormEvent<HTMLFormElement>) => {
    submitted.push(event.defaultPrevented);
  });
  const onClose = vi.fn();
  render(
    <FormDialog
      open
      title="Record payment"
      onClose={onClose}
      saving={saving}
      error={error}
      submitLabel="Save payment"
      submitDisabled={submitDisabled}
      onSubmit={onSubmit}
    >
      <label>
        Amount
        <input name="amount" />
      </label>
    </FormDialog>,
  );
  return { onSubmit, onClose, submitted };
}

describe('FormDialog', () => {
  afterEach(cleanup);

  it('submits its form from the footer button with the page load prevented', () => {
    const { onSubmit, submitted } = renderDialog();
    fireEvent.click(screen.getByRole('button', { name: 'Save payment' }));
    expect(onSubmit).toHaveBeenCalledTimes(1);
    expect(submitted).toEqual([true]);
  });

  it('shows the error above the fields', () => {
    renderDialog({ error: 'Amount must be more than zero.' });
    const alert = screen.getByRole('alert');
    expect(alert.textContent).toContain('Amount must be more than zero.');
    expect(
      alert.compareDocumentPosition(screen.getByLabelText('Amount')) &
        Node.DOCUMENT_POSITION_FOLLOWING,
    ).toBeTruthy();
  });

  it.each([
    { state: 'idle', options: {}, closes: true, submits: true },
    { state: 'saving', options: { saving: true }, closes: false, submits: false },
    { state: 'submit disabled', options: { submitDisabled: true }, closes: true, submits: false },
  ])('$state: Escape, backdrop and Cancel close=$closes, submit=$submits', (row) => {
    const { onSubmit, onClose } = renderDialog(row.options);
    const dialog = screen.getByRole('dialog');
    fireEvent.keyDown(dialog, { key: 'Escape' });
    fireEvent.mouseDown(dialog.parentElement as HTMLElement);
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    fireEvent.click(screen.getByRole('button', { name: 'Save payment' }));
    expect(onClose).toHaveBeenCalledTimes(row.closes ? 3 : 0);
    expect(onSubmit).toHaveBeenCalledTimes(row.submits ? 1 : 0);
  });
});
