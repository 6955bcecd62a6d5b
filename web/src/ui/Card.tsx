import type { HTMLAttributes, ReactNode } from 'react';
import './surfaces.css';

export interface CardProps extends Omit<HTMLAttributes<HTMLElement>, 'title'> {
  title?: ReactNode;
  subtitle?: ReactNode;
  /** Buttons or links shown at the right of the title. */
  actions?: ReactNode;
  footer?: ReactNode;
  /** Heading level of the title; 2 unless the page needs another outline. */
  level?: 2 | 3;
}

export function Card({
  title,
  subtitle,
  actions,
  footer,
  level = 2,
  className,
  children,
  ...rest
}: CardProps) {
  const Heading = level === 2 ? 'h2' : 'h3';
  return (
    <section {...rest} className={`k-card${className ? ` ${className}` : ''}`}>
      {title || actions ? (
        <header className="k-card__header">
          <div className="k-card__heading">
            {title ? <Heading className="k-card__title">{title}</Heading> : null}
            {subtitle ? <p className="k-card__subtitle">{subtitle}</p> : null}
          </div>
          {actions ? <div className="k-card__actions">{actions}</div> : null}
        </header>
      ) : null}
      <div className="k-card__body">{children}</div>
      {footer ? <footer className="k-card__footer">{footer}</footer> : null}
    </section>
  );
}
