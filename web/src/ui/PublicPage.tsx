import type { ReactNode } from 'react';
import { Brand } from './Brand';
import './layout.css';

export interface PublicPageProps {
  /** The brand panel's content beside the form on wide windows; hidden on phones. */
  aside?: ReactNode;
  footer?: ReactNode;
  children: ReactNode;
  /** Wider content column for long forms. */
  wide?: boolean;
}

/** The shell of the pages people see before signing in: brand panel and one content column. */
export function PublicPage({ aside, footer, children, wide = false }: PublicPageProps) {
  return (
    <div className="k-public">
      <aside className="k-public__aside">
        <div className="k-public__aside-inner">
          <Brand inverse />
          <div className="k-public__aside-content">{aside}</div>
        </div>
      </aside>
      <div className="k-public__main">
        <header className="k-public__top">
          <Brand />
        </header>
        <main className={`k-public__content${wide ? ' k-public__content--wide' : ''}`}>
          {children}
        </main>
        {footer ? <footer className="k-public__footer">{footer}</footer> : null}
      </div>
    </div>
  );
}

export interface PublicHeadingProps {
  title: ReactNode;
  subtitle?: ReactNode;
}

/** The page title above a public page's card. */
export function PublicHeading({ title, subtitle }: PublicHeadingProps) {
  return (
    <div className="k-public__heading">
      <h1 className="k-public__title">{title}</h1>
      {subtitle ? <p className="k-public__subtitle">{subtitle}</p> : null}
    </div>
  );
}
