import { useRef, type KeyboardEvent, type ReactNode } from 'react';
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
}: TableProps<Row>) {
  const body = useRef<HTMLTableSectionElement>(null);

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
    <div className="k-table-wrap">
      <table className="k-table">
        <caption className="k-visually-hidden">{caption}</caption>
        <thead>
          <tr>
            {columns.map((column) => (
              <th key={column.key} scope="col" className={cellClass(column)}>
                {column.header}
              </th>
            ))}
          </tr>
        </thead>
        <tbody ref={body}>
          {rows.length === 0 ? (
            <tr className="k-table__empty-row">
              <td colSpan={columns.length}>{empty ?? <EmptyState title="Nothing here yet" />}</td>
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
                  {columns.map((column) => (
                    <td key={column.key} className={cellClass(column)}>
                      {column.cell(row)}
                    </td>
                  ))}
                </tr>
              );
            })
          )}
        </tbody>
      </table>
    </div>
  );
}

function cellClass<Row>(column: TableColumn<Row>): string | undefined {
  const classes: string[] = [];
  if (column.align === 'end') classes.push('k-table__cell--end');
  if (column.align === 'center') classes.push('k-table__cell--center');
  if (column.hideOnPhone) classes.push('k-table__cell--wide-only');
  return classes.length ? classes.join(' ') : undefined;
}
