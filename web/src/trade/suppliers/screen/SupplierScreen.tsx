// The supplier screen: the store's suppliers with what is owed to them, a statement per
// supplier, purchase entry (which receives the stock), payments, and the supplier report.

import { useCallback, useMemo, useState } from 'react';
import { dataSource, useLiveLoader, type StockItem } from '../../../data/facade';
import { hasPermission, useAuth, useBranchScope } from '../../../identity/auth';
import { errorMessage } from '../../../lib/errors';
import { formatMoney } from '../../../platform/money';
import {
  Badge,
  Banner,
  Button,
  EmptyState,
  ExportButtons,
  Page,
  Table,
  TextField,
  createPdf,
  downloadCsv,
  pdfTable,
  savePdf,
  type TableColumn,
} from '../../../ui';
import type { Supplier, SupplierPayment } from '../records';
import { CreateSupplierDialog, StatementDialog } from './SupplierDialogs';
import {
  CSV_FILE,
  PDF_FILE,
  PDF_HEAD,
  localDay,
  searchSuppliers,
  supplierCsv,
  supplierFigures,
  supplierPdfRows,
} from './supplier-view';
import './suppliers.css';

const TITLE = 'Supplier Management';
const SUBTITLE = 'Purchases, payables and supplier statements.';

interface Loaded {
  suppliers: Supplier[];
  items: StockItem[];
}

const NOTHING_LOADED: Loaded = { suppliers: [], items: [] };

export function SupplierScreen() {
  const { userProfile } = useAuth();
  if (!userProfile?.businessId) {
    return (
      <Page title={TITLE} subtitle={SUBTITLE}>
        <EmptyState title="Suppliers unavailable">
          Assign this account to a store to manage its suppliers.
        </EmptyState>
      </Page>
    );
  }
  if (!hasPermission(userProfile.role, 'view_suppliers')) {
    return (
      <Page title={TITLE} subtitle={SUBTITLE}>
        <EmptyState title="Restricted">Your role cannot view suppliers.</EmptyState>
      </Page>
    );
  }
  return <SupplierManagement businessId={userProfile.businessId} role={userProfile.role} />;
}

function useSupplierData(businessId: string, branchId: string | null) {
  const load = useCallback(async (): Promise<Loaded> => {
    const [suppliers, items] = await Promise.all([
      dataSource.getSuppliers(businessId, branchId),
      // Every item, not a first page: a purchase may restock any item of the store.
      dataSource.getAllStockItems(businessId),
    ]);
    return { suppliers, items: items.filter((item) => item.category !== 'service') };
  }, [businessId, branchId]);
  return useLiveLoader(load, [businessId, branchId], NOTHING_LOADED);
}

interface ScreenProps {
  businessId: string;
  role: string;
}

function SupplierManagement({ businessId, role }: ScreenProps) {
  const scope = useBranchScope(businessId);
  const data = useSupplierData(businessId, scope.filterBranchId);
  const [search, setSearch] = useState('');
  const [creating, setCreating] = useState(false);
  const [opened, setOpened] = useState<Supplier | null>(null);
  const [openedPayments, setOpenedPayments] = useState<SupplierPayment[]>([]);
  const [actionError, setActionError] = useState<string | null>(null);

  const suppliers = data.data.suppliers;
  const listed = useMemo(() => searchSuppliers(suppliers, search), [suppliers, search]);
  const [today] = useState(() => localDay(Date.now()));
  const figures = supplierFigures(suppliers, openedPayments, today);
  // The statement follows the list, so a payment or purchase shows the new balance at once.
  const openedNow = opened
    ? (suppliers.find((supplier) => supplier.id === opened.id) ?? opened)
    : null;

  const mayExport = hasPermission(role, 'export_supplier_report');
  const mayCreate = hasPermission(role, 'create_supplier');

  function exportCsv() {
    downloadCsv(CSV_FILE, supplierCsv(listed));
  }

  function exportPdf() {
    try {
      const doc = createPdf();
      doc.setFontSize(16);
      doc.text('Supplier Report', 14, 16);
      pdfTable(doc, {
        startY: 24,
        head: PDF_HEAD,
        body: supplierPdfRows(listed, (amount) => formatMoney(amount)),
      });
      savePdf(doc, PDF_FILE);
    } catch (failure) {
      console.error('[suppliers] PDF export failed:', failure);
      setActionError(errorMessage(failure));
    }
  }

  const columns: TableColumn<Supplier>[] = [
    { key: 'name', header: 'Supplier', cell: (row) => row.name, hideable: false },
    { key: 'phone', header: 'Phone', cell: (row) => row.phone || '-', hideOnPhone: true },
    {
      key: 'balance',
      header: 'Outstanding',
      align: 'end',
      cell: (row) => formatMoney(row.currentBalance),
    },
    {
      key: 'status',
      header: 'Status',
      // On a phone the outstanding amount says as much, and the profile button needs the room.
      hideOnPhone: true,
      cell: (row) => (
        <Badge tone={row.currentBalance !== 0 ? 'warning' : 'neutral'}>{row.status}</Badge>
      ),
    },
    {
      key: 'profile',
      header: '',
      label: 'Profile',
      hideable: false,
      align: 'end',
      cell: (row) => (
        <Button variant="secondary" size="sm" onClick={() => setOpened(row)}>
          Profile
        </Button>
      ),
    },
  ];

  const error = actionError ?? data.error;
  return (
    <Page
      title={TITLE}
      subtitle={SUBTITLE}
      actions={
        <>
          {mayExport ? <ExportButtons onCsv={exportCsv} onPdf={exportPdf} /> : null}
          {mayCreate ? <Button onClick={() => setCreating(true)}>Create supplier</Button> : null}
        </>
      }
    >
      <div className="k-suppliers">
        {error ? (
          <Banner tone="error" {...(actionError ? { onDismiss: () => setActionError(null) } : {})}>
            {error}
          </Banner>
        ) : null}
        <dl className="k-suppliers__figures">
          <Figure label="Suppliers" value={String(figures.suppliers)} />
          <Figure label="Amount owed" value={formatMoney(figures.owed)} />
          <Figure label="Paid today" value={formatMoney(figures.paidToday)} />
          <Figure label="Active" value={String(figures.active)} />
        </dl>
        <div className="k-suppliers__search">
          <TextField
            label="Search suppliers"
            type="search"
            value={search}
            onChange={(event) => setSearch(event.target.value)}
          />
        </div>
        <Table
          caption="Suppliers"
          columns={columns}
          rows={listed}
          rowKey={(row) => row.id}
          columnsKey="suppliers"
          empty={
            <EmptyState title={data.loading ? 'Loading suppliers…' : 'No suppliers yet'}>
              {data.loading ? null : 'Suppliers you create appear here with what you owe them.'}
            </EmptyState>
          }
        />
      </div>
      <CreateSupplierDialog
        open={creating}
        businessId={businessId}
        branchId={scope.writeBranchId}
        onClose={() => setCreating(false)}
        onSaved={() => {
          setCreating(false);
          data.reload();
        }}
      />
      {openedNow ? (
        <StatementDialog
          supplier={openedNow}
          items={data.data.items}
          role={role}
          onPayments={setOpenedPayments}
          onClose={() => setOpened(null)}
          onChanged={() => data.reload()}
        />
      ) : null}
    </Page>
  );
}

function Figure({ label, value }: { label: string; value: string }) {
  return (
    <div className="k-suppliers__figure">
      <dt>{label}</dt>
      <dd>{value}</dd>
    </div>
  );
}
