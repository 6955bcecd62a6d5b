// The bell of the top bar and its panel: notifications grouped by kind, each dismissable for
// a day, with "Clear all" for everything shown.

import { useEffect, useRef, useState } from 'react';
import { useNavigate } from 'react-router';
import { EmptyState } from '../../ui';
import { BellIcon, CloseIcon } from './icons';
import {
  bellCount,
  GROUP_TITLES,
  worstSeverity,
  type FrameNotification,
  type NotificationType,
} from './notifications';
import { useNotifications } from './use-notifications';

const GROUP_ORDER: NotificationType[] = ['low_stock', 'weekly_summary'];

/** Closes the panel on Escape and on a click outside `container`. */
function useDismissOutside(
  open: boolean,
  container: React.RefObject<HTMLElement | null>,
  close: () => void,
): void {
  useEffect(() => {
    if (!open) return undefined;
    const onPointer = (event: PointerEvent) => {
      if (!container.current?.contains(event.target as Node)) close();
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') close();
    };
    document.addEventListener('pointerdown', onPointer);
    document.addEventListener('keydown', onKey);
    return () => {
      document.removeEventListener('pointerdown', onPointer);
      document.removeEventListener('keydown', onKey);
    };
  }, [open, container, close]);
}

export function NotificationBell({
  role,
  businessId,
}: {
  role: string | null | undefined;
  businessId: string | null | undefined;
}) {
  const { notifications, refresh, dismiss } = useNotifications(role, businessId);
  const [open, setOpen] = useState(false);
  const container = useRef<HTMLDivElement>(null);
  const navigate = useNavigate();
  useDismissOutside(open, container, () => setOpen(false));

  const severity = worstSeverity(notifications);
  function toggle() {
    if (!open) refresh();
    setOpen(!open);
  }
  function follow(note: FrameNotification) {
    setOpen(false);
    void navigate(note.href);
  }

  return (
    <div className="k-bell" ref={container}>
      <button
        type="button"
        className="k-icon-button k-bell__button"
        aria-label={`Notifications (${String(notifications.length)})`}
        aria-expanded={open}
        onClick={toggle}
      >
        <BellIcon />
        {notifications.length > 0 ? (
          <span className={`k-bell__count k-bell__count--${severity ?? 'info'}`}>
            {bellCount(notifications.length)}
          </span>
        ) : null}
      </button>
      {open ? (
        <div className="k-bell__panel" role="dialog" aria-label="Notifications">
          <div className="k-bell__header">
            <strong>Notifications</strong>
            {notifications.length > 0 ? (
              <button
                type="button"
                className="k-bell__clear"
                onClick={() => dismiss(notifications.map((note) => note.id))}
              >
                Clear all
              </button>
            ) : null}
            <button
              type="button"
              className="k-icon-button"
              aria-label="Close notifications"
              onClick={() => setOpen(false)}
            >
              <CloseIcon />
            </button>
          </div>
          <div className="k-bell__body">
            {notifications.length === 0 ? (
              <EmptyState title="No active notifications." />
            ) : (
              GROUP_ORDER.map((type) => (
                <NotificationGroup
                  key={type}
                  title={GROUP_TITLES[type]}
                  notes={notifications.filter((note) => note.type === type)}
                  onFollow={follow}
                  onDismiss={(id) => dismiss([id])}
                />
              ))
            )}
          </div>
          <p className="k-bell__footer">Notifications auto-clear after 24 h</p>
        </div>
      ) : null}
    </div>
  );
}

function NotificationGroup({
  title,
  notes,
  onFollow,
  onDismiss,
}: {
  title: string;
  notes: FrameNotification[];
  onFollow: (note: FrameNotification) => void;
  onDismiss: (id: string) => void;
}) {
  if (notes.length === 0) return null;
  return (
    <section className="k-bell__group">
      <h3 className="k-bell__group-title">{title}</h3>
      <ul className="k-bell__list">
        {notes.map((note) => (
          <li key={note.id} className={`k-note k-note--${note.severity}`}>
            <button type="button" className="k-note__main" onClick={() => onFollow(note)}>
              <span className="k-note__title">{note.title}</span>
              <span className="k-note__body">{note.body}</span>
            </button>
            <button
              type="button"
              className="k-icon-button k-note__dismiss"
              aria-label="Dismiss"
              title="Dismiss"
              onClick={() => onDismiss(note.id)}
            >
              <CloseIcon />
            </button>
          </li>
        ))}
      </ul>
    </section>
  );
}
