// The landing screen: key figures, the daily summary, recent sales with the 7-day trend, top
// sellers, stock alerts, the activity feed and quick links for a user of a store; the store
// directory for the platform operator; a welcome note for anyone else.

import { useState, useSyncExternalStore, type ReactNode } from 'react';
import { Link } from 'react-router';
import type { DatasetRow } from '../../../data/dataset';
import { isDesktopMode } from '../../../data/facade';
import { useAuth, useBranchScope, type UserProfile } from '../../../identity/auth';
import { BUSINESS_TYPES, type BusinessTypeProfile } from '../../../platform/business-types';
import { getCurrencyVersion, subscribeCurrency } from '../../../platform/current-currency';
import { formatMoney } from '../../../platform/money';
import { Badge, Button, Card, LinkButton, Page } from '../../../ui';
import type {
  ActivityFeedEntry,
  DashboardStats,
  MostSoldEntry,
  TodaySummary,
} from './dashboard-selectors';
import {
  ACTIVITY_KIND_LABELS,
  avatarInitials,
  conflictNotice,
  dashboardRoleLabel,
  dashboardTitle,
  inRoleSet,
  keyCards,
  pendingSyncTooltip,
  quickActions,
  recentSalesStorageKey,
  recentSalesSummary,
  riskRatio,
  salesTrend,
  stockTotals,
} from './dashboard-view';
import { SignedInLine } from './SignedInLine';
import { StoreDirectory } from './StoreDirectory';
import { TrendChart } from './TrendChart';
import { useDashboardData, useOnline, usePendingCount } from './use-dashboard-data';
import './dashboard.css';

const ALERT_ROWS = 8;
const RECENT_SALES_SHOWN = 5;

function money(amount: number): string {
  return formatMoney(amount);
}

function localDateTime(value: string): string {
  const at = Date.parse(value);
  return Number.isNaN(at) ? '' : new Date(at).toLocaleString();
}

function localDate(value: string): string {
  const at = Date.parse(value);
  return Number.isNaN(at) ? value : new Date(at).toLocaleDateString();
}

function textOf(value: unknown): string {
  return typeof value === 'string' ? value : typeof value === 'number' ? String(value) : '';
}

export function DashboardScreen() {
  const auth = useAuth();
  const profile = auth.userProfile;
  const email = profile?.email ?? auth.user?.email ?? null;
  if (profile?.businessId) return <BusinessDashboard profile={profile} email={email} />;
  if (profile?.role === 'master_admin') return <StoreDirectory email={email} />;
  return (
    <Page title="Dashboard">
      <SignedInLine email={email} />
      <Card title={`Welcome, ${profile?.displayName || 'Admin'}`}>
        <p>You do not have a business assigned yet. Create a business first, then assign staff.</p>
        <p className="dash-muted">
          Contact a Master Admin to link this account to the correct store.
        </p>
      </Card>
    </Page>
  );
}

/** A card whose body opens and closes with a button in its header. */
function Collapsible(props: {
  title: string;
  subtitle?: ReactNode;
  open: boolean;
  onToggle: () => void;
  extra?: ReactNode;
  children: ReactNode;
  className?: string;
}) {
  return (
    <Card
      className={[props.className, props.open ? null : 'dash-closed'].filter(Boolean).join(' ')}
      title={props.title}
      subtitle={props.subtitle}
      actions={
        <>
          {props.extra}
          <Button variant="secondary" size="sm" aria-expanded={props.open} onClick={props.onToggle}>
            {props.open ? 'Collapse' : 'Expand'}
          </Button>
        </>
      }
    >
      {props.open ? props.children : null}
    </Card>
  );
}

function useToggle(): [boolean, () => void] {
  const [open, setOpen] = useState(false);
  return [open, () => setOpen((value) => !value)];
}

/** Whether "Recent sales" is expanded, remembered per user. */
function useRecentSalesOpen(userId: string): [boolean, () => void] {
  const key = recentSalesStorageKey(userId);
  const [state, setState] = useState(() => ({ key, open: readOpen(key) }));
  if (state.key !== key) setState({ key, open: readOpen(key) });
  const toggle = () => {
    const open = !state.open;
    setState({ key, open });
    try {
      window.localStorage.setItem(key, open ? 'expanded' : 'collapsed');
    } catch (error) {
      console.warn('[dashboard] could not remember the recent-sales choice:', error);
    }
  };
  return [state.key === key ? state.open : readOpen(key), toggle];
}

function readOpen(key: string): boolean {
  try {
    return window.localStorage.getItem(key) === 'expanded';
  } catch {
    return false;
  }
}

function BusinessDashboard({ profile, email }: { profile: UserProfile; email: string | null }) {
  const businessId = profile.businessId ?? '';
  const role = profile.role;
  const scope = useBranchScope(businessId);
  const branch = scope.filterBranchId;
  const data = useDashboardData(businessId, branch);
  const online = useOnline();
  const pending = usePendingCount();
  useSyncExternalStore(subscribeCurrency, getCurrencyVersion);
  const typeProfile = BUSINESS_TYPES[data.businessType];
  const businessName = profile.businessName;
  const heading = dashboardTitle(role, branch, businessName);

  return (
    <Page title={heading.title} subtitle={heading.subtitle}>
      <div className="dash-badges">
        <Link to="/help#dashboard" className="dash-help">
          What does this mean?
        </Link>
        <Badge tone="brand">{dashboardRoleLabel(role)}</Badge>
        <span title="Business type for this store">
          <Badge>{typeProfile.label}</Badge>
        </span>
        <span
          title={online ? 'Live — auto-updates as data changes' : undefined}
          data-testid="dash-connection"
        >
          <Badge tone={online ? 'success' : 'warning'}>{online ? 'Live' : 'Offline'}</Badge>
        </span>
        {isDesktopMode() && pending > 0 ? (
          <span title={pendingSyncTooltip(pending, online)}>
            <Badge tone="info">{`Pending sync (${pending})`}</Badge>
          </span>
        ) : null}
        <SignedInLine email={email} />
      </div>
      {data.error ? (
        <Card className="dash-error" role="alert">
          {data.error}
        </Card>
      ) : null}
      {data.stats && data.summary ? (
        <DashboardBody
          role={role}
          userId={profile.uid}
          businessName={businessName}
          branch={branch}
          stats={data.stats}
          summary={data.summary}
          activity={data.activity}
          recentSales={data.recentSales}
          mostSold={data.mostSold}
          typeProfile={typeProfile}
          businessType={data.businessType}
        />
      ) : (
        <div className="dash-placeholders" aria-busy="true" aria-label="Loading figures">
          {[0, 1, 2, 3].map((n) => (
            <div key={n} className="dash-placeholder" />
          ))}
        </div>
      )}
    </Page>
  );
}

interface BodyProps {
  role: string;
  userId: string;
  businessName: string | null;
  branch: string | null;
  stats: DashboardStats;
  summary: TodaySummary;
  activity: ActivityFeedEntry[];
  recentSales: DatasetRow[];
  mostSold: MostSoldEntry[];
  typeProfile: BusinessTypeProfile;
  businessType: keyof typeof BUSINESS_TYPES;
}

function DashboardBody(props: BodyProps) {
  const { role, stats, summary, typeProfile } = props;
  const managers = inRoleSet(role, 'managers');
  const cards = keyCards({
    role,
    stats,
    summary,
    recentSalesCount: props.recentSales.length,
    activityCount: props.activity.length,
    branchFilter: props.branch,
    profile: typeProfile,
    money,
  });
  return (
    <div className="dash">
      {managers && stats.pendingConflictsCount > 0 ? (
        <Card className="dash-conflicts" title="Sync conflicts pending review">
          {conflictNotice(stats.pendingConflictsCount)}
        </Card>
      ) : null}
      {managers ? <DailySummary summary={summary} businessName={props.businessName} /> : null}
      <section className="dash-cards" aria-label="Key figures">
        {cards.map((card) => (
          <article key={card.label} className="dash-card">
            <h2 className="dash-card__label">{card.label}</h2>
            <p className="dash-card__value">{card.value}</p>
            <p className="dash-card__hint">{card.hint}</p>
          </article>
        ))}
      </section>
      <div className="dash-row">
        {inRoleSet(role, 'storeAdmins') ? <StoreValue stats={stats} profile={typeProfile} /> : null}
        {inRoleSet(role, 'sellers') ? (
          <TopSellers entries={props.mostSold} profile={typeProfile} />
        ) : null}
        <QuickActions role={role} businessType={props.businessType} />
      </div>
      {inRoleSet(role, 'sellers') ? (
        <RecentSales sales={props.recentSales} userId={props.userId} />
      ) : null}
      {managers ? <SalesTrend sales={props.recentSales} /> : null}
      {inRoleSet(role, 'stockRoles') ? <StockAlerts stats={stats} profile={typeProfile} /> : null}
      <ActivityFeed entries={props.activity} />
    </div>
  );
}

function DailySummary({
  summary,
  businessName,
}: {
  summary: TodaySummary;
  businessName: string | null;
}) {
  const [open, toggle] = useToggle();
  const by = summary.itemsAddedTodayBy.length > 0 ? summary.itemsAddedTodayBy.join(', ') : '—';
  const tiles: [string, number, string][] = [
    ['Total items', summary.totalItems, 'Products & items in stock'],
    ['Total services', summary.totalServices, 'Services available to provide'],
    ['Items sold today', summary.itemsSoldToday, 'Batch products + store item sales'],
    ['Services today', summary.servicesProvidedToday, 'Services provided today'],
    ['Added today', summary.itemsAddedToday, `by ${by}`],
    ['Remaining stock', summary.remainingStock, 'Total units on shelf'],
  ];
  return (
    <Collapsible
      title="Daily Store Summary"
      subtitle={`Today's snapshot for ${businessName || 'your store'}.`}
      open={open}
      onToggle={toggle}
    >
      <div className="dash-tiles">
        {tiles.map(([label, value, hint]) => (
          <div key={label} className="dash-tile">
            <span className="dash-tile__label">{label}</span>
            <strong className="dash-tile__value">{value}</strong>
            <span className="dash-tile__hint">{hint}</span>
          </div>
        ))}
      </div>
    </Collapsible>
  );
}

function StoreValue({ stats, profile }: { stats: DashboardStats; profile: BusinessTypeProfile }) {
  const ratio = riskRatio(stats);
  return (
    <Card title="Store Value" subtitle="Estimated inventory purchase value." level={2}>
      <p className="dash-value">{money(stats.totalValue)}</p>
      <div className="dash-risk">
        <div className="dash-risk__caption">
          <span>
            {profile.expiryApplies ? 'Risk ratio (expired + critical)' : 'Stock movement risk'}
          </span>
          <strong>{ratio}%</strong>
        </div>
        <div
          className="dash-risk__track"
          role="progressbar"
          aria-valuenow={ratio}
          aria-valuemin={0}
          aria-valuemax={100}
        >
          <div className="dash-risk__fill" style={{ width: `${ratio}%` }} />
        </div>
      </div>
    </Card>
  );
}

function TopSellers({
  entries,
  profile,
}: {
  entries: MostSoldEntry[];
  profile: BusinessTypeProfile;
}) {
  const word = profile.itemLabel.toLowerCase();
  return (
    <Card title={`Top-selling ${word}s`} subtitle={`Most sold ${word}s and products.`}>
      {entries.length === 0 ? (
        <p className="dash-muted">No sales recorded yet.</p>
      ) : (
        <ol className="dash-list">
          {entries.map((entry) => (
            <li key={entry.name} className="dash-list__row">
              <span>{entry.name}</span>
              <strong>{entry.count}</strong>
            </li>
          ))}
        </ol>
      )}
    </Card>
  );
}

function QuickActions({
  role,
  businessType,
}: {
  role: string;
  businessType: BodyProps['businessType'];
}) {
  const actions = quickActions(businessType, role);
  return (
    <Card title="Quick actions" subtitle="Common workflows for faster operations.">
      {actions.length === 0 ? (
        <p className="dash-muted">No quick actions are assigned to this role.</p>
      ) : (
        <div className="dash-actions">
          {actions.map((action) => (
            <LinkButton key={action.label} to={action.route} variant="secondary" block>
              {action.label}
            </LinkButton>
          ))}
        </div>
      )}
    </Card>
  );
}

function RecentSales({ sales, userId }: { sales: DatasetRow[]; userId: string }) {
  const [open, toggle] = useRecentSalesOpen(userId);
  const summary = recentSalesSummary(sales, new Date());
  return (
    <Collapsible
      className="dash-recent"
      title="Recent sales"
      subtitle={
        <span data-testid="dash-recent-summary">
          {`${summary.count} ${summary.label} · ${money(summary.total)}`}
        </span>
      }
      open={open}
      onToggle={toggle}
      extra={
        <LinkButton to="/history" size="sm" variant="ghost">
          View history
        </LinkButton>
      }
    >
      {sales.length === 0 ? (
        <p className="dash-muted">No sales recorded yet.</p>
      ) : (
        <ul className="dash-list">
          {sales.slice(0, RECENT_SALES_SHOWN).map((sale) => (
            <li key={textOf(sale.id)} className="dash-list__row">
              <span>
                <strong>{textOf(sale.productName) || textOf(sale.itemName)}</strong>
                <span className="dash-muted dash-small">
                  {`Customer: ${textOf(sale.clientName).trim() || '-'} · ${localDateTime(textOf(sale.timestamp))}`}
                </span>
              </span>
              <strong>{money(Number(sale.totalAmount) || 0)}</strong>
            </li>
          ))}
        </ul>
      )}
    </Collapsible>
  );
}

function SalesTrend({ sales }: { sales: DatasetRow[] }) {
  const [open, toggle] = useToggle();
  const trend = salesTrend(sales, new Date());
  return (
    <Collapsible
      title="Sales trend"
      subtitle="Daily revenue for the last 7 days."
      open={open}
      onToggle={toggle}
    >
      <div className="dash-trend-figures">
        <div>
          <span className="dash-muted">7-day revenue</span>
          <strong>{money(trend.sum)}</strong>
        </div>
        <div>
          <span className="dash-muted">Daily average</span>
          <strong>{money(trend.average)}</strong>
        </div>
        <div>
          <span className="dash-muted">Best day</span>
          <strong>{trend.bestDay}</strong>
        </div>
      </div>
      {trend.sum === 0 ? (
        <p className="dash-muted">No sales in the last 7 days.</p>
      ) : (
        <TrendChart days={trend.days} />
      )}
    </Collapsible>
  );
}

function StockAlerts({ stats, profile }: { stats: DashboardStats; profile: BusinessTypeProfile }) {
  const [open, toggle] = useToggle();
  const { low, out } = stockTotals(stats);
  const expiry = profile.expiryApplies;
  const counts = expiry
    ? `${low} low-stock • ${stats.critical.length} expiring soon • ${stats.expired.length} expired`
    : `${low} low-stock • ${out} out of stock`;
  return (
    <Collapsible
      title={expiry ? 'Low-stock & expiry alerts' : 'Low-stock alerts'}
      subtitle={counts}
      open={open}
      onToggle={toggle}
    >
      <div className="dash-alerts">
        <AlertList
          title="Low stock"
          empty="All items above threshold."
          rows={stats.lowStock.map((entry) => ({
            id: `${entry.kind}-${entry.id}`,
            name: entry.name,
            detail: `${entry.quantity} / ${entry.threshold}`,
          }))}
        />
        {expiry ? (
          <>
            <AlertList
              title="Expiring < 30 days"
              empty="Nothing expiring soon."
              rows={stats.critical.map((entry) => ({
                id: entry.id,
                name: entry.name,
                detail: localDate(entry.expiryDate),
              }))}
            />
            <AlertList
              title="Expired"
              empty="No expired stock."
              rows={stats.expired.map((entry) => ({
                id: entry.id,
                name: entry.name,
                detail: 'Remove',
              }))}
            />
          </>
        ) : null}
      </div>
    </Collapsible>
  );
}

function AlertList(props: {
  title: string;
  empty: string;
  rows: { id: string; name: string; detail: string }[];
}) {
  return (
    <div className="dash-alert">
      <h3 className="dash-alert__title">{props.title}</h3>
      {props.rows.length === 0 ? (
        <p className="dash-muted">{props.empty}</p>
      ) : (
        <ul className="dash-list">
          {props.rows.slice(0, ALERT_ROWS).map((row) => (
            <li key={row.id} className="dash-list__row">
              <span>{row.name}</span>
              <span>{row.detail}</span>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}

function ActivityFeed({ entries }: { entries: ActivityFeedEntry[] }) {
  const [open, toggle] = useToggle();
  return (
    <Collapsible
      title="Recent activity"
      subtitle="Inventory changes and sales — with the staff member who performed each action."
      open={open}
      onToggle={toggle}
    >
      {entries.length === 0 ? (
        <p className="dash-muted">No inventory changes or sales recorded yet.</p>
      ) : (
        <ul className="dash-feed">
          {entries.map((entry) => {
            const [first, ...rest] = entry.description.split('\n');
            return (
              <li key={entry.id} className="dash-feed__entry">
                <span className="dash-feed__avatar" aria-hidden="true">
                  {avatarInitials(entry.performedBy, entry.itemName)}
                </span>
                <div className="dash-feed__body">
                  <strong>{first}</strong>
                  <span className="dash-muted dash-small">
                    {`Performed by ${entry.performedBy} · ${localDateTime(entry.timestamp)}`}
                  </span>
                  {rest.length > 0 ? (
                    <span className="dash-feed__chips">
                      {rest.map((line) => (
                        <span key={line} className="dash-chip">
                          {line}
                        </span>
                      ))}
                    </span>
                  ) : null}
                </div>
                <Badge tone={entry.kind.startsWith('sale') ? 'success' : 'info'}>
                  {ACTIVITY_KIND_LABELS[entry.kind]}
                </Badge>
              </li>
            );
          })}
        </ul>
      )}
    </Collapsible>
  );
}
