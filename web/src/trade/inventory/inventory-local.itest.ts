// The stock screen's writes in desktop mode: the local catalogue and activity log against a
// real korvani-desktop bridge server and its SQLite file.
import { describeInventoryWrites } from '../../../tests/support/inventory-writes';
import { openDesktopSessions } from '../../../tests/support/desktop-session';
import { localOrganisation } from '../../admin/organisation';
import { localCatalogue } from '../catalogue';

openDesktopSessions({
  device: '3c0f6a8e-5b1d-4c2e-9f7a-1e2d3c4b5a69',
  emptyTables: ['stock_items', 'products', 'product_units', 'activity_logs', 'sync_queue'],
});

describeInventoryWrites('desktop', {
  store: () => ({
    ...localCatalogue,
    logActivity: localOrganisation.logActivity,
    getActivityLogs: localOrganisation.getActivityLogs,
  }),
  actor: () => ({
    businessId: 'store-kato',
    uid: 'uid-grace',
    displayName: 'Grace Kato',
    role: 'business_owner',
    writeBranchId: 'branch-main',
  }),
});
