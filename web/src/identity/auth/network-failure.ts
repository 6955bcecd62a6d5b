// Whether a failed sign-in failed because the cloud could not be reached; only then may
// desktop mode fall back to the offline session.

const NETWORK_MARKERS = [
  'failed to fetch',
  'fetch failed',
  'load failed',
  'networkerror',
  'network error',
  'network request failed',
  'err_internet_disconnected',
  'err_network',
  'err_name_not_resolved',
  'err_connection',
  'getaddrinfo',
  'enotfound',
  'econnrefused',
  'etimedout',
  'timeout',
  'offline',
];

function messageOf(error: unknown): string {
  if (error instanceof Error) {
    // Node's fetch puts the socket error ("ECONNREFUSED") in the cause.
    const cause = error.cause instanceof Error ? ` ${error.cause.message}` : '';
    return `${error.message}${cause}`;
  }
  return typeof error === 'string' ? error : '';
}

export function isNetworkFailure(error: unknown, browserOnline: boolean): boolean {
  if (!browserOnline) return true;
  const text = messageOf(error).toLowerCase();
  return NETWORK_MARKERS.some((marker) => text.includes(marker));
}
