// Sends a cleaned failure report to the monitoring address when one is configured.

import { failureReport, type FailureKind } from './error-classification';

function monitoringAddress(): string {
  // Read by its full name so that the build replaces just this one setting.
  return (import.meta.env.VITE_KORVANI_MONITORING_URL ?? '').trim();
}

export function reportFailure(message: string, kind: FailureKind): void {
  const address = monitoringAddress();
  if (address === '') return;
  fetch(address, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(failureReport(message, kind, new Date())),
  }).catch((error: unknown) => {
    // A report that cannot be delivered must not become a second failure.
    console.warn('[frame] failure report not delivered:', error);
  });
}
