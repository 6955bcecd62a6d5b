import type { ReactNode } from 'react';
import { Spinner } from '../../ui';

export interface ResultPanelProps {
  tone: 'success' | 'error' | 'brand' | 'working';
  title?: ReactNode;
  children?: ReactNode;
  actions?: ReactNode;
}

const ICONS: Record<'success' | 'error' | 'brand', string> = {
  success: 'M7 12.5l3.2 3.2L17 9',
  error: 'M12 7v6.5M12 17h.01',
  brand: 'M4 7l8 6 8-6M4 7v10h16V7H4Z',
};

/** The centred outcome of a form: done, failed, mail sent, or still working. */
export function ResultPanel({ tone, title, children, actions }: ResultPanelProps) {
  return (
    <div className="auth-result" role={tone === 'error' ? 'alert' : 'status'}>
      {tone === 'working' ? (
        <Spinner size="lg" />
      ) : (
        <span
          className={`auth-result__icon${tone === 'success' ? '' : ` auth-result__icon--${tone}`}`}
          aria-hidden="true"
        >
          <svg viewBox="0 0 24 24" width="28" height="28">
            <path
              d={ICONS[tone]}
              fill="none"
              stroke="currentColor"
              strokeWidth="2"
              strokeLinecap="round"
              strokeLinejoin="round"
            />
          </svg>
        </span>
      )}
      {title ? <p className="auth-result__title">{title}</p> : null}
      {children ? <div className="auth-result__text">{children}</div> : null}
      {actions ? <div className="auth-actions">{actions}</div> : null}
    </div>
  );
}
