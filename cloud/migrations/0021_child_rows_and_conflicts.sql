-- Rows without a branch of their own, and sync conflicts, stay within what their writer may do.
--
-- A unit row hangs under an item and a count line under a count session (and names a counted
-- item); the rules of their tables could only check the store. A write through the API, directly
-- or through any function it calls, is now also checked against the branch of the parent row
-- before and after the change, so a keeper of one branch cannot price, add or remove another
-- branch's units or count lines. The triggers are named to fire after the store checks of their
-- tables, so a row of another store is still refused as such.
--
-- A conflict record is an edit waiting for an owner's decision, so it may carry only an edit its
-- writer could make: an update conflict on a catalogue row they may edit or, for the store row, on
-- the store when they are its owner or store manager. The writer is recorded, and choosing the
-- offline value applies it only while the writer may still make it, with the writer named as the
-- one who changed the row. The records the system writes itself (stock shortfalls, replays raised
-- for review) are written and changed by the system alone.

-- Refuses the caller when the row `parent_id` of `parent_table` lies in a branch they may not
-- reach. A missing parent is left to the store rules.
CREATE FUNCTION public.korvani_check_parent_reach(parent_table text, parent_id text) RETURNS void
LANGUAGE plpgsql STABLE SECURITY DEFINER
SET search_path = pg_catalog, pg_temp
AS $$
DECLARE
  v_business text;
  v_branch text;
BEGIN
  IF parent_id IS NULL THEN
    RETURN;
  END IF;
  EXECUTE format('SELECT "businessId", "branchId" FROM public.%I WHERE id = $1', parent_table)
    INTO v_business, v_branch USING parent_id;
  IF v_business IS NOT NULL AND NOT public.korvani_can_access(v_business, v_branch) THEN
    RAISE EXCEPTION 'This row belongs to a branch you do not have access to.' USING ERRCODE = '42501';
  END IF;
END
$$;
REVOKE EXECUTE ON FUNCTION public.korvani_check_parent_reach(text, text) FROM PUBLIC, anon, authenticated;

-- Whether the current request comes from an API role (also inside the functions it calls).
CREATE FUNCTION public.korvani_is_api_request() RETURNS boolean
LANGUAGE sql STABLE
SET search_path = pg_catalog, pg_temp
AS $$ SELECT coalesce(current_setting('role', true), '') IN ('anon', 'authenticated') $$;
REVOKE EXECUTE ON FUNCTION public.korvani_is_api_request() FROM PUBLIC, anon, authenticated;

CREATE FUNCTION public.korvani_guard_unit_branch() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = pg_catalog, pg_temp
AS $$
BEGIN
  IF NOT public.korvani_is_api_request() THEN
    RETURN coalesce(NEW, OLD);
  END IF;
  IF TG_OP IN ('UPDATE', 'DELETE') THEN
    PERFORM public.korvani_check_parent_reach('products', OLD."productId");
    PERFORM public.korvani_check_parent_reach('stock_items', OLD."stockItemId");
  END IF;
  IF TG_OP IN ('INSERT', 'UPDATE') THEN
    PERFORM public.korvani_check_parent_reach('products', NEW."productId");
    PERFORM public.korvani_check_parent_reach('stock_items', NEW."stockItemId");
  END IF;
  RETURN coalesce(NEW, OLD);
END
$$;
REVOKE EXECUTE ON FUNCTION public.korvani_guard_unit_branch() FROM PUBLIC;
CREATE TRIGGER product_units_reach BEFORE INSERT OR UPDATE OR DELETE ON public.product_units
  FOR EACH ROW EXECUTE FUNCTION public.korvani_guard_unit_branch();

CREATE FUNCTION public.korvani_check_count_line_reach(line public.stock_count_items) RETURNS void
LANGUAGE plpgsql STABLE SECURITY DEFINER
SET search_path = pg_catalog, pg_temp
AS $$
BEGIN
  PERFORM public.korvani_check_parent_reach('stock_count_sessions', line."sessionId");
  PERFORM public.korvani_check_parent_reach(
    CASE WHEN line."inventoryKind" = 'product' THEN 'products' ELSE 'stock_items' END,
    line."inventoryItemId");
END
$$;
REVOKE EXECUTE ON FUNCTION public.korvani_check_count_line_reach(public.stock_count_items)
  FROM PUBLIC, anon, authenticated;

CREATE FUNCTION public.korvani_guard_count_line_branch() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = pg_catalog, pg_temp
AS $$
BEGIN
  IF NOT public.korvani_is_api_request() THEN
    RETURN coalesce(NEW, OLD);
  END IF;
  IF TG_OP IN ('UPDATE', 'DELETE') THEN
    PERFORM public.korvani_check_count_line_reach(OLD);
  END IF;
  IF TG_OP IN ('INSERT', 'UPDATE') THEN
    PERFORM public.korvani_check_count_line_reach(NEW);
  END IF;
  RETURN coalesce(NEW, OLD);
END
$$;
REVOKE EXECUTE ON FUNCTION public.korvani_guard_count_line_branch() FROM PUBLIC;
CREATE TRIGGER stock_count_items_reach BEFORE INSERT OR UPDATE OR DELETE ON public.stock_count_items
  FOR EACH ROW EXECUTE FUNCTION public.korvani_guard_count_line_branch();

-- ---------------------------------------------------------------------------------------------
-- Sync conflicts.

ALTER TABLE public.sync_conflicts ADD COLUMN IF NOT EXISTS created_by_uid text;

-- Whether the store member `uid` may make an edit of `entity_table` on a row of `business_id` in
-- `branch_id`, moving it to `new_branch` when that is given.
CREATE FUNCTION public.korvani_member_may_edit(uid text, entity_table text, business_id text,
                                               branch_id text, new_branch text)
RETURNS boolean
LANGUAGE plpgsql STABLE SECURITY DEFINER
SET search_path = pg_catalog, pg_temp
AS $$
DECLARE
  v_user public.users%ROWTYPE;
BEGIN
  SELECT * INTO v_user FROM public.users u
  WHERE u.uid = korvani_member_may_edit.uid AND u.status = 'active' AND u."deletedAt" IS NULL;
  IF NOT FOUND THEN
    RETURN false;
  END IF;
  IF v_user.role = 'master_admin' THEN
    RETURN true;
  END IF;
  IF v_user."businessId" IS DISTINCT FROM business_id THEN
    RETURN false;
  END IF;
  IF entity_table = 'businesses' THEN
    RETURN v_user.role IN ('business_owner', 'store_manager');
  END IF;
  IF entity_table NOT IN ('products', 'stock_items')
     OR NOT v_user.role = ANY (korvani_access.roles_of('{stock_keepers}')) THEN
    RETURN false;
  END IF;
  RETURN v_user."branchId" IS NULL
      OR ((branch_id IS NULL OR branch_id = v_user."branchId")
          AND (new_branch IS NULL OR new_branch = v_user."branchId"));
END
$$;
REVOKE EXECUTE ON FUNCTION public.korvani_member_may_edit(text, text, text, text, text)
  FROM PUBLIC, anon, authenticated;

-- The same for the caller, for the rules that run as the caller.
CREATE FUNCTION public.korvani_caller_may_edit(entity_table text, business_id text, branch_id text,
                                               new_branch text)
RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER
SET search_path = pg_catalog, pg_temp
AS $$
  SELECT public.korvani_member_may_edit((SELECT auth.uid())::text, entity_table, business_id, branch_id,
                                        new_branch)
$$;
REVOKE EXECUTE ON FUNCTION public.korvani_caller_may_edit(text, text, text, text) FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION public.korvani_caller_may_edit(text, text, text, text) TO authenticated;

-- A conflict record written through the API: an update conflict on an entity the writer may edit,
-- booked to that entity's branch, with the writer recorded. It runs as the writer, so an entity
-- they cannot see counts as one they may not edit; the server functions, which run as the owner,
-- write the system's own records.
CREATE FUNCTION public.korvani_guard_conflict_writer() RETURNS trigger
LANGUAGE plpgsql
SET search_path = pg_catalog, pg_temp
AS $$
DECLARE
  v_business text;
  v_branch text;
  v_uid text := (SELECT auth.uid())::text;
BEGIN
  IF current_user NOT IN ('anon', 'authenticated') OR public.korvani_is_master_admin() THEN
    RETURN NEW;
  END IF;
  IF TG_OP = 'UPDATE' AND (OLD.conflict_type IS DISTINCT FROM 'update_conflict'
                           OR OLD.created_by = 'sale_replay') THEN
    RAISE EXCEPTION 'Records the system raised for review can only be resolved.' USING ERRCODE = '42501';
  END IF;
  IF NEW.conflict_type IS DISTINCT FROM 'update_conflict' OR NEW.created_by = 'sale_replay' THEN
    RAISE EXCEPTION 'Only update conflicts can be recorded.' USING ERRCODE = '42501';
  END IF;
  IF NEW.entity_table NOT IN ('products', 'stock_items', 'businesses') THEN
    RAISE EXCEPTION 'Conflicts on % cannot be recorded.', NEW.entity_table USING ERRCODE = '22023';
  END IF;
  IF NEW.entity_table = 'businesses' THEN
    v_business := NEW.entity_id;
  ELSE
    EXECUTE format('SELECT "businessId", "branchId" FROM public.%I WHERE id = $1', NEW.entity_table)
      INTO v_business, v_branch USING NEW.entity_id;
    -- A row the writer cannot see is taken at the record's word here; choosing the offline value
    -- checks the writer against the row itself.
    IF v_business IS NULL THEN
      v_business := NEW."businessId";
      v_branch := NEW."branchId";
    END IF;
  END IF;
  IF v_business IS DISTINCT FROM NEW."businessId"
     OR NOT public.korvani_caller_may_edit(NEW.entity_table, v_business, v_branch,
                                           CASE WHEN NEW.local_value ? 'branchId'
                                                THEN NEW.local_value ->> 'branchId' END) THEN
    RAISE EXCEPTION 'You cannot record a change you are not allowed to make.' USING ERRCODE = '42501';
  END IF;
  NEW."branchId" := v_branch;
  NEW.created_by_uid := v_uid;
  RETURN NEW;
END
$$;
REVOKE EXECUTE ON FUNCTION public.korvani_guard_conflict_writer() FROM PUBLIC;
CREATE TRIGGER sync_conflicts_writer BEFORE INSERT OR UPDATE ON public.sync_conflicts
  FOR EACH ROW EXECUTE FUNCTION public.korvani_guard_conflict_writer();

-- Resolving: a record the system raised for review is only cleared; an update conflict's offline
-- value is applied only as its writer may still make it, and names the writer as the one who
-- changed the row. A record with no writer was written by the service itself and is applied as it
-- stands.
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
  v_business text;
  v_branch text;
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

  outcome := CASE p_choice WHEN 'local' THEN 'resolved_local' WHEN 'remote' THEN 'resolved_remote'
                           ELSE 'dismissed' END;
  IF c.conflict_type <> 'sale_review' THEN
    allowed := public.korvani_conflict_columns(c.entity_table);
    IF allowed IS NULL THEN
      RAISE EXCEPTION 'Conflicts on % cannot be resolved here.', c.entity_table USING ERRCODE = '22023';
    END IF;
    store_column := CASE WHEN c.entity_table = 'businesses' THEN 'id' ELSE 'businessId' END;

    IF p_choice = 'local' AND c.conflict_type = 'update_conflict' AND c.created_by_uid IS NOT NULL THEN
      IF c.entity_table = 'businesses' THEN
        v_business := c.entity_id;
      ELSE
        EXECUTE format('SELECT "businessId", "branchId" FROM public.%I WHERE id = $1', c.entity_table)
          INTO v_business, v_branch USING c.entity_id;
      END IF;
      IF NOT public.korvani_member_may_edit(c.created_by_uid, c.entity_table, coalesce(v_business, c."businessId"),
                                            v_branch, CASE WHEN c.local_value ? 'branchId'
                                                           THEN c.local_value ->> 'branchId' END) THEN
        RAISE EXCEPTION 'The offline change was made by someone who may not make it; keep the cloud value or dismiss it.'
          USING ERRCODE = '42501';
      END IF;
    END IF;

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
      USING c.local_value, c.entity_id, c."businessId",
            coalesce(c.created_by_uid, (SELECT auth.uid())::text);
  END IF;

  UPDATE public.sync_conflicts
  SET status = outcome, resolution = p_choice, resolved_at = public.korvani_now_iso(),
      resolved_by = (SELECT auth.uid())::text
  WHERE id = c.id;
  RETURN jsonb_build_object('id', c.id, 'status', outcome);
END
$$;
