import { useMemo, useRef, useState, type KeyboardEvent, type ReactNode } from 'react';
import { ColumnChooser } from './ColumnChooser';
import { readHiddenColumns, toggleHidden, writeHiddenColumns } from './column-choice';
import { EmptyState } from './EmptyState';
import { nextRowIndex } from './focus';
import './table.css';

export interface TableColumn<Row> {
  key: string;
  header: ReactNode;
  cell: (row: Row) => ReactNode;
  align?: 'start' | 'end' | 'center';
  /** Hidden below 560 px, for secondary columns on phones. */
  hideOnPhone?: boolean;
  /** The column's name in the "Columns" menu; defaults to `header` when that is text. */
  label?: string;
  /** False keeps the column out of the "Columns" menu (always shown). Default true. */
  hideable?: boolean;
}

export interface TableProps<Row> {
  /** Read by screen readers as the table's name. */
  caption: string;
  columns: readonly TableColumn<Row>[];
  rows: readonly Row[];
  rowKey: (row: Row) => string;
  /** Makes rows focusable and opens a row with click, Enter or Space. */
  onRowActivate?: (row: Row) => void;
  /** Shown in place of the rows when there are none. */
  empty?: ReactNode;
  isRowSelected?: (row: Row) => boolean;
  /**
   * The table's key for the column choice: with it a "Columns" menu above the table lets the
   * user hide columns, remembered under "korvani:cols:" + key.
   */
  columnsKey?: string;
  /** Rows drawn after the body, such as totals. */
  footer?: ReactNode;
  /** Controls drawn beside the "Columns" menu, such as export buttons. */
  toolbar?: ReactNode;
}

/**
 * A data table. With `onRowActivate` the rows are in the tab order, the arrow keys, Home,
 * End and Page keys move between them, and Enter or Space opens one.
 */
export function Table<Row>({
  caption,
  columns,
  rows,
  rowKey,
  onRowActivate,
  empty,
  isRowSelected,
  columnsKey,
  footer,
  toolbar,
}: TableProps<Row>) {
  const body = useRef<HTMLTableSectionElement>(null);
  const choice = useColumnChoice(columnsKey, columns);
  const shown = columns.filter((column) => !choice.hidden.includes(column.key));

  function focusRow(index: number) {
    body.current?.querySelectorAll<HTMLTableRowElement>('tr')[index]?.focus();
  }

  function onRowKeyDown(event: KeyboardEvent<HTMLTableRowElement>, row: Row, index: number) {
    if (event.key === 'Enter' || event.key === ' ') {
      event.preventDefault();
      onRowActivate?.(row);
      return;
    }
    const target = nextRowIndex(event.key, index, rows.length);
    if (target !== null) {
      event.preventDefault();
      focusRow(target);
    }
  }

  return (
    <div className="k-table-block">
      {(columnsKey !== undefined || toolbar !== undefined) && (
        <div className="k-table-toolbar">
          {toolbar}
          {columnsKey !== undefined && (
            <ColumnChooser
              columns={choice.entries}
              hidden={choice.hidden}
              onToggle={choice.toggle}
            />
          )}
        </div>
      )}
      <div className="k-table-wrap">
        <table className="k-table">
          <caption className="k-visually-hidden">{caption}</caption>
          <thead>
            <tr>
              {shown.map((column) => (
                <th key={column.key} scope="col" className={cellClass(column)}>
                  {column.header}
                </th>
              ))}
            </tr>
          </thead>
          <tbody ref={body}>
            {rows.length === 0 ? (
              <tr className="k-table__empty-row">
                <td colSpan={shown.length}>{empty ?? <EmptyState title="Nothing here yet" />}</td>
              </tr>
            ) : (
              rows.map((row, index) => {
                const selected = isRowSelected?.(row) ?? false;
                const interactive = onRowActivate !== undefined;
                return (
                  <tr
                    key={rowKey(row)}
                    className={`${interactive ? 'k-table__row--interactive' : ''}${selected ? ' k-table__row--selected' : ''}`}
                    tabIndex={interactive ? 0 : undefined}
                    aria-selected={isRowSelected ? selected : undefined}
                    onClick={interactive ? () => onRowActivate(row) : undefined}
                    onKeyDown={interactive ? (event) => onRowKeyDown(event, row, index) : undefined}
                  >
                    {shown.map((column) => (
                      <td key={column.key} className={cellClass(column)}>
                        {column.cell(row)}
                      </td>
                    ))}
                  </tr>
                );
              })
            )}
          </tbody>
          {footer !== undefined && <tfoot>{footer}</tfoot>}
        </table>
      </div>
    </div>
  );
}

/** The columns the user may hide, and which of them are hidden now. */
function useColumnChoice<Row>(tableKey: string | undefined, columns: readonly TableColumn<Row>[]) {
  const entries = useMemo(
    () =>
      columns
        .filter((column) => column.hideable !== false)
        .map((column) => ({
          key: column.key,
          label: column.label ?? (typeof column.header === 'string' ? column.header : column.key),
        })),
    [columns],
  );
  const keys = entries.map((entry) => entry.key);
  const read = () => (tableKey === undefined ? [] : readHiddenColumns(tableKey, keys));
  // The stored choice is read again when the table key or its set of columns changes.
  const source = `${tableKey ?? ''}|${keys.join(',')}`;
  const [state, setState] = useState(() => ({ source, hidden: read() }));
  let hidden = state.hidden;
  if (state.source !== source) {
    hidden = read();
    setState({ source, hidden });
  }
  function toggle(key: string) {
    const next = toggleHidden(hidden, key);
    if (tableKey !== undefined) writeHiddenColumns(tableKey, next);
    setState({ source, hidden: next });
  }
  return { entries, hidden, toggle };
}

function cellClass<Row>(column: TableColumn<Row>): string | undefined {
  const classes: string[] = [];
  if (column.align === 'end') classes.push('k-table__cell--end');
  if (column.align === 'center') classes.push('k-table__cell--center');
  if (column.hideOnPhone) classes.push('k-table__cell--wide-only');
  return classes.length ? classes.join(' ') : undefined;
}
