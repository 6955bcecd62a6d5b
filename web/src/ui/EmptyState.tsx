import type { ReactNode } from 'react';
import './surfaces.css';

export interface EmptyStateProps {
  title: ReactNode;
  children?: ReactNode;
  icon?: ReactNode;
  action?: ReactNode;
}

export function EmptyState({ title, children, icon, action }: EmptyStateProps) {
  return (
    <div className="k-empty">
      <div className="k-empty__icon" aria-hidden="true">
        {icon ?? (
          <svg viewBox="0 0 24 24" width="28" height="28">
            <path
              d="M4 7.5 12 3l8 4.5v9L12 21l-8-4.5v-9ZM4 7.5 12 12l8-4.5M12 12v9"
              fill="none"
              stroke="currentColor"
              strokeWidth="1.6"
              strokeLinejoin="round"
            />
          </svg>
        )}
      </div>
      <p className="k-empty__title">{title}</p>
      {children ? <div className="k-empty__text">{children}</div> : null}
      {action ? <div className="k-empty__action">{action}</div> : null}
    </div>
  );
}
