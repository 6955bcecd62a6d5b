// The list of stock items: search, a page of rows with the column choice, and "Show more items".
// The search text works out a row's match from text prepared once per load, and the table
// follows a deferred copy of it, so typing stays quick in a large store.

import { memo, useDeferredValue, useMemo, useState } from 'react';
import { formatMoney } from '../../../platform/money';
import {
  Badge,
  Banner,
  Button,
  Card,
  EmptyState,
  Table,
  TextField,
  type TableColumn,
} from '../../../ui';
import { type StockItem, formatStockBalance } from '../../../data/facade';
import {
  PAGE_SIZE,
  CONFLICT_STATUS,
  categoryText,
  emptyListText,
  isService,
  itemsSubtitle,
  listedItems,
  matchingItems,
  typeText,
  unitText,
  visibleItems,
} from './inventory-view';

export interface ItemsCardProps {
  items: readonly StockItem[];
  loading: boolean;
  /** The last save or delete failure, shown above the list. */
  failure: string | null;
  deletingId: string | null;
  /** A change of branch starts the list at its first page again. */
  branchKey: string | null;
  onEdit: (item: StockItem) => void;
  onDelete: (item: StockItem) => void;
}

export const ItemsCard = memo(function ItemsCard(props: ItemsCardProps) {
  const { items, loading, failure, branchKey } = props;
  const [search, setSearch] = useState('');
  const deferredSearch = useDeferredValue(search);
  // The page length belongs to one search in one branch; either change starts it afresh.
  const pageKey = `${branchKey ?? ''}\u0000${deferredSearch.trim().toLowerCase()}`;
  const [paging, setPaging] = useState({ key: pageKey, shown: PAGE_SIZE });
  const shown = paging.key === pageKey ? paging.shown : PAGE_SIZE;

  const listed = useMemo(() => listedItems(items), [items]);
  const matches = useMemo(() => matchingItems(listed, deferredSearch), [listed, deferredSearch]);
  const rows = useMemo(() => visibleItems(matches, shown), [matches, shown]);

  return (
    <Card title="Items" subtitle={itemsSubtitle(matches.length, loading)}>
      <div className="k-stack k-stack--md">
        {failure ? <Banner tone="error">{failure}</Banner> : null}
        <TextField
          label="Search"
          type="search"
          placeholder="Search all stock, products, and categories..."
          value={search}
          onChange={(event) => setSearch(event.target.value)}
        />
        <ItemRows
          rows={rows}
          search={deferredSearch}
          deletingId={props.deletingId}
          onEdit={props.onEdit}
          onDelete={props.onDelete}
        />
        {matches.length > rows.length ? (
          <Button
            type="button"
            variant="secondary"
            onClick={() => setPaging({ key: pageKey, shown: shown + PAGE_SIZE })}
          >
            Show more items
          </Button>
        ) : null}
      </div>
    </Card>
  );
});

interface ItemRowsProps {
  rows: readonly StockItem[];
  search: string;
  deletingId: string | null;
  onEdit: (item: StockItem) => void;
  onDelete: (item: StockItem) => void;
}

function columnsFor(
  deletingId: string | null,
  onEdit: (item: StockItem) => void,
  onDelete: (item: StockItem) => void,
): TableColumn<StockItem>[] {
  return [
    {
      key: 'name',
      header: 'Name',
      cell: (item) => (
        <span className="k-inventory__name">
          {item.name}
          {item.conflictStatus === CONFLICT_STATUS ? (
            <Badge tone="warning">Conflict Pending Review</Badge>
          ) : null}
        </span>
      ),
    },
    { key: 'barcode', header: 'Barcode', hideOnPhone: true, cell: (item) => item.barcode || '-' },
    {
      key: 'category',
      header: 'Category',
      hideOnPhone: true,
      cell: (item) => categoryText(item.category),
    },
    { key: 'type', header: 'Type', hideOnPhone: true, cell: typeText },
    {
      key: 'qty',
      header: 'Qty',
      cell: (item) => (isService(item) ? '—' : formatStockBalance(item)),
    },
    { key: 'unit', header: 'Unit', hideOnPhone: true, cell: unitText },
    {
      key: 'buying',
      header: 'Buying',
      align: 'end',
      hideOnPhone: true,
      cell: (item) => (isService(item) ? '—' : formatMoney(item.purchasePrice)),
    },
    {
      key: 'price',
      header: 'Selling',
      align: 'end',
      // On a phone the name, the balance and the row actions fill the width.
      hideOnPhone: true,
      cell: (item) => formatMoney(item.price),
    },
    {
      key: 'actions',
      header: '',
      label: 'Actions',
      cell: (item) => (
        <span className="k-inventory__row-actions">
          <Button type="button" size="sm" variant="secondary" onClick={() => onEdit(item)}>
            Edit
          </Button>
          <Button
            type="button"
            size="sm"
            variant="danger"
            disabled={deletingId === item.id}
            onClick={() => onDelete(item)}
          >
            {deletingId === item.id ? 'Deleting...' : 'Delete'}
          </Button>
        </span>
      ),
    },
  ];
}

/** Only the page on screen is drawn, and only when its rows or the actions change. */
const ItemRows = memo(function ItemRows({
  rows,
  search,
  deletingId,
  onEdit,
  onDelete,
}: ItemRowsProps) {
  const columns = useMemo(
    () => columnsFor(deletingId, onEdit, onDelete),
    [deletingId, onEdit, onDelete],
  );
  return (
    <Table
      caption="Stock items"
      columns={columns}
      rows={rows}
      rowKey={(item) => item.id}
      columnsKey="inventory.items"
      empty={<EmptyState title={emptyListText(search)} />}
    />
  );
});
