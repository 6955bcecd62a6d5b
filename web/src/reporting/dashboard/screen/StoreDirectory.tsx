// The platform operator's landing screen: every store with its address, short id and the number
// of user profiles linked to it, searchable, reloaded a few seconds after stores or users change.

import { useCallback, useEffect, useRef, useState } from 'react';
import { getBusinesses, getUsers, type Business, type UserProfile } from '../../../data/facade';
import { useLiveRefresh } from '../../../data/live-refresh';
import { errorMessage } from '../../../lib/errors';
import { Badge, Card, Page, TextField } from '../../../ui';
import { searchStores } from './dashboard-view';
import { SignedInLine } from './SignedInLine';
import { useOnline } from './use-dashboard-data';

export const DIRECTORY_RELOAD_MS = 3000;
export const DIRECTORY_FAILED = 'We could not update this view right now. Please try again.';

interface Directory {
  stores: Business[];
  users: UserProfile[];
}

function useDirectory() {
  const [directory, setDirectory] = useState<Directory>({ stores: [], users: [] });
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const load = useCallback(async () => {
    setLoading(true);
    try {
      const [stores, users] = await Promise.all([getBusinesses(), getUsers()]);
      setDirectory({ stores, users });
      setError(null);
    } catch (failure) {
      console.warn('[dashboard] store directory unavailable:', errorMessage(failure));
      setError(DIRECTORY_FAILED);
    } finally {
      setLoading(false);
    }
  }, []);
  useEffect(() => {
    const first = () => void load();
    first();
  }, [load]);

  // A burst of changes reloads once, a few seconds after the last of them.
  const timer = useRef<number | null>(null);
  useEffect(
    () => () => {
      if (timer.current !== null) window.clearTimeout(timer.current);
    },
    [],
  );
  const reloadLater = useCallback(() => {
    if (timer.current !== null) window.clearTimeout(timer.current);
    timer.current = window.setTimeout(() => {
      timer.current = null;
      void load();
    }, DIRECTORY_RELOAD_MS);
  }, [load]);
  return { directory, loading, error, reloadLater };
}

export function StoreDirectory({ email }: { email: string | null }) {
  const { directory, loading, error, reloadLater } = useDirectory();
  const [query, setQuery] = useState('');
  const online = useOnline();
  useLiveRefresh({
    businessId: null,
    tables: [
      'products',
      'stock_items',
      'product_sales',
      'item_sales',
      'activity_logs',
      'businesses',
      'users',
    ],
    refresh: reloadLater,
    allowGlobal: true,
  });
  const stores = searchStores(
    directory.stores.map((store) => ({ ...store, address: store.address ?? null })),
    query,
  );
  const staffOf = (storeId: string) =>
    directory.users.filter((user) => user.businessId === storeId).length;

  const connection = !online
    ? { text: 'Offline', tip: undefined }
    : loading
      ? { text: 'Syncing', tip: 'Syncing latest changes...' }
      : { text: 'Live', tip: 'Live — auto-updates as data changes' };

  return (
    <Page title="System Admin Dashboard">
      <div className="dash-badges">
        <Badge tone="brand">System Admin</Badge>
        <span title={connection.tip}>
          <Badge tone={online ? 'success' : 'warning'}>{connection.text}</Badge>
        </span>
        <SignedInLine email={email} />
      </div>
      {error ? (
        <Card className="dash-error" role="alert">
          {error}
        </Card>
      ) : null}
      <Card title="Store search" subtitle="Search by store name, location, or ID.">
        <TextField
          label="Search stores"
          type="search"
          placeholder="Type store name, location, or store ID..."
          value={query}
          onChange={(event) => setQuery(event.target.value)}
        />
        <p className="dash-directory__total">
          Total stores <strong>{directory.stores.length}</strong>
        </p>
      </Card>
      <Card>
        {stores.length === 0 ? (
          <p className="dash-muted">No stores found.</p>
        ) : (
          <ul className="dash-list">
            {stores.map((store) => {
              const staff = staffOf(store.id);
              return (
                <li key={store.id} className="dash-list__row dash-directory__store">
                  <span>
                    <strong>{store.name}</strong>
                    <span className="dash-muted dash-small">
                      {`${store.address || 'No address'} • ${store.id.slice(0, 8)}`}
                    </span>
                  </span>
                  <span className="dash-small">{`Staff: ${staff} • Users: ${staff}`}</span>
                </li>
              );
            })}
          </ul>
        )}
      </Card>
    </Page>
  );
}
