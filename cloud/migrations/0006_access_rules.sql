-- Row-level security on every table: a user reads and writes only rows of their own store (and,
-- with an assigned branch, of that branch and of the whole store); the platform operator
-- (master_admin) reaches every store. The anonymous role reads and writes nothing.

-- Table privileges: the API roles reach the tables only through the policies below.
REVOKE ALL ON ALL TABLES IN SCHEMA public FROM anon;
GRANT SELECT, INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA public TO authenticated, service_role;

-- Business tables: (table, store column, branch column or null, who may delete rows).
-- 'member' lets any active user of the store delete; 'admin' only its owner, store manager and the
-- platform operator (sales, ledgers and the audit trail are not for staff to erase).
DO $$
DECLARE
  t record;
  scope text;
  deleter text;
BEGIN
  FOR t IN
    SELECT * FROM (VALUES
      ('products', 'businessId', 'branchId', 'member'),
      ('stock_items', 'businessId', 'branchId', 'member'),
      ('product_units', 'businessId', NULL, 'member'),
      ('product_sales', 'businessId', 'branchId', 'admin'),
      ('item_sales', 'businessId', 'branchId', 'admin'),
      ('activity_logs', 'businessId', 'branchId', 'admin'),
      ('stock_count_sessions', 'businessId', 'branchId', 'member'),
      ('stock_count_items', 'businessId', NULL, 'member'),
      ('sync_conflicts', 'businessId', 'branchId', 'member'),
      ('debtors', 'business_id', 'branch_id', 'admin'),
      ('debtor_transactions', 'business_id', 'branch_id', 'admin'),
      ('debtor_payments', 'business_id', 'branch_id', 'admin'),
      ('suppliers', 'business_id', 'branch_id', 'admin'),
      ('purchase_records', 'business_id', 'branch_id', 'admin'),
      ('purchase_items', 'business_id', 'branch_id', 'admin'),
      ('supplier_payments', 'business_id', 'branch_id', 'admin')
    ) AS v(name, business_column, branch_column, delete_by)
  LOOP
    -- Each helper sits in a sub-select so that it runs once per statement, not once per row.
    scope := format('(SELECT public.korvani_is_master_admin()) OR (%I = (SELECT public.korvani_current_business_id())',
                    t.business_column);
    IF t.branch_column IS NOT NULL THEN
      scope := scope || format(' AND (%1$I IS NULL OR (SELECT public.korvani_current_branch_id()) IS NULL'
                               ' OR %1$I = (SELECT public.korvani_current_branch_id()))', t.branch_column);
    END IF;
    scope := scope || ')';
    deleter := CASE t.delete_by
      WHEN 'admin' THEN format('(SELECT public.korvani_is_master_admin()) OR ((SELECT public.korvani_is_store_admin())'
                               ' AND %I = (SELECT public.korvani_current_business_id()))', t.business_column)
      ELSE scope
    END;

    EXECUTE format('ALTER TABLE public.%I ENABLE ROW LEVEL SECURITY', t.name);
    EXECUTE format('CREATE POLICY %I ON public.%I FOR SELECT TO authenticated USING (%s)',
                   t.name || '_read', t.name, scope);
    EXECUTE format('CREATE POLICY %I ON public.%I FOR INSERT TO authenticated WITH CHECK (%s)',
                   t.name || '_insert', t.name, scope);
    -- WITH CHECK refuses an update that would move the row to another store or branch.
    EXECUTE format('CREATE POLICY %I ON public.%I FOR UPDATE TO authenticated USING (%s) WITH CHECK (%s)',
                   t.name || '_update', t.name, scope, scope);
    EXECUTE format('CREATE POLICY %I ON public.%I FOR DELETE TO authenticated USING (%s)',
                   t.name || '_delete', t.name, deleter);
  END LOOP;
END
$$;

-- Entries meant for the platform operator only stay hidden from the stores' own users.
ALTER POLICY activity_logs_read ON public.activity_logs USING (
  (SELECT public.korvani_is_master_admin())
  OR ("businessId" = (SELECT public.korvani_current_business_id())
      AND NOT "platformAdminOnly"
      AND ("branchId" IS NULL OR (SELECT public.korvani_current_branch_id()) IS NULL
           OR "branchId" = (SELECT public.korvani_current_branch_id()))));

-- Stores: every user reads their own; the owner and store manager edit it; only the platform
-- operator creates and deletes stores.
ALTER TABLE public.businesses ENABLE ROW LEVEL SECURITY;
CREATE POLICY businesses_read ON public.businesses FOR SELECT TO authenticated
  USING ((SELECT public.korvani_is_master_admin()) OR id = (SELECT public.korvani_current_business_id()));
CREATE POLICY businesses_insert ON public.businesses FOR INSERT TO authenticated
  WITH CHECK ((SELECT public.korvani_is_master_admin()));
CREATE POLICY businesses_update ON public.businesses FOR UPDATE TO authenticated
  USING ((SELECT public.korvani_is_master_admin())
         OR ((SELECT public.korvani_is_store_admin()) AND id = (SELECT public.korvani_current_business_id())))
  WITH CHECK ((SELECT public.korvani_is_master_admin())
              OR ((SELECT public.korvani_is_store_admin()) AND id = (SELECT public.korvani_current_business_id())));
CREATE POLICY businesses_delete ON public.businesses FOR DELETE TO authenticated
  USING ((SELECT public.korvani_is_master_admin()));

-- Branches: every user of the store reads them all (the branch picker needs them); the owner and
-- store manager manage them.
ALTER TABLE public.branches ENABLE ROW LEVEL SECURITY;
CREATE POLICY branches_read ON public.branches FOR SELECT TO authenticated
  USING ((SELECT public.korvani_is_master_admin()) OR "businessId" = (SELECT public.korvani_current_business_id()));
CREATE POLICY branches_insert ON public.branches FOR INSERT TO authenticated
  WITH CHECK ((SELECT public.korvani_is_master_admin())
              OR ((SELECT public.korvani_is_store_admin()) AND "businessId" = (SELECT public.korvani_current_business_id())));
CREATE POLICY branches_update ON public.branches FOR UPDATE TO authenticated
  USING ((SELECT public.korvani_is_master_admin())
         OR ((SELECT public.korvani_is_store_admin()) AND "businessId" = (SELECT public.korvani_current_business_id())))
  WITH CHECK ((SELECT public.korvani_is_master_admin())
              OR ((SELECT public.korvani_is_store_admin()) AND "businessId" = (SELECT public.korvani_current_business_id())));
CREATE POLICY branches_delete ON public.branches FOR DELETE TO authenticated
  USING ((SELECT public.korvani_is_master_admin())
         OR ((SELECT public.korvani_is_store_admin()) AND "businessId" = (SELECT public.korvani_current_business_id())));

-- User profiles: everybody reads their own row; the owner and store manager read and manage the
-- rows of their store; the platform operator all rows. A user without a store may create their own
-- profile, but not inside a store. Which fields a user may change is enforced by the trigger below.
ALTER TABLE public.users ENABLE ROW LEVEL SECURITY;
CREATE POLICY users_read ON public.users FOR SELECT TO authenticated
  USING (uid = (SELECT auth.uid())::text
         OR (SELECT public.korvani_is_master_admin())
         OR ((SELECT public.korvani_is_store_admin()) AND "businessId" = (SELECT public.korvani_current_business_id())));
CREATE POLICY users_insert ON public.users FOR INSERT TO authenticated
  WITH CHECK ((SELECT public.korvani_is_master_admin())
              OR ((SELECT public.korvani_is_store_admin()) AND "businessId" = (SELECT public.korvani_current_business_id()))
              OR (uid = (SELECT auth.uid())::text AND "businessId" IS NULL AND "branchId" IS NULL));
CREATE POLICY users_update ON public.users FOR UPDATE TO authenticated
  USING (uid = (SELECT auth.uid())::text
         OR (SELECT public.korvani_is_master_admin())
         OR ((SELECT public.korvani_is_store_admin()) AND "businessId" = (SELECT public.korvani_current_business_id())))
  WITH CHECK (uid = (SELECT auth.uid())::text
              OR (SELECT public.korvani_is_master_admin())
              OR ((SELECT public.korvani_is_store_admin()) AND "businessId" = (SELECT public.korvani_current_business_id())));
CREATE POLICY users_delete ON public.users FOR DELETE TO authenticated
  USING ((SELECT public.korvani_is_master_admin())
         OR ((SELECT public.korvani_is_store_admin()) AND "businessId" = (SELECT public.korvani_current_business_id())
             AND uid <> (SELECT auth.uid())::text));

-- Row-level security compares a row with the caller, not old values with new ones; this trigger
-- guards the fields that decide what a user may reach. It runs as the caller, so it applies to
-- requests of the API roles; the service's own connections and server functions (running as the
-- owner) are trusted.
CREATE OR REPLACE FUNCTION public.korvani_guard_user_profile() RETURNS trigger
LANGUAGE plpgsql
SET search_path = pg_catalog, pg_temp
AS $$
DECLARE
  caller text;
  caller_role text;
BEGIN
  IF current_user NOT IN ('anon', 'authenticated') THEN
    RETURN NEW;
  END IF;
  caller := (SELECT auth.uid())::text;
  caller_role := coalesce(public.korvani_current_role(), '');
  IF TG_OP = 'UPDATE' AND OLD.uid = caller
     AND (NEW.role IS DISTINCT FROM OLD.role OR NEW."businessId" IS DISTINCT FROM OLD."businessId"
          OR NEW."branchId" IS DISTINCT FROM OLD."branchId" OR NEW.status IS DISTINCT FROM OLD.status
          OR NEW."deletedAt" IS DISTINCT FROM OLD."deletedAt") THEN
    RAISE EXCEPTION 'You cannot change your own role, store, branch or status.' USING ERRCODE = '42501';
  END IF;
  IF TG_OP = 'UPDATE' AND NEW.role IS NOT DISTINCT FROM OLD.role THEN
    RETURN NEW;
  END IF;
  IF NEW.role = 'master_admin' AND caller_role <> 'master_admin' THEN
    RAISE EXCEPTION 'Only a System Admin can grant the System Admin role.' USING ERRCODE = '42501';
  END IF;
  IF NEW.role IN ('business_owner', 'store_manager') AND NEW.uid IS DISTINCT FROM caller
     AND caller_role NOT IN ('master_admin', 'business_owner') THEN
    RAISE EXCEPTION 'Only the business owner can grant the % role.', NEW.role USING ERRCODE = '42501';
  END IF;
  RETURN NEW;
END
$$;
REVOKE EXECUTE ON FUNCTION public.korvani_guard_user_profile() FROM PUBLIC;

CREATE TRIGGER users_guard BEFORE INSERT OR UPDATE ON public.users
  FOR EACH ROW EXECUTE FUNCTION public.korvani_guard_user_profile();

-- The system flag: only the platform operator reads or sets it through the API.
ALTER TABLE public.system ENABLE ROW LEVEL SECURITY;
CREATE POLICY system_read ON public.system FOR SELECT TO authenticated
  USING ((SELECT public.korvani_is_master_admin()));
CREATE POLICY system_write ON public.system FOR INSERT TO authenticated
  WITH CHECK ((SELECT public.korvani_is_master_admin()));
CREATE POLICY system_update ON public.system FOR UPDATE TO authenticated
  USING ((SELECT public.korvani_is_master_admin())) WITH CHECK ((SELECT public.korvani_is_master_admin()));
CREATE POLICY system_delete ON public.system FOR DELETE TO authenticated
  USING ((SELECT public.korvani_is_master_admin()));

-- Deleting a store deletes all of its data, as the platform operator's confirmation promises.
CREATE OR REPLACE FUNCTION public.korvani_purge_business() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = pg_catalog, pg_temp
AS $$
DECLARE
  t record;
BEGIN
  FOR t IN
    SELECT c.relname AS name, a.attname AS business_column
    FROM pg_class c
    JOIN pg_namespace n ON n.oid = c.relnamespace
    JOIN pg_attribute a ON a.attrelid = c.oid
    WHERE n.nspname = 'public' AND c.relkind IN ('r', 'p') AND c.relname NOT IN ('businesses', 'users')
      AND a.attname IN ('businessId', 'business_id') AND NOT a.attisdropped
  LOOP
    EXECUTE format('DELETE FROM public.%I WHERE %I = $1', t.name, t.business_column) USING OLD.id;
  END LOOP;
  -- Profiles stay, detached and marked deleted, so that their sessions end with a clear reason.
  UPDATE public.users SET "businessId" = NULL, "branchId" = NULL, status = 'deleted',
    "deletedAt" = coalesce("deletedAt", public.korvani_now_iso())
  WHERE "businessId" = OLD.id;
  RETURN OLD;
END
$$;
REVOKE EXECUTE ON FUNCTION public.korvani_purge_business() FROM PUBLIC;

CREATE TRIGGER businesses_purge AFTER DELETE ON public.businesses
  FOR EACH ROW EXECUTE FUNCTION public.korvani_purge_business();
