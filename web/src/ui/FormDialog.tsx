import { useId, type FormEvent, type ReactNode } from 'react';
import { Banner } from './Banner';
import { Button } from './Button';
import { Dialog } from './Dialog';
import { Form } from './Stack';

export interface FormDialogProps {
  open: boolean;
  title: ReactNode;
  description?: ReactNode;
  onClose: () => void;
  size?: 'sm' | 'md' | 'lg';
  /** The form's id; the footer's submit button is tied to it. */
  id?: string;
  /** The submit button's text. */
  submitLabel: ReactNode;
  submitDisabled?: boolean;
  /** While true the submit button spins, Cancel is disabled and Escape or the backdrop do nothing. */
  saving: boolean;
  /** Shown above the fields. */
  error: string | null;
  /** Called with the browser's own submission already prevented. */
  onSubmit: (event: FormEvent<HTMLFormElement>) => void;
  children: ReactNode;
}

/**
 * A dialog holding one form, with Cancel and a submit button at the bottom. The submit button
 * sits outside the form but belongs to it, so Enter in a field and a press of the button both
 * arrive as one submit event.
 */
export function FormDialog({
  open,
  title,
  description,
  onClose,
  size,
  id,
  submitLabel,
  submitDisabled = false,
  saving,
  error,
  onSubmit,
  children,
}: FormDialogProps) {
  const ownId = useId();
  const formId = id ?? ownId;
  return (
    <Dialog
      open={open}
      title={title}
      {...(description === undefined ? {} : { description })}
      {...(size === undefined ? {} : { size })}
      onClose={onClose}
      busy={saving}
      footer={
        <>
          <Button variant="secondary" onClick={onClose} disabled={saving}>
            Cancel
          </Button>
          <Button type="submit" form={formId} loading={saving} disabled={submitDisabled}>
            {submitLabel}
          </Button>
        </>
      }
    >
      <Form
        id={formId}
        onSubmit={(event) => {
          event.preventDefault();
          onSubmit(event);
        }}
      >
        {error ? <Banner tone="error">{error}</Banner> : null}
        {children}
      </Form>
    </Dialog>
  );
}
