// The sync queue monitor: this computer's newest queued changes with their state, attempts and
// last error, counters by state, a sync cycle on demand, and for a change that failed for good
// the way back: try it again, or give it up.

import { useCallback, useEffect, useState } from 'react';
import {
  isDesktopMode,
  runSync,
  MAX_RETRY_ATTEMPTS,
  type SyncQueueRow,
  MONITOR_ROW_LIMIT,
  discardFailedChange,
  queueCounts,
  recentChanges,
  retryFailedChange,
  type QueueCounts,
} from '../../../data/facade';
import { useAuth } from '../../../identity/auth';
import { errorMessage } from '../../../lib/errors';
import { DATA_CHANGED_EVENT } from '../../../platform/window-events';
import {
  Badge,
  Banner,
  Button,
  Card,
  Dialog,
  EmptyState,
  Page,
  Select,
  Table,
  type TableColumn,
  type Tone,
} from '../../../ui';
import {
  QUEUE_FILTERS,
  canActOn,
  filterRows,
  gaveUp,
  lastSyncLine,
  mayUseMonitor,
  shortRowId,
  whenText,
  type QueueFilter,
} from './sync-queue-view';
import './sync-queue.css';

const TITLE = 'Sync Queue';
const NO_COUNTS: QueueCounts = { pending: 0, syncing: 0, failed: 0, synced: 0, retryable: 0 };

const STATUS_TONE: Record<string, Tone> = {
  pending: 'info',
  syncing: 'brand',
  failed: 'danger',
  synced: 'success',
};

interface Loaded {
  rows: SyncQueueRow[];
  counts: QueueCounts;
  at: Date;
}

function useQueue() {
  const [loaded, setLoaded] = useState<Loaded | null>(null);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);

  const load = useCallback(async () => {
    setLoading(true);
    try {
      const [rows, counts] = await Promise.all([recentChanges(), queueCounts()]);
      setLoaded({ rows, counts, at: new Date() });
      setError(null);
    } catch (failure) {
      console.warn('[sync-queue] could not read the queue:', errorMessage(failure));
      setError(errorMessage(failure) || 'Could not read sync queue.');
    } finally {
      setLoading(false);
    }
  }, []);

  useEffect(() => {
    const onChange = () => void load();
    onChange();
    window.addEventListener(DATA_CHANGED_EVENT, onChange);
    return () => window.removeEventListener(DATA_CHANGED_EVENT, onChange);
  }, [load]);

  return { loaded, loading, error, load };
}

export function SyncQueueScreen() {
  const { userProfile } = useAuth();
  if (!mayUseMonitor(userProfile?.role)) {
    return (
      <Page title="Restricted">
        <EmptyState title="Restricted">Only a Master Admin can view the sync queue.</EmptyState>
      </Page>
    );
  }
  if (!isDesktopMode()) {
    return (
      <Page title={TITLE} subtitle="Diagnose offline writes pushed by the desktop app.">
        <Card title="Desktop only">
          The sync queue lives in the local database of the Korvani Trade desktop program. Open this
          page there to see the changes waiting to reach the cloud.
        </Card>
      </Page>
    );
  }
  return <QueueMonitor />;
}

function QueueMonitor() {
  const { loaded, loading, error, load } = useQueue();
  const [filter, setFilter] = useState<QueueFilter>('all');
  const [syncing, setSyncing] = useState(false);
  const [syncLine, setSyncLine] = useState<string | null>(null);
  const [actionError, setActionError] = useState<string | null>(null);
  // The change opened from the table, and whether its discard waits for confirmation.
  const [opened, setOpened] = useState<SyncQueueRow | null>(null);
  const [confirmingDiscard, setConfirmingDiscard] = useState(false);
  const [busy, setBusy] = useState(false);

  async function syncNow() {
    setSyncing(true);
    try {
      setSyncLine(lastSyncLine(await runSync()));
      setActionError(null);
    } catch (failure) {
      console.warn('[sync-queue] sync failed:', errorMessage(failure));
      setActionError(errorMessage(failure) || 'Sync failed.');
    } finally {
      setSyncing(false);
      await load();
    }
  }

  function open(row: SyncQueueRow) {
    setOpened(row);
    setConfirmingDiscard(false);
  }

  async function act(row: SyncQueueRow, action: (id: number) => Promise<boolean>, what: string) {
    setBusy(true);
    try {
      if (!(await action(row.id)))
        setActionError(`This change is no longer failed; nothing to ${what}.`);
      else setActionError(null);
    } catch (failure) {
      console.warn(`[sync-queue] could not ${what} change #${String(row.id)}:`, failure);
      setActionError(errorMessage(failure) || `Could not ${what} the change.`);
    } finally {
      setBusy(false);
      setOpened(null);
      await load();
    }
  }

  const counts = loaded?.counts ?? NO_COUNTS;
  const rows = filterRows(loaded?.rows ?? [], filter);
  const columns: TableColumn<SyncQueueRow>[] = [
    // On a phone: the type, the state and the actions; the discard dialog shows the error.
    { key: 'id', header: 'ID', cell: (row) => String(row.id), hideOnPhone: true },
    { key: 'type', header: 'Type', cell: (row) => row.type },
    { key: 'table', header: 'Table', cell: (row) => row.table_name, hideOnPhone: true },
    {
      key: 'row',
      header: 'Row',
      cell: (row) => <span title={row.row_id}>{shortRowId(row.row_id)}</span>,
      hideOnPhone: true,
    },
    {
      key: 'status',
      header: 'Status',
      cell: (row) => <Badge tone={STATUS_TONE[row.status] ?? 'neutral'}>{row.status}</Badge>,
    },
    {
      key: 'attempts',
      header: 'Attempts',
      cell: (row) => String(row.attempts),
      align: 'end',
      hideOnPhone: true,
    },
    { key: 'when', header: 'When', cell: (row) => whenText(row.timestamp), hideOnPhone: true },
    {
      key: 'error',
      header: 'Last Error',
      cell: (row) => (
        <span className="k-queue__error" title={row.last_error ?? undefined}>
          {row.last_error ?? '-'}
        </span>
      ),
      hideOnPhone: true,
    },
  ];

  return (
    <Page
      title={TITLE}
      subtitle={
        <>
          Local outbox for offline writes. Showing the most recent {MONITOR_ROW_LIMIT} rows.
          {loaded ? ` (refreshed ${loaded.at.toLocaleTimeString()})` : null}
        </>
      }
      actions={
        <>
          <Button variant="secondary" onClick={() => void load()} disabled={loading}>
            Refresh
          </Button>
          <Button onClick={() => void syncNow()} loading={syncing}>
            {syncing ? 'Syncing...' : 'Run Sync Now'}
          </Button>
        </>
      }
    >
      {error ? <Banner tone="error">{error}</Banner> : null}
      {actionError ? <Banner tone="error">{actionError}</Banner> : null}
      {syncLine ? <Banner tone="info">{syncLine}</Banner> : null}
      <div className="k-queue__counters">
        <Counter label="Pending" value={counts.pending} note="Waiting for the next sync cycle." />
        <Counter
          label="Failed (retryable)"
          value={counts.retryable}
          note={`Failed but under ${String(MAX_RETRY_ATTEMPTS)} attempts; will retry automatically.`}
        />
        <Counter
          label="Failed (gave up)"
          value={gaveUp(counts)}
          note="Hit the retry limit. Open the change to retry or discard it."
        />
        <Counter
          label="Synced"
          value={counts.synced}
          note="Synced rows older than 7 days are removed automatically."
        />
      </div>
      <Card
        title={`Recent rows (${String(rows.length)})`}
        subtitle="Newest first. Errors are truncated to the first 500 characters by the queue itself."
        actions={
          <Select
            label="Show"
            value={filter}
            onChange={(event) => setFilter(event.target.value as QueueFilter)}
            options={QUEUE_FILTERS.map((value) => ({ value, label: value }))}
          />
        }
      >
        <Table
          caption="Queued changes"
          columns={columns}
          rows={rows}
          rowKey={(row) => String(row.id)}
          onRowActivate={open}
          empty={loading ? 'Loading...' : 'No rows match this filter.'}
        />
      </Card>
      <ChangeDialog
        row={opened}
        busy={busy}
        confirmingDiscard={confirmingDiscard}
        onClose={() => setOpened(null)}
        onRetry={(row) => void act(row, retryFailedChange, 'retry')}
        onDiscard={(row) =>
          confirmingDiscard
            ? void act(row, discardFailedChange, 'discard')
            : setConfirmingDiscard(true)
        }
      />
    </Page>
  );
}

function Counter({ label, value, note }: { label: string; value: number; note: string }) {
  return (
    <Card className="k-queue__counter">
      <p className="k-queue__counter-label">{label}</p>
      <p className="k-queue__counter-value">{value}</p>
      <p className="k-queue__counter-note">{note}</p>
    </Card>
  );
}

interface ChangeDialogProps {
  row: SyncQueueRow | null;
  busy: boolean;
  confirmingDiscard: boolean;
  onClose: () => void;
  onRetry: (row: SyncQueueRow) => void;
  onDiscard: (row: SyncQueueRow) => void;
}

/** One queued change in full; a failed one can be retried or, after a confirmation, discarded. */
function ChangeDialog({
  row,
  busy,
  confirmingDiscard,
  onClose,
  onRetry,
  onDiscard,
}: ChangeDialogProps) {
  const actionable = row !== null && canActOn(row);
  return (
    <Dialog
      open={row !== null}
      title={row ? `${row.type} #${String(row.id)}` : ''}
      description={
        confirmingDiscard
          ? "Discard this change? It will not reach the cloud, and the next sync brings the cloud's values over the local record."
          : undefined
      }
      onClose={onClose}
      busy={busy}
      size="md"
      footer={
        actionable ? (
          <>
            <Button variant="secondary" onClick={onClose} disabled={busy}>
              Close
            </Button>
            <Button variant="danger" onClick={() => onDiscard(row)} disabled={busy}>
              {confirmingDiscard ? 'Discard change' : 'Discard'}
            </Button>
            {confirmingDiscard ? null : (
              <Button onClick={() => onRetry(row)} loading={busy}>
                Retry
              </Button>
            )}
          </>
        ) : (
          <Button variant="secondary" onClick={onClose}>
            Close
          </Button>
        )
      }
    >
      {row ? (
        <dl className="k-queue__details">
          <dt>Status</dt>
          <dd>
            <Badge tone={STATUS_TONE[row.status] ?? 'neutral'}>{row.status}</Badge>
          </dd>
          <dt>Table</dt>
          <dd>{row.table_name}</dd>
          <dt>Row</dt>
          <dd>{row.row_id}</dd>
          <dt>Attempts</dt>
          <dd>{row.attempts}</dd>
          <dt>When</dt>
          <dd>{whenText(row.timestamp)}</dd>
          <dt>Last Error</dt>
          <dd>{row.last_error ?? '-'}</dd>
        </dl>
      ) : null}
    </Dialog>
  );
}
