// Which push failures are worth retrying. Lost connections, overload and sign-in or access
// problems can clear up by themselves; a change the cloud refuses for its content cannot.

const RETRYABLE_MARKS = [
  'network',
  'timeout',
  'timed out',
  'fetch failed',
  'econn',
  'wsarecv',
  'temporarily unavailable',
  '429',
  '5xx',
  'service unavailable',
  'no admin session available',
  'jwt',
  'invalid claim',
  'token is expired',
  'not authenticated',
  'pgrst301',
  'row-level security',
  'permission denied',
];

const FINAL_MARKS = [
  'stock changed while you were offline',
  'needs review before syncing',
  'malformed',
  'unknown sync action',
  'violates foreign key',
  'violates not-null',
  'violates check',
  'undefined column',
];

/** Retryable unless the message names a refusal that no retry can fix; unknown texts retry. */
export function isRetryableSyncError(message: string): boolean {
  const text = message.toLowerCase();
  if (RETRYABLE_MARKS.some((mark) => text.includes(mark))) return true;
  if (FINAL_MARKS.some((mark) => text.includes(mark))) return false;
  if (text.includes('column') && text.includes('does not exist')) return false;
  return true;
}
