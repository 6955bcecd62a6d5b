// The application frame: the page root, the protected layout with its shell, and the stand-in
// for screens that are not available yet.

export { AppRoot } from './AppRoot';
export { ProtectedLayout } from './ProtectedLayout';
export { UnavailableScreen } from './UnavailableScreen';
export { useConnectivity, connectivityReport, type ConnectivityReport } from './connectivity';
export { NAV_ENTRIES, navEntriesFor } from './nav-entries';
