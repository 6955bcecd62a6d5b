import type { ReactNode } from 'react';
import './layout.css';

export interface PageProps {
  title: ReactNode;
  subtitle?: ReactNode;
  /** Buttons at the right of the title (below it on phones). */
  actions?: ReactNode;
  children: ReactNode;
}

/** The content area of a signed-in screen: title row, then the screen's sections. */
export function Page({ title, subtitle, actions, children }: PageProps) {
  return (
    <div className="k-page">
      <header className="k-page__header">
        <div>
          <h1 className="k-page__title">{title}</h1>
          {subtitle ? <p className="k-page__subtitle">{subtitle}</p> : null}
        </div>
        {actions ? <div className="k-page__actions">{actions}</div> : null}
      </header>
      <div className="k-page__body">{children}</div>
    </div>
  );
}
