import { useEffect, useId, useRef, type KeyboardEvent, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { focusableWithin, wrapTabIndex } from './focus';
import './overlay.css';

export interface DialogProps {
  open: boolean;
  title: ReactNode;
  description?: ReactNode;
  /** Called for Escape, the close button and a click on the backdrop. */
  onClose: () => void;
  /** Buttons at the bottom, primary action last. */
  footer?: ReactNode;
  children?: ReactNode;
  size?: 'sm' | 'md' | 'lg';
  /** While true, Escape and the backdrop do not close (e.g. during a save). */
  busy?: boolean;
}

/**
 * A modal dialog: focus moves in when it opens, Tab stays inside, Escape closes, and focus
 * returns to whatever had it before.
 */
export function Dialog({
  open,
  title,
  description,
  onClose,
  footer,
  children,
  size = 'md',
  busy = false,
}: DialogProps) {
  const panel = useRef<HTMLDivElement>(null);
  const titleId = useId();
  const descriptionId = useId();

  useEffect(() => {
    if (!open) return undefined;
    const previous = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const container = panel.current;
    if (container) {
      const first = focusableWithin(container).find((element) => !element.dataset.dialogClose);
      (first ?? container).focus();
    }
    const { overflow } = document.body.style;
    document.body.style.overflow = 'hidden';
    return () => {
      document.body.style.overflow = overflow;
      previous?.focus();
    };
  }, [open]);

  if (!open) return null;

  function onKeyDown(event: KeyboardEvent<HTMLDivElement>) {
    if (event.key === 'Escape') {
      event.stopPropagation();
      if (!busy) onClose();
      return;
    }
    if (event.key !== 'Tab' || !panel.current) return;
    const items = focusableWithin(panel.current);
    const current = items.indexOf(document.activeElement as HTMLElement);
    const target = wrapTabIndex(items.length, current, event.shiftKey);
    if (target !== null) {
      event.preventDefault();
      items[target]?.focus();
    }
  }

  return createPortal(
    <div
      className="k-overlay"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget && !busy) onClose();
      }}
    >
      <div
        ref={panel}
        className={`k-dialog k-dialog--${size}`}
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        aria-describedby={description ? descriptionId : undefined}
        tabIndex={-1}
        onKeyDown={onKeyDown}
      >
        <header className="k-dialog__header">
          <div>
            <h2 className="k-dialog__title" id={titleId}>
              {title}
            </h2>
            {description ? (
              <p className="k-dialog__description" id={descriptionId}>
                {description}
              </p>
            ) : null}
          </div>
          <button
            type="button"
            className="k-dialog__close"
            onClick={onClose}
            aria-label="Close"
            disabled={busy}
            data-dialog-close="true"
          >
            <svg viewBox="0 0 20 20" width="18" height="18" aria-hidden="true">
              <path d="M5 5l10 10M15 5L5 15" stroke="currentColor" strokeWidth="1.8" />
            </svg>
          </button>
        </header>
        {children ? <div className="k-dialog__body">{children}</div> : null}
        {footer ? <footer className="k-dialog__footer">{footer}</footer> : null}
      </div>
    </div>,
    document.body,
  );
}
