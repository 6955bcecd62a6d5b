import type { ReactNode } from 'react';
import './surfaces.css';

export type BannerTone = 'info' | 'success' | 'warning' | 'error';

export interface BannerProps {
  tone?: BannerTone;
  title?: ReactNode;
  children?: ReactNode;
  /** A button or link, shown after the text. */
  action?: ReactNode;
  onDismiss?: () => void;
}

const ICON_PATHS: Record<BannerTone, string> = {
  info: 'M12 8h.01M11 12h1v5h1',
  success: 'M8 12.5l2.5 2.5L16 9.5',
  warning: 'M12 8v5M12 16.5h.01',
  error: 'M9 9l6 6M15 9l-6 6',
};

/** A message in the flow of the page. Errors and warnings interrupt screen readers; the rest wait. */
export function Banner({ tone = 'info', title, children, action, onDismiss }: BannerProps) {
  const urgent = tone === 'error' || tone === 'warning';
  return (
    <div className={`k-banner k-banner--${tone}`} role={urgent ? 'alert' : 'status'}>
      <svg className="k-banner__icon" viewBox="0 0 24 24" width="20" height="20" aria-hidden="true">
        <circle cx="12" cy="12" r="9.5" fill="none" stroke="currentColor" strokeWidth="1.8" />
        <path
          d={ICON_PATHS[tone]}
          fill="none"
          stroke="currentColor"
          strokeWidth="1.8"
          strokeLinecap="round"
          strokeLinejoin="round"
        />
      </svg>
      <div className="k-banner__text">
        {title ? <p className="k-banner__title">{title}</p> : null}
        {children ? <div className="k-banner__body">{children}</div> : null}
        {action ? <div className="k-banner__action">{action}</div> : null}
      </div>
      {onDismiss ? (
        <button
          type="button"
          className="k-banner__dismiss"
          onClick={onDismiss}
          aria-label="Dismiss"
        >
          <svg viewBox="0 0 20 20" width="16" height="16" aria-hidden="true">
            <path d="M5 5l10 10M15 5L5 15" stroke="currentColor" strokeWidth="1.8" />
          </svg>
        </button>
      ) : null}
    </div>
  );
}
