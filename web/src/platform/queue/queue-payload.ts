// The pure rules of a queued change: which client transaction id it carries, how the
// caller's payload is merged over the sync metadata, and how failure texts are cut.

export type ChangePayload = Record<string, unknown>;

export const MAX_ERROR_LENGTH = 500;

export interface ChangeIdentity {
  readonly type: string;
  readonly table: string;
  readonly rowId: string;
}

function keyText(value: unknown): string | null {
  if (typeof value === 'string') return value === '' ? null : value;
  if (typeof value === 'number' || typeof value === 'bigint') return String(value);
  return null;
}

/**
 * The id that lets the cloud recognise a change it has already applied: the caller's own
 * transaction id or idempotency key when it has one, else one derived from what the change
 * touches.
 */
export function clientTransactionIdFor(change: ChangeIdentity, payload: ChangePayload): string {
  return (
    keyText(payload.client_transaction_id) ??
    keyText(payload.clientTransactionId) ??
    keyText(payload.idempotencyKey) ??
    `${change.type}:${change.table}:${change.rowId}`
  );
}

export interface PayloadMetadata {
  readonly deviceId: string;
  readonly createdAt: string;
  readonly clientTransactionId: string;
}

/** The caller's payload over the metadata; the transaction id is always stored as text. */
export function storedPayload(payload: ChangePayload, metadata: PayloadMetadata): ChangePayload {
  return {
    device_id: metadata.deviceId,
    client_created_at: metadata.createdAt,
    ...payload,
    client_transaction_id: metadata.clientTransactionId,
  };
}

/** The first 500 characters of a failure text, never splitting a character in two. */
export function cutErrorMessage(message: string): string {
  if (message.length <= MAX_ERROR_LENGTH) return message;
  // Two code units per character at most, so the head is always long enough.
  return Array.from(message.slice(0, 2 * MAX_ERROR_LENGTH))
    .slice(0, MAX_ERROR_LENGTH)
    .join('');
}
