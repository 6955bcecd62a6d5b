-- Stock counts (pushed from the desktop, never pulled) and the conflicts the sync engine sets aside
-- for review.

CREATE TABLE public.stock_count_sessions (
  "id" text PRIMARY KEY DEFAULT gen_random_uuid()::text,
  "businessId" text NOT NULL,
  "branchId" text,
  "title" text NOT NULL,
  "status" text NOT NULL DEFAULT 'draft',
  "countType" text NOT NULL DEFAULT 'full',
  "notes" text,
  "createdBy" text NOT NULL,
  "assignedTo" text NOT NULL DEFAULT '[]',
  "createdAt" text NOT NULL DEFAULT public.korvani_now_iso(),
  "updatedAt" text NOT NULL DEFAULT public.korvani_now_iso(),
  "startedAt" text,
  "submittedAt" text,
  "reviewedAt" text,
  "reviewedBy" text,
  "rejectedAt" text,
  "rejectedBy" text,
  "approvedAt" text,
  "approvedBy" text,
  "idempotencyKey" text UNIQUE
);
CREATE INDEX idx_stock_count_sessions_business ON public.stock_count_sessions ("businessId");

CREATE TABLE public.stock_count_items (
  "id" text PRIMARY KEY DEFAULT gen_random_uuid()::text,
  "sessionId" text NOT NULL REFERENCES public.stock_count_sessions ("id") ON DELETE CASCADE,
  "businessId" text NOT NULL,
  "inventoryKind" text NOT NULL,
  "inventoryItemId" text NOT NULL,
  "itemName" text NOT NULL,
  "systemQuantity" double precision NOT NULL DEFAULT 0,
  "systemQuantityDisplay" text NOT NULL DEFAULT '0',
  "physicalQuantity" double precision,
  "physicalQuantityDisplay" text,
  "unitUsed" text,
  "status" text NOT NULL DEFAULT 'recheck',
  "variance" double precision,
  "varianceQuantityDisplay" text,
  "varianceValue" double precision,
  "unitCost" double precision NOT NULL DEFAULT 0,
  "notes" text,
  "countedBy" text,
  "countedAt" text,
  "createdAt" text NOT NULL DEFAULT public.korvani_now_iso(),
  "updatedAt" text NOT NULL DEFAULT public.korvani_now_iso()
);
CREATE INDEX idx_stock_count_items_session ON public.stock_count_items ("sessionId");
CREATE INDEX idx_stock_count_items_business ON public.stock_count_items ("businessId");

-- One record per store, table, entity and conflict type: a newer conflict replaces the older one.
CREATE TABLE public.sync_conflicts (
  "id" text PRIMARY KEY DEFAULT gen_random_uuid()::text,
  "businessId" text NOT NULL,
  "branchId" text,
  "entity_table" text NOT NULL,
  "entity_id" text NOT NULL,
  "conflict_type" text NOT NULL DEFAULT 'update_conflict',
  "local_value" jsonb,
  "remote_value" jsonb,
  "local_updated_at" text,
  "remote_updated_at" text,
  "created_by" text NOT NULL DEFAULT 'desktop',
  "status" text NOT NULL DEFAULT 'pending_review',
  "created_at" text NOT NULL DEFAULT public.korvani_now_iso(),
  CONSTRAINT sync_conflicts_entity_key UNIQUE ("businessId", "entity_table", "entity_id", "conflict_type")
);
