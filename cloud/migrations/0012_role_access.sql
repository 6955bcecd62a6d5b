-- Who may do what, by role. The screens hide what a role may not do; these rules make the cloud
-- refuse it too, whoever calls the API and with whatever token.
--
-- The rights live as data in schema korvani_access: role groups, the scope of each table, one
-- row per (table, operation, role group) with an optional row rule, and one row per server
-- function right. korvani_access.apply_table_rights() turns the table rights into the row-level
-- security policies and table privileges of every table of the public schema; a later migration
-- that changes a right changes the data and calls it again. docs/access.md shows the same matrix
-- as a table.
--
-- Principles:
-- - money rows (sales, debtor and supplier ledgers, purchases) are written only by their server
--   functions, never directly by a store role;
-- - catalogue rows are written directly only by the roles of the stock management screen;
-- - activity entries are inserted by any member, only in their own name, and never changed;
-- - a store's settings are changed by its owner and store manager, its identity and deletion
--   only by the platform operator;
-- - a store manager never changes an owner, another store manager or a member of another store,
--   and nobody changes their own role or status.

CREATE SCHEMA korvani_access;
REVOKE ALL ON SCHEMA korvani_access FROM PUBLIC;

-- Named sets of roles. master_admin, the platform operator, is a group of its own and reaches
-- every store.
CREATE TABLE korvani_access.role_groups (
  name text PRIMARY KEY,
  roles text[] NOT NULL
);
INSERT INTO korvani_access.role_groups (name, roles) VALUES
  -- any signed-in account, whatever its role or status (its own profile row only)
  ('signed_in', '{*}'),
  ('platform', '{master_admin}'),
  ('members', '{business_owner,store_manager,branch_manager,stock_manager,cashier,salesperson,viewer}'),
  ('owners', '{business_owner,store_manager}'),
  ('business_owner', '{business_owner}'),
  ('store_manager', '{store_manager}'),
  -- the record sale screen
  ('sellers', '{business_owner,store_manager,branch_manager,cashier,salesperson}'),
  -- the stock management screen
  ('stock_keepers', '{business_owner,store_manager,branch_manager,stock_manager,salesperson}'),
  -- debtor and supplier permissions
  ('debtor_viewers', '{business_owner,store_manager,branch_manager,cashier,salesperson,viewer}'),
  ('debtor_keepers', '{business_owner,store_manager,branch_manager,cashier,salesperson}'),
  ('supplier_viewers', '{business_owner,store_manager,branch_manager,stock_manager,viewer}'),
  ('supplier_keepers', '{business_owner,store_manager,branch_manager,stock_manager}');

-- Which column names a row's store and branch. `businesses` is its own store.
CREATE TABLE korvani_access.table_scopes (
  table_name text PRIMARY KEY,
  business_column text,
  branch_column text
);
INSERT INTO korvani_access.table_scopes (table_name, business_column, branch_column) VALUES
  ('businesses', 'id', NULL),
  ('branches', 'businessId', NULL),
  ('users', 'businessId', NULL),
  ('system', NULL, NULL),
  ('products', 'businessId', 'branchId'),
  ('stock_items', 'businessId', 'branchId'),
  ('product_units', 'businessId', NULL),
  ('product_sales', 'businessId', 'branchId'),
  ('item_sales', 'businessId', 'branchId'),
  ('activity_logs', 'businessId', 'branchId'),
  ('stock_count_sessions', 'businessId', 'branchId'),
  ('stock_count_items', 'businessId', NULL),
  ('sync_conflicts', 'businessId', 'branchId'),
  ('debtors', 'business_id', 'branch_id'),
  ('debtor_transactions', 'business_id', 'branch_id'),
  ('debtor_payments', 'business_id', 'branch_id'),
  ('suppliers', 'business_id', 'branch_id'),
  ('purchase_records', 'business_id', 'branch_id'),
  ('purchase_items', 'business_id', 'branch_id'),
  ('supplier_payments', 'business_id', 'branch_id');

-- One right: members of `grantee` may perform `operation` on the rows of `table_name` that lie
-- within `reach` and satisfy `row_rule` (an SQL condition on the row; for update it must hold
-- before and after). Reach: 'branch' = the caller's store, and their branch when they have one
-- (rows of no branch are the whole store's); 'store' = the caller's store; 'any' = every row.
CREATE TABLE korvani_access.table_rights (
  table_name text NOT NULL REFERENCES korvani_access.table_scopes,
  operation text NOT NULL CHECK (operation IN ('read', 'insert', 'update', 'delete')),
  grantee text NOT NULL REFERENCES korvani_access.role_groups,
  reach text NOT NULL CHECK (reach IN ('branch', 'store', 'any')),
  row_rule text
);

-- Rights to call a server function. `action` completes "You are not allowed to ...".
CREATE TABLE korvani_access.function_rights (
  function_name text PRIMARY KEY,
  action text NOT NULL,
  grantees text[] NOT NULL
);

-- The platform operator: every row of every table, except that money rows are never written
-- directly (only deleted, as when a store is removed) and activity entries are never changed.
INSERT INTO korvani_access.table_rights (table_name, operation, grantee, reach)
SELECT s.table_name, op, 'platform', 'any'
FROM korvani_access.table_scopes s
CROSS JOIN unnest(ARRAY['read', 'insert', 'update', 'delete']) AS op
WHERE NOT (s.table_name IN ('product_sales', 'item_sales', 'debtors', 'debtor_transactions',
                            'debtor_payments', 'suppliers', 'purchase_records', 'purchase_items',
                            'supplier_payments', 'activity_logs')
           AND op IN ('insert', 'update'));
INSERT INTO korvani_access.table_rights (table_name, operation, grantee, reach, row_rule) VALUES
  ('activity_logs', 'insert', 'platform', 'any', '"performedByUid" = (SELECT auth.uid())::text');

INSERT INTO korvani_access.table_rights (table_name, operation, grantee, reach, row_rule) VALUES
  -- Stores: settings by owner and store manager (their identity and deletion: see the guard).
  ('businesses', 'read', 'members', 'store', NULL),
  ('businesses', 'update', 'owners', 'store', NULL),
  -- Branches: everyone reads them for the branch picker; the owners manage them.
  ('branches', 'read', 'members', 'store', NULL),
  ('branches', 'insert', 'owners', 'store', NULL),
  ('branches', 'update', 'owners', 'store', NULL),
  ('branches', 'delete', 'owners', 'store', NULL),
  -- Profiles: one's own row (a deactivated account too, so it can be told why it is locked out);
  -- the owners read and manage their store's staff. A new account without a store may write its
  -- own first profile, outside any store.
  ('users', 'read', 'signed_in', 'any', 'uid = (SELECT auth.uid())::text'),
  ('users', 'insert', 'signed_in', 'any',
   'uid = (SELECT auth.uid())::text AND "businessId" IS NULL AND "branchId" IS NULL AND role <> ''master_admin'''),
  ('users', 'read', 'owners', 'store', NULL),
  ('users', 'update', 'members', 'any', 'uid = (SELECT auth.uid())::text'),
  ('users', 'update', 'business_owner', 'store', 'role NOT IN (''master_admin'', ''business_owner'')'),
  ('users', 'update', 'store_manager', 'store',
   'role NOT IN (''master_admin'', ''business_owner'', ''store_manager'')'),
  ('users', 'insert', 'owners', 'store', NULL),
  ('users', 'delete', 'business_owner', 'store',
   'role <> ''master_admin'' AND uid <> (SELECT auth.uid())::text'),
  ('users', 'delete', 'store_manager', 'store',
   'role NOT IN (''master_admin'', ''business_owner'', ''store_manager'') AND uid <> (SELECT auth.uid())::text'),
  -- Catalogue: the stock management roles. A desktop service sale writes a one-off service item
  -- and then removes it, so sellers may write rows of category "service" only.
  ('products', 'read', 'members', 'branch', NULL),
  ('products', 'insert', 'stock_keepers', 'branch', NULL),
  ('products', 'update', 'stock_keepers', 'branch', NULL),
  ('products', 'delete', 'stock_keepers', 'branch', NULL),
  ('stock_items', 'read', 'members', 'branch', NULL),
  ('stock_items', 'insert', 'stock_keepers', 'branch', NULL),
  ('stock_items', 'update', 'stock_keepers', 'branch', NULL),
  ('stock_items', 'delete', 'stock_keepers', 'branch', NULL),
  ('stock_items', 'insert', 'sellers', 'branch', 'lower(category) = ''service'''),
  ('stock_items', 'update', 'sellers', 'branch', 'lower(category) = ''service'''),
  ('product_units', 'read', 'members', 'store', NULL),
  ('product_units', 'insert', 'stock_keepers', 'store', NULL),
  ('product_units', 'update', 'stock_keepers', 'store', NULL),
  ('product_units', 'delete', 'stock_keepers', 'store', NULL),
  -- Sales: read by the store; written by the sale functions only.
  ('product_sales', 'read', 'members', 'branch', NULL),
  ('item_sales', 'read', 'members', 'branch', NULL),
  -- Activity: entries for the platform operator stay hidden from the stores; a member adds
  -- entries in their own name only; nobody edits or removes them.
  ('activity_logs', 'read', 'members', 'branch', 'NOT "platformAdminOnly"'),
  ('activity_logs', 'insert', 'members', 'branch', '"performedByUid" = (SELECT auth.uid())::text'),
  -- Stock counts: the owners create and remove sessions; every member counts and submits; which
  -- status a member may set is checked by the session guard.
  ('stock_count_sessions', 'read', 'members', 'branch', NULL),
  ('stock_count_sessions', 'insert', 'owners', 'branch', NULL),
  ('stock_count_sessions', 'update', 'members', 'branch', NULL),
  ('stock_count_sessions', 'delete', 'owners', 'branch', NULL),
  ('stock_count_items', 'read', 'members', 'store', NULL),
  ('stock_count_items', 'insert', 'members', 'store', NULL),
  ('stock_count_items', 'update', 'members', 'store', NULL),
  ('stock_count_items', 'delete', 'owners', 'store', NULL),
  -- Sync conflicts: a desktop pushing a catalogue or store edit records them (as pending); the
  -- owners decide them through resolve_sync_conflict.
  ('sync_conflicts', 'read', 'stock_keepers', 'branch', NULL),
  ('sync_conflicts', 'insert', 'stock_keepers', 'branch', 'status = ''pending_review'''),
  ('sync_conflicts', 'update', 'stock_keepers', 'branch', 'status = ''pending_review'''),
  ('sync_conflicts', 'delete', 'owners', 'branch', NULL),
  -- Debtor and supplier ledgers: read by those who may view them; written by functions only.
  ('debtors', 'read', 'debtor_viewers', 'branch', NULL),
  ('debtor_transactions', 'read', 'debtor_viewers', 'branch', NULL),
  ('debtor_payments', 'read', 'debtor_viewers', 'branch', NULL),
  ('suppliers', 'read', 'supplier_viewers', 'branch', NULL),
  ('purchase_records', 'read', 'supplier_viewers', 'branch', NULL),
  ('purchase_items', 'read', 'supplier_viewers', 'branch', NULL),
  ('supplier_payments', 'read', 'supplier_viewers', 'branch', NULL);

INSERT INTO korvani_access.function_rights (function_name, action, grantees) VALUES
  ('korvani_sell_stock_item_safe', 'record sales', '{platform,sellers}'),
  ('korvani_record_product_sale_safe', 'record sales', '{platform,sellers}'),
  ('korvani_record_service_sale', 'record sales', '{platform,sellers}'),
  ('update_stock_item', 'change stock items', '{platform,stock_keepers}'),
  ('replace_stock_item_units_atomic', 'change stock items', '{platform,stock_keepers}'),
  ('resolve_sync_conflict', 'review sync conflicts', '{platform,owners}'),
  ('approve_stock_count_and_adjust', 'approve stock counts', '{platform,owners}'),
  ('submit_stock_count_session', 'submit stock counts', '{platform,members}'),
  ('create_debtor_account', 'create debtors', '{platform,debtor_keepers}'),
  ('record_credit_debt', 'record credit sales', '{platform,debtor_keepers}'),
  ('record_debtor_payment', 'receive debtor payments', '{platform,debtor_keepers}'),
  ('write_off_debtor_balance', 'write off debts', '{platform,owners}'),
  ('create_supplier_account', 'create suppliers', '{platform,supplier_keepers}'),
  ('record_supplier_purchase', 'record purchases', '{platform,supplier_keepers}'),
  ('record_supplier_payment', 'record supplier payments', '{platform,supplier_keepers}');

-- The roles of a list of group names.
CREATE FUNCTION korvani_access.roles_of(groups text[]) RETURNS text[]
LANGUAGE sql STABLE
SET search_path = pg_catalog, pg_temp
AS $$
  SELECT coalesce(array_agg(DISTINCT r ORDER BY r), '{}')
  FROM korvani_access.role_groups g, unnest(g.roles) AS r
  WHERE g.name = ANY (groups)
$$;

-- The SQL condition under which the caller may perform `operation` on a row of `target`, or
-- null when no role may. Each caller helper sits in a sub-select so that it runs once per
-- statement, not once per row.
CREATE FUNCTION korvani_access.policy_condition(target text, operation text) RETURNS text
LANGUAGE plpgsql STABLE
SET search_path = pg_catalog, pg_temp
AS $$
DECLARE
  scope korvani_access.table_scopes%ROWTYPE;
  r record;
  parts text[] := '{}';
  part text;
BEGIN
  SELECT * INTO scope FROM korvani_access.table_scopes WHERE table_name = target;
  FOR r IN
    SELECT t.reach, t.row_rule, korvani_access.roles_of(array_agg(t.grantee)) AS roles
    FROM korvani_access.table_rights t
    WHERE t.table_name = target AND t.operation = policy_condition.operation
    GROUP BY t.reach, t.row_rule
    ORDER BY t.reach, t.row_rule NULLS FIRST
  LOOP
    part := CASE WHEN '*' = ANY (r.roles) THEN 'true'
                 ELSE format('(SELECT public.korvani_current_role()) = ANY (%L::text[])', r.roles) END;
    IF r.reach IN ('store', 'branch') THEN
      part := part || format(' AND %I = (SELECT public.korvani_current_business_id())', scope.business_column);
    END IF;
    IF r.reach = 'branch' AND scope.branch_column IS NOT NULL THEN
      part := part || format(' AND (%1$I IS NULL OR (SELECT public.korvani_current_branch_id()) IS NULL'
                             ' OR %1$I = (SELECT public.korvani_current_branch_id()))', scope.branch_column);
    END IF;
    IF r.row_rule IS NOT NULL THEN
      part := part || ' AND (' || r.row_rule || ')';
    END IF;
    parts := parts || ('(' || part || ')');
  END LOOP;
  IF cardinality(parts) = 0 THEN
    RETURN NULL;
  END IF;
  RETURN array_to_string(parts, ' OR ');
END
$$;

-- Replaces every policy of every scoped table with those the rights describe. An operation that
-- no role may perform loses its table privilege too, so the caller gets a clear "permission
-- denied" instead of a write that silently touches no row.
CREATE FUNCTION korvani_access.apply_table_rights() RETURNS void
LANGUAGE plpgsql
SET search_path = pg_catalog, pg_temp
AS $$
DECLARE
  t text;
  p record;
  op text;
  condition text;
  privilege text;
BEGIN
  FOR t IN SELECT table_name FROM korvani_access.table_scopes ORDER BY table_name LOOP
    EXECUTE format('ALTER TABLE public.%I ENABLE ROW LEVEL SECURITY', t);
    FOR p IN SELECT policyname FROM pg_policies WHERE schemaname = 'public' AND tablename = t LOOP
      EXECUTE format('DROP POLICY %I ON public.%I', p.policyname, t);
    END LOOP;
    EXECUTE format('REVOKE ALL ON public.%I FROM anon, authenticated', t);
    FOREACH op IN ARRAY ARRAY['read', 'insert', 'update', 'delete'] LOOP
      condition := korvani_access.policy_condition(t, op);
      privilege := CASE op WHEN 'read' THEN 'SELECT' ELSE upper(op) END;
      IF condition IS NULL THEN
        CONTINUE;
      END IF;
      EXECUTE format('GRANT %s ON public.%I TO authenticated', privilege, t);
      EXECUTE CASE op
        WHEN 'read' THEN format('CREATE POLICY %I ON public.%I FOR SELECT TO authenticated USING (%s)',
                                t || '_read', t, condition)
        WHEN 'insert' THEN format('CREATE POLICY %I ON public.%I FOR INSERT TO authenticated WITH CHECK (%s)',
                                  t || '_insert', t, condition)
        -- WITH CHECK refuses an update that would move the row out of the caller's reach.
        WHEN 'update' THEN format('CREATE POLICY %I ON public.%I FOR UPDATE TO authenticated USING (%s) WITH CHECK (%s)',
                                  t || '_update', t, condition, condition)
        ELSE format('CREATE POLICY %I ON public.%I FOR DELETE TO authenticated USING (%s)',
                    t || '_delete', t, condition)
      END;
    END LOOP;
  END LOOP;
END
$$;

SELECT korvani_access.apply_table_rights();

-- Whether the caller's role holds the right to call `function_name`.
CREATE FUNCTION public.korvani_has_function_right(function_name text) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER
SET search_path = pg_catalog, pg_temp
AS $$
  SELECT coalesce(public.korvani_current_role() = ANY (korvani_access.roles_of(f.grantees)), false)
  FROM korvani_access.function_rights f
  WHERE f.function_name = korvani_has_function_right.function_name
$$;

-- Refuses a caller whose role may not call `function_name`. The service's own connections (the
-- hosted routes, service_role) are trusted.
CREATE FUNCTION public.korvani_require_function_right(function_name text) RETURNS void
LANGUAGE plpgsql STABLE SECURITY DEFINER
SET search_path = pg_catalog, pg_temp
AS $$
DECLARE
  right_action text;
BEGIN
  IF (SELECT auth.role()) = 'service_role' THEN
    RETURN;
  END IF;
  SELECT f.action INTO right_action FROM korvani_access.function_rights f
  WHERE f.function_name = korvani_require_function_right.function_name;
  IF NOT FOUND THEN
    RAISE EXCEPTION 'No access rule covers %.', function_name USING ERRCODE = '42501';
  END IF;
  IF NOT coalesce(public.korvani_has_function_right(function_name), false) THEN
    RAISE EXCEPTION 'You are not allowed to %.', right_action USING ERRCODE = '42501';
  END IF;
END
$$;

REVOKE EXECUTE ON FUNCTION public.korvani_has_function_right(text),
  public.korvani_require_function_right(text) FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION public.korvani_has_function_right(text),
  public.korvani_require_function_right(text) TO authenticated, service_role;

-- ---------------------------------------------------------------------------------------------
-- Guards for what a policy cannot see: a policy compares a row with the caller, not the old row
-- with the new one. Each guard applies to requests of the API roles only; server functions run
-- as the owner and are trusted. A refusal of who is asking is 42501; a refusal of what is asked
-- (a row in the wrong store, a closed count) is a data error, which a replaying desktop does not
-- retry.

-- A store's identity, creation time and deletion belong to the platform operator.
CREATE FUNCTION public.korvani_guard_business() RETURNS trigger
LANGUAGE plpgsql
SET search_path = pg_catalog, pg_temp
AS $$
BEGIN
  IF current_user NOT IN ('anon', 'authenticated') OR public.korvani_is_master_admin() THEN
    RETURN NEW;
  END IF;
  IF NEW.id IS DISTINCT FROM OLD.id OR NEW."createdAt" IS DISTINCT FROM OLD."createdAt"
     OR NEW."deletedAt" IS DISTINCT FROM OLD."deletedAt" THEN
    RAISE EXCEPTION 'Only a System Admin can delete a store or change its identity.' USING ERRCODE = '42501';
  END IF;
  RETURN NEW;
END
$$;
REVOKE EXECUTE ON FUNCTION public.korvani_guard_business() FROM PUBLIC;
CREATE TRIGGER businesses_guard BEFORE UPDATE ON public.businesses
  FOR EACH ROW EXECUTE FUNCTION public.korvani_guard_business();

-- A row that hangs under a parent (a unit under its item, a count line under its session) must
-- stay in its parent's store: otherwise a member of one store could attach a unit, and with it a
-- price, to another store's item. This holds for every writer, functions included.
CREATE FUNCTION public.korvani_parent_store_differs(parent_table text, parent_id text, business_id text)
RETURNS boolean
LANGUAGE plpgsql STABLE SECURITY DEFINER
SET search_path = pg_catalog, pg_temp
AS $$
DECLARE
  parent_business text;
BEGIN
  IF parent_id IS NULL THEN
    RETURN false;
  END IF;
  EXECUTE format('SELECT "businessId" FROM public.%I WHERE id = $1', parent_table)
    INTO parent_business USING parent_id;
  RETURN parent_business IS NOT NULL AND parent_business IS DISTINCT FROM business_id;
END
$$;
REVOKE EXECUTE ON FUNCTION public.korvani_parent_store_differs(text, text, text) FROM PUBLIC, anon, authenticated;

CREATE FUNCTION public.korvani_guard_unit_parent() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = pg_catalog, pg_temp
AS $$
BEGIN
  IF public.korvani_parent_store_differs('products', NEW."productId", NEW."businessId")
     OR public.korvani_parent_store_differs('stock_items', NEW."stockItemId", NEW."businessId") THEN
    RAISE EXCEPTION 'A unit must belong to the store of its item.' USING ERRCODE = '23503';
  END IF;
  RETURN NEW;
END
$$;
REVOKE EXECUTE ON FUNCTION public.korvani_guard_unit_parent() FROM PUBLIC;
CREATE TRIGGER product_units_parent BEFORE INSERT OR UPDATE ON public.product_units
  FOR EACH ROW EXECUTE FUNCTION public.korvani_guard_unit_parent();

-- Count lines: in their session's store, and no longer written once the session is closed.
CREATE FUNCTION public.korvani_guard_count_item() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = pg_catalog, pg_temp
AS $$
DECLARE
  session_status text;
BEGIN
  IF public.korvani_parent_store_differs('stock_count_sessions', NEW."sessionId", NEW."businessId") THEN
    RAISE EXCEPTION 'A count line must belong to the store of its session.' USING ERRCODE = '23503';
  END IF;
  IF current_setting('role', true) IN ('anon', 'authenticated') THEN
    SELECT status INTO session_status FROM public.stock_count_sessions WHERE id = NEW."sessionId";
    IF session_status IN ('approved', 'rejected') THEN
      RAISE EXCEPTION 'This stock count is closed; its lines can no longer change.' USING ERRCODE = '22023';
    END IF;
  END IF;
  RETURN NEW;
END
$$;
REVOKE EXECUTE ON FUNCTION public.korvani_guard_count_item() FROM PUBLIC;
CREATE TRIGGER stock_count_items_guard BEFORE INSERT OR UPDATE ON public.stock_count_items
  FOR EACH ROW EXECUTE FUNCTION public.korvani_guard_count_item();

-- Count sessions: any member starts a draft and submits a count; only a reviewer (owner, store
-- manager, platform operator) sends it back, rejects or approves it, and closed sessions stay
-- closed. Repeating the same status is allowed, so a replayed change still succeeds.
CREATE FUNCTION public.korvani_guard_count_session() RETURNS trigger
LANGUAGE plpgsql
SET search_path = pg_catalog, pg_temp
AS $$
DECLARE
  reviewer boolean;
BEGIN
  IF current_user NOT IN ('anon', 'authenticated') THEN
    RETURN NEW;
  END IF;
  IF NEW.status IS NOT DISTINCT FROM OLD.status THEN
    IF OLD.status IN ('approved', 'rejected') AND NOT (public.korvani_is_master_admin()
                                                        OR public.korvani_is_store_admin()) THEN
      RAISE EXCEPTION 'This stock count is closed.' USING ERRCODE = '22023';
    END IF;
    RETURN NEW;
  END IF;
  IF OLD.status IN ('approved', 'rejected') THEN
    RAISE EXCEPTION 'This stock count is closed.' USING ERRCODE = '22023';
  END IF;
  reviewer := public.korvani_is_master_admin() OR public.korvani_is_store_admin();
  IF NOT reviewer AND NOT ((OLD.status = 'draft' AND NEW.status = 'active')
                           OR (OLD.status IN ('active', 'recheck') AND NEW.status = 'submitted')) THEN
    RAISE EXCEPTION 'You are not allowed to set a stock count to %.', NEW.status USING ERRCODE = '42501';
  END IF;
  RETURN NEW;
END
$$;
REVOKE EXECUTE ON FUNCTION public.korvani_guard_count_session() FROM PUBLIC;
CREATE TRIGGER stock_count_sessions_guard BEFORE UPDATE ON public.stock_count_sessions
  FOR EACH ROW EXECUTE FUNCTION public.korvani_guard_count_session();

-- Units planted in another store's item before these rules existed no longer price its sales.
UPDATE public.product_units u SET "isActive" = false
WHERE u."isActive"
  AND (public.korvani_parent_store_differs('products', u."productId", u."businessId")
       OR public.korvani_parent_store_differs('stock_items', u."stockItemId", u."businessId"));

-- ---------------------------------------------------------------------------------------------
-- Server functions check the caller's role as well as their store.

-- The sale functions: a seller of the store (or the platform operator), limited to their branch.
DROP FUNCTION public.korvani_check_sale_caller(text, text);
CREATE FUNCTION public.korvani_check_sale_caller(function_name text, business_id text, branch_id text)
RETURNS void
LANGUAGE plpgsql STABLE SECURITY DEFINER
SET search_path = pg_catalog, pg_temp
AS $$
BEGIN
  IF (SELECT auth.role()) = 'service_role' THEN
    RETURN;
  END IF;
  IF business_id IS NULL OR NOT public.korvani_can_access(business_id, branch_id) THEN
    RAISE EXCEPTION 'You do not have access to sell for this store or branch.'
      USING ERRCODE = '42501';
  END IF;
  PERFORM public.korvani_require_function_right(function_name);
END
$$;
REVOKE EXECUTE ON FUNCTION public.korvani_check_sale_caller(text, text, text) FROM PUBLIC, anon, authenticated;

-- The catalogue functions keep their bodies (they run as the caller, under the rules above) and
-- gain a role check with a clear message in front.
ALTER FUNCTION public.update_stock_item(text, jsonb) RENAME TO korvani_update_stock_item_unchecked;
ALTER FUNCTION public.replace_stock_item_units_atomic(text, text, jsonb)
  RENAME TO korvani_replace_stock_item_units_unchecked;
REVOKE EXECUTE ON FUNCTION public.korvani_update_stock_item_unchecked(text, jsonb),
  public.korvani_replace_stock_item_units_unchecked(text, text, jsonb) FROM PUBLIC, anon;

CREATE FUNCTION public.update_stock_item(p_item_id text, p_updates jsonb) RETURNS void
LANGUAGE plpgsql SECURITY INVOKER
SET search_path = pg_catalog, pg_temp
AS $$
BEGIN
  PERFORM public.korvani_require_function_right('update_stock_item');
  PERFORM public.korvani_update_stock_item_unchecked(p_item_id, p_updates);
END
$$;

CREATE FUNCTION public.replace_stock_item_units_atomic(p_business_id text, p_stock_item_id text, p_units jsonb)
RETURNS integer
LANGUAGE plpgsql SECURITY INVOKER
SET search_path = pg_catalog, pg_temp
AS $$
BEGIN
  PERFORM public.korvani_require_function_right('replace_stock_item_units_atomic');
  RETURN public.korvani_replace_stock_item_units_unchecked(p_business_id, p_stock_item_id, p_units);
END
$$;

REVOKE EXECUTE ON FUNCTION public.update_stock_item(text, jsonb),
  public.replace_stock_item_units_atomic(text, text, jsonb) FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION public.update_stock_item(text, jsonb),
  public.replace_stock_item_units_atomic(text, text, jsonb) TO authenticated, service_role;

-- The sale functions price a line from the item's unit rows; those rows are read within the
-- sale's store only, so no unit row outside it can set the price.

CREATE OR REPLACE FUNCTION public.korvani_sell_stock_item_safe(
  p_business_id text,
  p_stock_item_id text,
  p_client_name text DEFAULT '',
  p_quantity double precision DEFAULT NULL,
  p_staff_name text DEFAULT '',
  p_staff_uid text DEFAULT NULL,
  p_sold_quantity double precision DEFAULT NULL,
  p_sold_unit text DEFAULT NULL,
  p_branch_id text DEFAULT NULL,
  p_idempotency_key text DEFAULT NULL,
  p_client_transaction_id text DEFAULT NULL,
  p_device_id text DEFAULT NULL,
  p_client_created_at text DEFAULT NULL,
  p_user_id text DEFAULT NULL,
  p_sale_id text DEFAULT NULL,
  p_metadata jsonb DEFAULT '{}'::jsonb
) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER
SET search_path = pg_catalog, pg_temp
AS $$
DECLARE
  v_key text := public.korvani_sale_key(p_client_transaction_id, p_idempotency_key, p_sale_id);
  v_item public.stock_items%ROWTYPE;
  v_unit public.product_units%ROWTYPE;
  v_existing text;
  v_sale_id text := coalesce(nullif(p_sale_id, ''), gen_random_uuid()::text);
  v_branch text;
  v_sold_unit text;
  v_price double precision;
  v_factor double precision;
  v_cost double precision;
  v_sold_quantity double precision := coalesce(p_sold_quantity, p_quantity);
  v_now text := public.korvani_now_iso();
  v_time text := public.korvani_sale_time(p_client_created_at);
  v_inserted text;
  v_remaining double precision;
BEGIN
  PERFORM public.korvani_check_sale_caller('korvani_sell_stock_item_safe', p_business_id, nullif(p_branch_id, ''));
  PERFORM public.korvani_check_sale_quantity(p_quantity);

  SELECT id INTO v_existing FROM public.item_sales s
  WHERE s."businessId" = p_business_id AND (s.client_transaction_id = v_key OR s.id = v_sale_id);
  IF FOUND THEN
    RETURN jsonb_build_object('status', 'duplicate', 'sale_id', v_existing);
  END IF;

  SELECT * INTO v_item FROM public.stock_items i
  WHERE i.id = p_stock_item_id AND i."businessId" = p_business_id
  FOR UPDATE;
  IF NOT FOUND THEN
    RAISE EXCEPTION 'Item not found' USING ERRCODE = 'P0002';
  END IF;
  PERFORM public.korvani_check_sale_caller('korvani_sell_stock_item_safe', p_business_id, v_item."branchId");

  -- An identical call may have committed while this one waited for the item.
  SELECT id INTO v_existing FROM public.item_sales s
  WHERE s."businessId" = p_business_id AND (s.client_transaction_id = v_key OR s.id = v_sale_id);
  IF FOUND THEN
    RETURN jsonb_build_object('status', 'duplicate', 'sale_id', v_existing);
  END IF;

  IF v_item."deletedAt" IS NOT NULL THEN
    RAISE EXCEPTION 'This item has been deleted and can no longer be sold.' USING ERRCODE = 'P0001';
  END IF;
  IF coalesce(v_item.quantity, 0) < p_quantity THEN
    RETURN jsonb_build_object('status', 'stock_conflict', 'available', coalesce(v_item.quantity, 0));
  END IF;

  SELECT * INTO v_unit FROM public.product_units u
  WHERE u."stockItemId" = v_item.id AND u."isActive" AND u."canSell" AND u."businessId" = p_business_id
    AND lower(btrim(u."unitName")) = lower(btrim(coalesce(nullif(btrim(p_sold_unit), ''), v_item.unit, '')))
  ORDER BY u."createdAt" NULLS LAST, u.id
  LIMIT 1;

  v_price := coalesce(v_unit."finalSellingPrice", v_unit."sellingPrice", v_item.price, 0);
  v_factor := coalesce(v_unit."conversionToSmallestUnit", 1);
  v_cost := coalesce(v_item."purchasePrice", 0);
  v_branch := coalesce(nullif(p_branch_id, ''), v_item."branchId");
  v_sold_unit := coalesce(nullif(btrim(p_sold_unit), ''), v_item.unit);

  INSERT INTO public.item_sales (
    id, "businessId", "branchId", "stockItemId", "itemName", category, unit, "clientName",
    quantity, "soldQuantity", "soldUnit", "selectedUnitId", "conversionToSmallestUnit",
    "quantityInSmallestUnit", "unitPrice", "totalAmount", "unitCostPrice", "totalCostPrice", profit,
    "staffName", "staffUid", "timestamp", "idempotencyKey", client_transaction_id, device_id,
    client_created_at, "updatedAt")
  VALUES (
    v_sale_id, p_business_id, v_branch, v_item.id, v_item.name, coalesce(v_item.category, 'other'),
    v_item.unit, coalesce(p_client_name, ''), p_quantity, v_sold_quantity, v_sold_unit, v_unit.id,
    v_factor, p_quantity, v_price, v_sold_quantity * v_price, v_cost * v_factor, p_quantity * v_cost,
    v_sold_quantity * v_price - p_quantity * v_cost, coalesce(p_staff_name, ''),
    coalesce(p_staff_uid, ''), v_time, coalesce(nullif(p_idempotency_key, ''), v_key), v_key,
    p_device_id, coalesce(p_client_created_at, v_time), v_now)
  ON CONFLICT DO NOTHING
  RETURNING id INTO v_inserted;

  IF v_inserted IS NULL THEN
    SELECT id INTO v_existing FROM public.item_sales s
    WHERE s."businessId" = p_business_id AND (s.client_transaction_id = v_key OR s.id = v_sale_id);
    RETURN jsonb_build_object('status', 'duplicate', 'sale_id', coalesce(v_existing, v_sale_id));
  END IF;

  UPDATE public.stock_items i
  SET quantity = i.quantity - p_quantity,
      "updatedAt" = v_now,
      last_modified_by = coalesce(nullif(p_user_id, ''), (SELECT auth.uid())::text),
      last_modified_source = coalesce(p_metadata ->> 'source', 'web')
  WHERE i.id = v_item.id
  RETURNING i.quantity INTO v_remaining;

  RETURN jsonb_build_object('status', 'ok', 'sale_id', v_inserted, 'remaining', v_remaining);
END
$$;

CREATE OR REPLACE FUNCTION public.korvani_record_product_sale_safe(
  p_business_id text,
  p_product_id text,
  p_client_name text DEFAULT '',
  p_quantity double precision DEFAULT NULL,
  p_staff_name text DEFAULT '',
  p_staff_uid text DEFAULT NULL,
  p_sold_quantity double precision DEFAULT NULL,
  p_sold_unit text DEFAULT NULL,
  p_branch_id text DEFAULT NULL,
  p_idempotency_key text DEFAULT NULL,
  p_client_transaction_id text DEFAULT NULL,
  p_device_id text DEFAULT NULL,
  p_client_created_at text DEFAULT NULL,
  p_user_id text DEFAULT NULL,
  p_sale_id text DEFAULT NULL,
  p_metadata jsonb DEFAULT '{}'::jsonb
) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER
SET search_path = pg_catalog, pg_temp
AS $$
DECLARE
  v_key text := public.korvani_sale_key(p_client_transaction_id, p_idempotency_key, p_sale_id);
  v_product public.products%ROWTYPE;
  v_unit public.product_units%ROWTYPE;
  v_existing text;
  v_sale_id text := coalesce(nullif(p_sale_id, ''), gen_random_uuid()::text);
  v_branch text;
  v_sold_unit text;
  v_price double precision;
  v_factor double precision;
  v_cost double precision;
  v_sold_quantity double precision := coalesce(p_sold_quantity, p_quantity);
  v_now text := public.korvani_now_iso();
  v_time text := public.korvani_sale_time(p_client_created_at);
  v_expiry timestamptz;
  v_inserted text;
  v_remaining double precision;
BEGIN
  PERFORM public.korvani_check_sale_caller('korvani_record_product_sale_safe', p_business_id, nullif(p_branch_id, ''));
  PERFORM public.korvani_check_sale_quantity(p_quantity);

  SELECT id INTO v_existing FROM public.product_sales s
  WHERE s."businessId" = p_business_id AND (s.client_transaction_id = v_key OR s.id = v_sale_id);
  IF FOUND THEN
    RETURN jsonb_build_object('status', 'duplicate', 'sale_id', v_existing);
  END IF;

  SELECT * INTO v_product FROM public.products p
  WHERE p.id = p_product_id AND p."businessId" = p_business_id
  FOR UPDATE;
  IF NOT FOUND THEN
    RAISE EXCEPTION 'Item not found' USING ERRCODE = 'P0002';
  END IF;
  PERFORM public.korvani_check_sale_caller('korvani_record_product_sale_safe', p_business_id, v_product."branchId");

  SELECT id INTO v_existing FROM public.product_sales s
  WHERE s."businessId" = p_business_id AND (s.client_transaction_id = v_key OR s.id = v_sale_id);
  IF FOUND THEN
    RETURN jsonb_build_object('status', 'duplicate', 'sale_id', v_existing);
  END IF;

  IF v_product."deletedAt" IS NOT NULL THEN
    RAISE EXCEPTION 'This drug has been deleted and can no longer be dispensed.' USING ERRCODE = 'P0001';
  END IF;
  -- Judged at the time of sale, so a desktop sale replayed after the date still counts. A product
  -- without a readable expiry date counts as expiring now.
  v_expiry := public.korvani_try_time(v_product."expiryDate");
  IF v_expiry IS NULL OR v_expiry <= v_time::timestamptz THEN
    RAISE EXCEPTION 'Cannot dispense expired item' USING ERRCODE = 'P0001';
  END IF;
  IF coalesce(v_product.quantity, 0) < p_quantity THEN
    RETURN jsonb_build_object('status', 'stock_conflict', 'available', coalesce(v_product.quantity, 0));
  END IF;

  SELECT * INTO v_unit FROM public.product_units u
  WHERE u."productId" = v_product.id AND u."isActive" AND u."canSell" AND u."businessId" = p_business_id
    AND lower(btrim(u."unitName")) = lower(btrim(coalesce(nullif(btrim(p_sold_unit), ''), v_product."unitType", '')))
  ORDER BY u."createdAt" NULLS LAST, u.id
  LIMIT 1;

  v_price := coalesce(v_unit."finalSellingPrice", v_unit."sellingPrice", v_product."sellingPrice", 0);
  v_factor := coalesce(v_unit."conversionToSmallestUnit", 1);
  v_cost := coalesce(v_product."purchasePrice", 0);
  v_branch := coalesce(nullif(p_branch_id, ''), v_product."branchId");
  v_sold_unit := coalesce(nullif(btrim(p_sold_unit), ''), v_product."unitType");

  INSERT INTO public.product_sales (
    id, "businessId", "branchId", "productId", "productName", "unitType", "clientName",
    quantity, "soldQuantity", "soldUnit", "selectedUnitId", "conversionToSmallestUnit",
    "quantityInSmallestUnit", "sellingPrice", "totalAmount", "unitCostPrice", "totalCostPrice", profit,
    "staffName", "staffUid", "timestamp", "idempotencyKey", client_transaction_id, device_id,
    client_created_at, "updatedAt")
  VALUES (
    v_sale_id, p_business_id, v_branch, v_product.id, v_product.name,
    coalesce(v_product."unitType", ''), coalesce(p_client_name, ''), p_quantity, v_sold_quantity,
    v_sold_unit, v_unit.id, v_factor, p_quantity, v_price, v_sold_quantity * v_price, v_cost * v_factor,
    p_quantity * v_cost, v_sold_quantity * v_price - p_quantity * v_cost, coalesce(p_staff_name, ''),
    coalesce(p_staff_uid, ''), v_time, coalesce(nullif(p_idempotency_key, ''), v_key), v_key,
    p_device_id, coalesce(p_client_created_at, v_time), v_now)
  ON CONFLICT DO NOTHING
  RETURNING id INTO v_inserted;

  IF v_inserted IS NULL THEN
    SELECT id INTO v_existing FROM public.product_sales s
    WHERE s."businessId" = p_business_id AND (s.client_transaction_id = v_key OR s.id = v_sale_id);
    RETURN jsonb_build_object('status', 'duplicate', 'sale_id', coalesce(v_existing, v_sale_id));
  END IF;

  UPDATE public.products p
  SET quantity = p.quantity - p_quantity,
      "updatedAt" = v_now,
      last_modified_by = coalesce(nullif(p_user_id, ''), (SELECT auth.uid())::text),
      last_modified_source = coalesce(p_metadata ->> 'source', 'web')
  WHERE p.id = v_product.id
  RETURNING p.quantity INTO v_remaining;

  RETURN jsonb_build_object('status', 'ok', 'sale_id', v_inserted, 'remaining', v_remaining);
END
$$;

-- A service or labour charge: the same checks, under its own function right.
CREATE OR REPLACE FUNCTION public.korvani_record_service_sale(
  p_business_id text,
  p_service_name text,
  p_fee double precision,
  p_client_name text DEFAULT '',
  p_staff_name text DEFAULT '',
  p_staff_uid text DEFAULT NULL,
  p_branch_id text DEFAULT NULL,
  p_idempotency_key text DEFAULT NULL,
  p_client_transaction_id text DEFAULT NULL,
  p_device_id text DEFAULT NULL,
  p_client_created_at text DEFAULT NULL,
  p_user_id text DEFAULT NULL,
  p_metadata jsonb DEFAULT '{}'::jsonb
) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER
SET search_path = pg_catalog, pg_temp
AS $$
DECLARE
  v_key text := public.korvani_sale_key(p_client_transaction_id, p_idempotency_key, NULL);
  v_name text := btrim(coalesce(p_service_name, ''));
  v_branch text := nullif(p_branch_id, '');
  v_item_id text := gen_random_uuid()::text;
  v_existing text;
  v_inserted text;
  v_now text := public.korvani_now_iso();
  v_time text := public.korvani_sale_time(p_client_created_at);
BEGIN
  PERFORM public.korvani_check_sale_caller('korvani_record_service_sale', p_business_id, v_branch);
  IF v_name = '' THEN
    RAISE EXCEPTION 'Service name is required.' USING ERRCODE = '22023';
  END IF;
  IF p_fee IS NULL OR p_fee = 'NaN' OR p_fee = 'Infinity' OR p_fee <= 0 THEN
    RAISE EXCEPTION 'Service fee must be a positive number.' USING ERRCODE = '22023';
  END IF;

  INSERT INTO public.item_sales (
    id, "businessId", "branchId", "stockItemId", "itemName", category, unit, "clientName",
    quantity, "soldQuantity", "soldUnit", "selectedUnitId", "conversionToSmallestUnit",
    "quantityInSmallestUnit", "unitPrice", "totalAmount", "unitCostPrice", "totalCostPrice", profit,
    "staffName", "staffUid", "timestamp", "idempotencyKey", client_transaction_id, device_id,
    client_created_at, "updatedAt")
  VALUES (
    gen_random_uuid()::text, p_business_id, v_branch, v_item_id, v_name, 'service', 'service',
    coalesce(p_client_name, ''), 1, 1, 'service', NULL, 1, 1, p_fee, p_fee, 0, 0, p_fee,
    coalesce(p_staff_name, ''), coalesce(p_staff_uid, ''), v_time,
    coalesce(nullif(p_idempotency_key, ''), v_key), v_key, p_device_id,
    coalesce(p_client_created_at, v_time), v_now)
  ON CONFLICT DO NOTHING
  RETURNING id INTO v_inserted;

  IF v_inserted IS NULL THEN
    SELECT id INTO v_existing FROM public.item_sales s
    WHERE s."businessId" = p_business_id AND s.client_transaction_id = v_key;
    RETURN jsonb_build_object('status', 'duplicate', 'sale_id', v_existing);
  END IF;

  -- Sold once and gone: the item is written already deleted, with nothing left in stock.
  INSERT INTO public.stock_items (
    id, "businessId", "branchId", name, category, price, quantity, unit, "baseUnit",
    "createdAt", "updatedAt", "deletedAt", last_modified_by, last_modified_source)
  VALUES (
    v_item_id, p_business_id, v_branch, v_name, 'service', p_fee, 0, 'service', 'service',
    v_now, v_now, v_now, coalesce(nullif(p_user_id, ''), (SELECT auth.uid())::text),
    coalesce(p_metadata ->> 'source', 'web'));

  RETURN jsonb_build_object('status', 'ok', 'sale_id', v_inserted, 'stock_item_id', v_item_id);
END
$$;
