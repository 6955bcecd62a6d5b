import { useEffect, useId, useRef, useState, type KeyboardEvent } from 'react';
import { Button } from './Button';
import './table.css';

export interface ColumnChoiceEntry {
  key: string;
  label: string;
}

export interface ColumnChooserProps {
  columns: readonly ColumnChoiceEntry[];
  hidden: readonly string[];
  onToggle: (key: string) => void;
}

/**
 * The "Columns" menu of a data table: the button shows visible "/" total, the menu has one
 * tick per column. Escape or a click elsewhere closes it; focus returns to the button.
 */
export function ColumnChooser({ columns, hidden, onToggle }: ColumnChooserProps) {
  const [open, setOpen] = useState(false);
  const root = useRef<HTMLDivElement>(null);
  const button = useRef<HTMLButtonElement>(null);
  const menuId = useId();
  const visible = columns.filter((column) => !hidden.includes(column.key)).length;

  useEffect(() => {
    if (!open) return undefined;
    function onPointerDown(event: PointerEvent) {
      if (root.current && !root.current.contains(event.target as Node)) setOpen(false);
    }
    document.addEventListener('pointerdown', onPointerDown);
    root.current?.querySelector<HTMLInputElement>('input')?.focus();
    return () => document.removeEventListener('pointerdown', onPointerDown);
  }, [open]);

  function onKeyDown(event: KeyboardEvent<HTMLDivElement>) {
    if (event.key === 'Escape' && open) {
      event.stopPropagation();
      setOpen(false);
      button.current?.focus();
    }
  }

  return (
    <div className="k-column-chooser" ref={root} onKeyDown={onKeyDown}>
      <Button
        ref={button}
        variant="secondary"
        size="sm"
        aria-haspopup="true"
        aria-expanded={open}
        aria-controls={open ? menuId : undefined}
        onClick={() => setOpen((value) => !value)}
      >
        {`Columns ${visible}/${columns.length}`}
      </Button>
      {open && (
        <div className="k-column-chooser__menu" id={menuId} role="group" aria-label="Show columns">
          <p className="k-column-chooser__title">Show columns</p>
          {columns.map((column) => (
            <label key={column.key} className="k-column-chooser__option">
              <input
                type="checkbox"
                checked={!hidden.includes(column.key)}
                onChange={() => onToggle(column.key)}
              />
              <span>{column.label}</span>
            </label>
          ))}
        </div>
      )}
    </div>
  );
}
