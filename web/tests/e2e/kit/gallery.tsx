// Every shared component on one page, for keyboard tests in the browser and for looking at.
import { StrictMode, useState } from 'react';
import { createRoot } from 'react-dom/client';
import { BrowserRouter } from 'react-router';
import {
  applyBusinessTheme,
  Badge,
  Banner,
  Button,
  Card,
  Checkbox,
  Dialog,
  EmptyState,
  FormGrid,
  Page,
  PasswordField,
  Select,
  Spinner,
  Stack,
  Table,
  TextField,
  ToastProvider,
  useToast,
} from '../../../src/ui';

interface Item {
  id: string;
  name: string;
  stock: string;
  price: string;
  low: boolean;
}

const ITEMS: Item[] = [
  { id: 'a', name: 'Cement 50 kg (Tororo)', stock: '120 bags', price: 'USh 34,000', low: false },
  { id: 'b', name: 'Iron sheets 28 gauge', stock: '8 pieces', price: 'USh 42,500', low: true },
  { id: 'c', name: 'Nails 4 inch', stock: '35 kg', price: 'USh 7,000', low: false },
];

function Gallery() {
  const toast = useToast();
  const [open, setOpen] = useState(false);
  const [opened, setOpened] = useState<string>('none');
  const clinic = new URLSearchParams(window.location.search).get('type');
  if (clinic) applyBusinessTheme(clinic);
  return (
    <Page
      title="Inventory"
      subtitle="Kato Hardware · Main branch"
      actions={
        <>
          <Button variant="secondary" onClick={() => toast.show('Stock saved.', 'success')}>
            Show toast
          </Button>
          <Button onClick={() => setOpen(true)}>Add item</Button>
        </>
      }
    >
      <Banner tone="warning" title="2 items are low on stock">
        Reorder before the weekend rush.
      </Banner>
      <Banner tone="error">The cloud could not be reached.</Banner>
      <Banner tone="success">All changes are synced.</Banner>
      <p>
        Opened row: <output id="opened">{opened}</output>
      </p>
      <Table
        caption="Items"
        columns={[
          { key: 'name', header: 'Item', cell: (item: Item) => item.name },
          { key: 'stock', header: 'Stock', cell: (item: Item) => item.stock, align: 'end' },
          {
            key: 'price',
            header: 'Price',
            cell: (item: Item) => item.price,
            align: 'end',
            hideOnPhone: true,
          },
          {
            key: 'status',
            header: 'Status',
            cell: (item: Item) =>
              item.low ? <Badge tone="warning">Low</Badge> : <Badge tone="success">In stock</Badge>,
          },
        ]}
        rows={ITEMS}
        rowKey={(item) => item.id}
        onRowActivate={(item) => setOpened(item.id)}
      />
      <Table
        caption="Debtors"
        columns={[{ key: 'name', header: 'Debtor', cell: (row: Item) => row.name }]}
        rows={[]}
        rowKey={(row) => row.id}
        empty={<EmptyState title="No debtors yet">Credit sales will show up here.</EmptyState>}
      />
      <Card title="Badges and states" subtitle="Every tone">
        <Stack gap="sm">
          <div style={{ display: 'flex', gap: 8, flexWrap: 'wrap' }}>
            {(['neutral', 'brand', 'info', 'success', 'warning', 'danger'] as const).map((tone) => (
              <Badge key={tone} tone={tone}>
                {tone}
              </Badge>
            ))}
          </div>
          <div style={{ display: 'flex', gap: 8, flexWrap: 'wrap', alignItems: 'center' }}>
            <Button variant="primary">Primary</Button>
            <Button variant="secondary">Secondary</Button>
            <Button variant="ghost">Ghost</Button>
            <Button variant="danger">Delete</Button>
            <Button loading>Saving…</Button>
            <Spinner label="Loading" />
          </div>
        </Stack>
      </Card>
      <Dialog
        open={open}
        onClose={() => setOpen(false)}
        title="Add item"
        description="New items start in the main branch."
        footer={
          <>
            <Button variant="secondary" onClick={() => setOpen(false)}>
              Cancel
            </Button>
            <Button onClick={() => setOpen(false)}>Save item</Button>
          </>
        }
      >
        <FormGrid>
          <TextField label="Item name" required />
          <Select
            label="Unit"
            options={[
              { value: 'bag', label: 'Bag' },
              { value: 'kg', label: 'Kilogram' },
            ]}
          />
          <TextField label="Price" error="Enter a price above zero." defaultValue="0" />
          <PasswordField label="Approval PIN" hint="Asked for price changes." />
          <Checkbox label="Track expiry dates" />
        </FormGrid>
      </Dialog>
    </Page>
  );
}

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <BrowserRouter>
      <ToastProvider>
        <Gallery />
      </ToastProvider>
    </BrowserRouter>
  </StrictMode>,
);
