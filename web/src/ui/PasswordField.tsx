import { useState, type InputHTMLAttributes, type ReactNode } from 'react';
import { Field } from './Field';

export const PASSWORD_MIN_LENGTH = 8;

export interface PasswordFieldProps extends Omit<
  InputHTMLAttributes<HTMLInputElement>,
  'type' | 'children'
> {
  label: ReactNode;
  hint?: ReactNode;
  error?: ReactNode;
}

/** A masked input with a show/hide toggle that keeps the caret in the field. */
export function PasswordField({
  label,
  hint,
  error,
  required,
  id,
  placeholder = 'Enter password, minimum 8 characters',
  minLength = PASSWORD_MIN_LENGTH,
  disabled,
  ...input
}: PasswordFieldProps) {
  const [visible, setVisible] = useState(false);
  return (
    <Field label={label} hint={hint} error={error} required={required ?? false} id={id}>
      {(control) => (
        <div className="k-input-group">
          <input
            {...input}
            {...control}
            type={visible ? 'text' : 'password'}
            className="k-input k-input--with-action"
            placeholder={placeholder}
            minLength={minLength}
            required={required}
            disabled={disabled}
            autoCapitalize="off"
            spellCheck={false}
          />
          <button
            type="button"
            className="k-input-group__action"
            onClick={() => setVisible((shown) => !shown)}
            aria-label={visible ? 'Hide password' : 'Show password'}
            aria-pressed={visible}
            aria-controls={control.id}
            disabled={disabled}
          >
            <EyeIcon crossed={visible} />
          </button>
        </div>
      )}
    </Field>
  );
}

function EyeIcon({ crossed }: { crossed: boolean }) {
  return (
    <svg viewBox="0 0 24 24" width="20" height="20" aria-hidden="true" focusable="false">
      <path
        d="M2 12s3.6-7 10-7 10 7 10 7-3.6 7-10 7S2 12 2 12Z"
        fill="none"
        stroke="currentColor"
        strokeWidth="1.8"
        strokeLinejoin="round"
      />
      <circle cx="12" cy="12" r="3.2" fill="none" stroke="currentColor" strokeWidth="1.8" />
      {crossed ? (
        <path d="M4 4l16 16" stroke="currentColor" strokeWidth="1.8" strokeLinecap="round" />
      ) : null}
    </svg>
  );
}
