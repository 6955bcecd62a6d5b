-- Resolving the update conflicts that the desktop sync engine sets aside. An administrator of the
-- conflict's store (or the platform operator) either applies the offline value to the cloud row,
-- keeps the cloud value or dismisses the record; in every case the record leaves the pending list
-- and the row's review flag is cleared.

ALTER TABLE public.sync_conflicts
  ADD COLUMN IF NOT EXISTS "resolved_at" text,
  ADD COLUMN IF NOT EXISTS "resolved_by" text,
  ADD COLUMN IF NOT EXISTS "resolution" text;

CREATE INDEX IF NOT EXISTS idx_sync_conflicts_pending
  ON public.sync_conflicts ("businessId", "created_at" DESC) WHERE status = 'pending_review';

-- The columns an offline value may set when it is applied, per table. Keys, store, versions and
-- bookkeeping are never taken from the stored value.
CREATE OR REPLACE FUNCTION public.korvani_conflict_columns(p_table text) RETURNS text[]
LANGUAGE sql IMMUTABLE
SET search_path = pg_catalog, pg_temp
AS $$
  SELECT CASE p_table
    WHEN 'products' THEN ARRAY['name', 'category', 'barcode', 'unitType', 'baseUnit',
      'allowUnitConversion', 'alternateUnit', 'conversionRate', 'quantity', 'unitsPerPackage',
      'batchNumber', 'expiryDate', 'purchasePrice', 'sellingPrice', 'lowStockThreshold', 'branchId']
    WHEN 'stock_items' THEN ARRAY['name', 'barcode', 'category', 'purchasePrice', 'price', 'quantity',
      'unit', 'baseUnit', 'allowUnitConversion', 'alternateUnit', 'conversionRate',
      'lowStockThreshold', 'supplier', 'batchNumber', 'expiryDate', 'notes', 'branchId']
    WHEN 'businesses' THEN ARRAY['name', 'address', 'currencyCode', 'currencySymbol', 'businessType',
      'receiptLogoUrl', 'receiptPhone', 'receiptEmail', 'receiptAddress', 'receiptFooterNote',
      'receiptSlogan', 'receiptPrefix', 'receiptTemplate', 'taxNumber', 'ownerDisplayName']
  END
$$;

CREATE OR REPLACE FUNCTION public.resolve_sync_conflict(p_conflict_id text, p_choice text)
RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = pg_catalog, pg_temp
AS $$
DECLARE
  c public.sync_conflicts%ROWTYPE;
  store_column text;
  allowed text[];
  assignments text := '';
  col text;
  outcome text;
BEGIN
  IF p_choice IS NULL OR p_choice NOT IN ('local', 'remote', 'dismiss') THEN
    RAISE EXCEPTION 'Choose "local", "remote" or "dismiss" to resolve a conflict.' USING ERRCODE = '22023';
  END IF;

  SELECT * INTO c FROM public.sync_conflicts WHERE id = p_conflict_id FOR UPDATE;
  IF NOT FOUND THEN
    RAISE EXCEPTION 'Conflict not found.' USING ERRCODE = 'P0002';
  END IF;
  IF NOT (public.korvani_is_master_admin()
          OR (public.korvani_is_store_admin() AND c."businessId" = public.korvani_current_business_id())) THEN
    RAISE EXCEPTION 'Only authorized store administrators can review sync conflicts.' USING ERRCODE = '42501';
  END IF;
  -- Already decided: answering again changes nothing.
  IF c.status <> 'pending_review' THEN
    RETURN jsonb_build_object('id', c.id, 'status', c.status);
  END IF;

  allowed := public.korvani_conflict_columns(c.entity_table);
  IF allowed IS NULL THEN
    RAISE EXCEPTION 'Conflicts on % cannot be resolved here.', c.entity_table USING ERRCODE = '22023';
  END IF;
  store_column := CASE WHEN c.entity_table = 'businesses' THEN 'id' ELSE 'businessId' END;

  IF p_choice = 'local' THEN
    FOREACH col IN ARRAY allowed LOOP
      IF c.local_value ? col THEN
        assignments := assignments || format('%1$I = (jsonb_populate_record(NULL::public.%2$I, $1)).%1$I, ',
                                             col, c.entity_table);
      END IF;
    END LOOP;
    assignments := assignments || format('%I = public.korvani_now_iso(), last_modified_source = %L, '
                                         'last_modified_by = $4, ', 'updatedAt', 'conflict_review');
  END IF;
  -- The row must belong to the conflict's store, so a record cannot reach another store's rows.
  EXECUTE format('UPDATE public.%I SET %s conflict_status = %L WHERE id = $2 AND %I = $3',
                 c.entity_table, assignments, 'clean', store_column)
    USING c.local_value, c.entity_id, c."businessId", (SELECT auth.uid())::text;

  outcome := CASE p_choice WHEN 'local' THEN 'resolved_local' WHEN 'remote' THEN 'resolved_remote'
                           ELSE 'dismissed' END;
  UPDATE public.sync_conflicts
  SET status = outcome, resolution = p_choice, resolved_at = public.korvani_now_iso(),
      resolved_by = (SELECT auth.uid())::text
  WHERE id = c.id;
  RETURN jsonb_build_object('id', c.id, 'status', outcome);
END
$$;

REVOKE EXECUTE ON FUNCTION public.resolve_sync_conflict(text, text) FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION public.resolve_sync_conflict(text, text) TO authenticated, service_role;
REVOKE EXECUTE ON FUNCTION public.korvani_conflict_columns(text) FROM PUBLIC, anon;
