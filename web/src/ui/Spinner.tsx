import './spinner.css';

export interface SpinnerProps {
  size?: 'sm' | 'md' | 'lg';
  /** Read by screen readers; leave empty when nearby text already says what is happening. */
  label?: string;
}

export function Spinner({ size = 'md', label }: SpinnerProps) {
  return (
    <span className={`k-spinner k-spinner--${size}`} role={label ? 'status' : undefined}>
      <span className="k-spinner__ring" aria-hidden="true" />
      {label ? <span className="k-visually-hidden">{label}</span> : null}
    </span>
  );
}
