import { useId, type InputHTMLAttributes, type ReactNode } from 'react';
import './field.css';

export interface CheckboxProps extends Omit<InputHTMLAttributes<HTMLInputElement>, 'type'> {
  label: ReactNode;
  hint?: ReactNode;
  error?: ReactNode;
}

export function Checkbox({ label, hint, error, id, ...input }: CheckboxProps) {
  const ownId = useId();
  const controlId = id ?? ownId;
  const hintId = hint ? `${controlId}-hint` : undefined;
  const errorId = error ? `${controlId}-error` : undefined;
  return (
    <div className={`k-check${error ? ' k-check--invalid' : ''}`}>
      <input
        {...input}
        id={controlId}
        type="checkbox"
        className="k-check__box"
        aria-invalid={error ? true : undefined}
        aria-describedby={[errorId, hintId].filter(Boolean).join(' ') || undefined}
      />
      <div className="k-check__text">
        <label htmlFor={controlId} className="k-check__label">
          {label}
        </label>
        {hint ? (
          <p className="k-field__hint" id={hintId}>
            {hint}
          </p>
        ) : null}
        {error ? (
          <p className="k-field__error" id={errorId}>
            {error}
          </p>
        ) : null}
      </div>
    </div>
  );
}
