// The debt management screen: the store's debtors with their balances, figures and aging, a
// statement per debtor with its payment and write-off, and the debtor report as CSV or PDF.

import { useCallback, useState } from 'react';
import { dataSource, useLiveLoader } from '../../../data/facade';
import { hasPermission, useAuth, useBranchScope } from '../../../identity/auth';
import { errorMessage } from '../../../lib/errors';
import { formatMoney } from '../../../platform/money';
import {
  Badge,
  Banner,
  Button,
  Card,
  createPdf,
  downloadCsv,
  EmptyState,
  ExportButtons,
  Page,
  pdfTable,
  savePdf,
  Select,
  Table,
  TextField,
  type TableColumn,
} from '../../../ui';
import type { Debtor, DebtorTransaction } from '../records';
import { CreateDebtorDialog } from './CreateDebtorDialog';
import {
  AGING_BUCKETS,
  agingBuckets,
  CSV_FILE_NAME,
  debtorFigures,
  debtorReportBody,
  debtorReportCsv,
  filterDebtors,
  PDF_FILE_NAME,
  REPORT_HEADER,
  STATUS_FILTERS,
  statusLabel,
  type StatusFilter,
} from './debtor-view';
import { StatementDialog } from './StatementDialog';
import './debtors.css';

const TITLE = 'Debt Management';
const SUBTITLE = 'Customer credit, collections, statements and aging.';

interface Loaded {
  debtors: Debtor[];
  creditSales: DebtorTransaction[];
}

const NOTHING_LOADED: Loaded = { debtors: [], creditSales: [] };

export function DebtorsScreen() {
  const { userProfile } = useAuth();
  const role = userProfile?.role ?? null;
  if (!hasPermission(role, 'view_debtors')) {
    return (
      <Page title={TITLE}>
        <EmptyState title="Restricted">Your role cannot view debtors.</EmptyState>
      </Page>
    );
  }
  if (!userProfile?.businessId) {
    return (
      <Page title={TITLE}>
        <EmptyState title="Debt management unavailable">
          Assign this account to a store to manage its debtors.
        </EmptyState>
      </Page>
    );
  }
  return <DebtManagement businessId={userProfile.businessId} role={role} />;
}

function exportPdf(debtors: readonly Debtor[]): void {
  const doc = createPdf();
  doc.setFontSize(16);
  doc.text('Debt Report', 14, 16);
  pdfTable(doc, {
    startY: 22,
    head: [...REPORT_HEADER],
    body: debtorReportBody(debtors, (amount) => formatMoney(amount)),
    columnStyles: { 3: { halign: 'right' } },
  });
  savePdf(doc, PDF_FILE_NAME);
}

function DebtManagement({ businessId, role }: { businessId: string; role: string | null }) {
  const scope = useBranchScope(businessId);
  const branchId = scope.filterBranchId;
  const load = useCallback(async (): Promise<Loaded> => {
    const [debtors, creditSales] = await Promise.all([
      dataSource.getDebtors(businessId, branchId),
      dataSource.getCreditSaleTransactions(businessId, branchId),
    ]);
    return { debtors, creditSales };
  }, [businessId, branchId]);
  const loaded = useLiveLoader(load, [businessId, branchId], NOTHING_LOADED);
  const { debtors, creditSales } = loaded.data;

  const [search, setSearch] = useState('');
  const [status, setStatus] = useState<StatusFilter>('all');
  const [creating, setCreating] = useState(false);
  const [opened, setOpened] = useState<Debtor | null>(null);
  const [receivedToday, setReceivedToday] = useState(0);
  const [error, setError] = useState<string | null>(null);

  const shown = filterDebtors(debtors, search, status);
  const figures = debtorFigures(debtors, receivedToday);
  const aging = agingBuckets(debtors, creditSales, new Date());
  const canExport = hasPermission(role, 'export_debt_report');

  function exportCsv() {
    downloadCsv(CSV_FILE_NAME, debtorReportCsv(shown));
  }

  function onExportPdf() {
    try {
      exportPdf(shown);
    } catch (failure) {
      console.error('[debtors] PDF export failed:', failure);
      setError(errorMessage(failure));
    }
  }

  const columns: TableColumn<Debtor>[] = [
    { key: 'name', header: 'Customer', cell: (debtor) => debtor.name, hideable: false },
    { key: 'phone', header: 'Phone', cell: (debtor) => debtor.phone || '-', hideOnPhone: true },
    {
      key: 'balance',
      header: 'Outstanding',
      cell: (debtor) => formatMoney(debtor.currentBalance),
      align: 'end',
    },
    {
      key: 'status',
      header: 'Status',
      cell: (debtor) => (
        <Badge tone={debtor.currentBalance !== 0 ? 'warning' : 'neutral'}>
          {statusLabel(debtor.status)}
        </Badge>
      ),
      // On a phone the statement tells it; the name, balance and button must fit.
      hideOnPhone: true,
    },
    {
      key: 'statement',
      header: <span className="k-visually-hidden">Statement</span>,
      label: 'Statement',
      hideable: false,
      align: 'end',
      // A phone opens the statement by tapping the row.
      hideOnPhone: true,
      cell: (debtor) => (
        <Button size="sm" variant="secondary" onClick={() => setOpened(debtor)}>
          Statement
        </Button>
      ),
    },
  ];

  return (
    <Page
      title={TITLE}
      subtitle={SUBTITLE}
      actions={
        <>
          {canExport ? <ExportButtons onCsv={exportCsv} onPdf={onExportPdf} /> : null}
          {hasPermission(role, 'create_debtor') ? (
            <Button onClick={() => setCreating(true)}>Create debtor</Button>
          ) : null}
        </>
      }
    >
      <div className="k-debtors">
        {error ? (
          <Banner tone="error" onDismiss={() => setError(null)}>
            {error}
          </Banner>
        ) : null}
        {loaded.error ? <Banner tone="error">{loaded.error}</Banner> : null}
        <div className="k-debtors__figures">
          <Figure label="Total Debtors" value={String(figures.totalDebtors)} />
          <Figure label="Outstanding" value={formatMoney(figures.outstanding)} />
          <Figure label="Received Today" value={formatMoney(figures.receivedToday)} />
          <Figure label="Overdue" value={formatMoney(figures.overdue)} />
          <Figure label="Cleared" value={String(figures.cleared)} />
        </div>
        <Card title="Aging" subtitle="What is owed, by the age of the credit sales it comes from.">
          <dl className="k-debtors__aging">
            {AGING_BUCKETS.map((bucket) => (
              <div key={bucket} className="k-debtors__aging-item">
                <dt>{bucket}</dt>
                <dd>{formatMoney(aging[bucket])}</dd>
              </div>
            ))}
          </dl>
        </Card>
        <Card title={`Debtors (${String(shown.length)})`}>
          <div className="k-debtors__filters">
            <TextField
              label="Search name or phone"
              type="search"
              value={search}
              onChange={(event) => setSearch(event.target.value)}
            />
            <Select
              label="Status"
              value={status}
              onChange={(event) => setStatus(event.target.value as StatusFilter)}
              options={STATUS_FILTERS}
            />
          </div>
          <Table
            caption="Debtors"
            columns={columns}
            rows={shown}
            rowKey={(debtor) => debtor.id}
            onRowActivate={setOpened}
            columnsKey="debtors"
            empty={loaded.loading ? 'Loading...' : 'No debtors match these filters.'}
          />
        </Card>
      </div>
      <CreateDebtorDialog
        open={creating}
        businessId={businessId}
        branchId={scope.writeBranchId}
        onClose={() => setCreating(false)}
        onSaved={() => {
          setCreating(false);
          loaded.reload();
        }}
      />
      <StatementDialog
        debtor={opened}
        businessId={businessId}
        role={role}
        onClose={() => setOpened(null)}
        onLedger={setReceivedToday}
        onChanged={() => {
          setOpened(null);
          loaded.reload();
        }}
      />
    </Page>
  );
}

function Figure({ label, value }: { label: string; value: string }) {
  return (
    <Card className="k-debtors__figure">
      <p className="k-debtors__figure-label">{label}</p>
      <p className="k-debtors__figure-value">{value}</p>
    </Card>
  );
}
