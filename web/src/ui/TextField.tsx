import type { InputHTMLAttributes, ReactNode } from 'react';
import { Field } from './Field';

export interface TextFieldProps extends Omit<InputHTMLAttributes<HTMLInputElement>, 'children'> {
  label: ReactNode;
  hint?: ReactNode;
  error?: ReactNode;
}

export function TextField({
  label,
  hint,
  error,
  required,
  id,
  className,
  ...input
}: TextFieldProps) {
  return (
    <Field label={label} hint={hint} error={error} required={required ?? false} id={id}>
      {(control) => (
        <input
          {...input}
          {...control}
          required={required}
          className={`k-input${className ? ` ${className}` : ''}`}
        />
      )}
    </Field>
  );
}
