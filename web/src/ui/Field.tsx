import { useId, type ReactNode } from 'react';
import './field.css';

/** What a control inside a Field needs so that its label, hint and error are announced. */
export interface FieldControlProps {
  id: string;
  'aria-invalid': true | undefined;
  'aria-describedby': string | undefined;
}

export interface FieldProps {
  label: ReactNode;
  hint?: ReactNode;
  error?: ReactNode;
  required?: boolean;
  /** Given id of the control; one is made when missing. */
  id?: string | undefined;
  children: (control: FieldControlProps) => ReactNode;
}

/** Label above, hint and error below, all tied to the control by id. */
export function Field({ label, hint, error, required = false, id, children }: FieldProps) {
  const ownId = useId();
  const controlId = id ?? ownId;
  const hintId = hint ? `${controlId}-hint` : undefined;
  const errorId = error ? `${controlId}-error` : undefined;
  const describedBy = [errorId, hintId].filter(Boolean).join(' ') || undefined;
  return (
    <div className={`k-field${error ? ' k-field--invalid' : ''}`}>
      {/* The marker stays outside the label so the field's name is the label alone; the
          control's required attribute tells screen readers. */}
      <div className="k-field__label-row">
        <label className="k-field__label" htmlFor={controlId}>
          {label}
        </label>
        {required ? (
          <span className="k-field__required" aria-hidden="true">
            *
          </span>
        ) : null}
      </div>
      {children({
        id: controlId,
        'aria-invalid': error ? true : undefined,
        'aria-describedby': describedBy,
      })}
      {error ? (
        <p className="k-field__error" id={errorId}>
          {error}
        </p>
      ) : null}
      {hint ? (
        <p className="k-field__hint" id={hintId}>
          {hint}
        </p>
      ) : null}
    </div>
  );
}
