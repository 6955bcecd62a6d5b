// How stock-count sessions, their counted items, their stage changes and their approval reach
// the cloud.

import { callFunction } from '../../platform/cloud/rpc';
import { updateRows, upsertRows } from '../../platform/cloud/table-write';
import { CLOUD_COLUMNS, restrictToColumns } from '../../platform/queue/cloud-columns';
import { orNull, required, text, upsertInto } from '../../platform/queue/push-kit';
import type { PushHandler, PushHandlers } from '../../platform/queue/push-registry';
import type { ChangePayload } from '../../platform/queue/queue-payload';

// The cloud keeps the assignee list as JSON text.
const createStockCountSession: PushHandler = async ({ payload }) => {
  const row = restrictToColumns(payload, CLOUD_COLUMNS.stock_count_sessions);
  if (
    row.assignedTo !== null &&
    row.assignedTo !== undefined &&
    typeof row.assignedTo !== 'string'
  ) {
    row.assignedTo = JSON.stringify(row.assignedTo);
  }
  await upsertRows('stock_count_sessions', row);
};

const STAGE_FIELDS = [
  'startedAt',
  'submittedAt',
  'reviewedAt',
  'reviewedBy',
  'rejectedAt',
  'rejectedBy',
  'approvedAt',
  'approvedBy',
];

const updateStockCountStatus: PushHandler = async ({ payload, nowIso }) => {
  const id = required(payload, 'id', 'UPDATE_STOCK_COUNT_SESSION_STATUS');
  const changes: ChangePayload = { status: orNull(payload.status), updatedAt: nowIso };
  for (const field of STAGE_FIELDS) {
    if (payload[field] !== undefined && payload[field] !== null) changes[field] = payload[field];
  }
  await updateRows('stock_count_sessions', changes, { id });
};

const approveStockCount: PushHandler = async ({ payload }) => {
  await callFunction('approve_stock_count_and_adjust', {
    p_session_id: orNull(payload.sessionId),
    p_business_id: orNull(payload.businessId),
    p_user_id: orNull(payload.userId),
    p_idempotency_key: text(payload.idempotencyKey) ?? orNull(payload.sessionId),
  });
};

export const STOCK_COUNT_PUSH_HANDLERS: PushHandlers = {
  CREATE_STOCK_COUNT_SESSION: createStockCountSession,
  SAVE_STOCK_COUNT_ITEM: upsertInto('stock_count_items'),
  UPDATE_STOCK_COUNT_SESSION_STATUS: updateStockCountStatus,
  APPROVE_STOCK_COUNT_SESSION: approveStockCount,
};
