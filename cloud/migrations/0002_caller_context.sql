-- Who is calling: read from the caller's own `users` row through auth.uid(). Row-level security
-- policies use these instead of reading `users` themselves, which would recurse into the policies
-- of `users`. They run as the owner with a fixed search_path, so a caller cannot redirect them.
-- A profile that is not active (deactivated or deleted) grants nothing.

CREATE OR REPLACE FUNCTION public.korvani_current_business_id() RETURNS text
LANGUAGE sql STABLE SECURITY DEFINER
SET search_path = pg_catalog, pg_temp
AS $$
  SELECT u."businessId" FROM public.users u
  WHERE u.uid = (SELECT auth.uid())::text AND u.status = 'active' AND u."deletedAt" IS NULL
$$;

CREATE OR REPLACE FUNCTION public.korvani_current_branch_id() RETURNS text
LANGUAGE sql STABLE SECURITY DEFINER
SET search_path = pg_catalog, pg_temp
AS $$
  SELECT u."branchId" FROM public.users u
  WHERE u.uid = (SELECT auth.uid())::text AND u.status = 'active' AND u."deletedAt" IS NULL
$$;

CREATE OR REPLACE FUNCTION public.korvani_current_role() RETURNS text
LANGUAGE sql STABLE SECURITY DEFINER
SET search_path = pg_catalog, pg_temp
AS $$
  SELECT u.role FROM public.users u
  WHERE u.uid = (SELECT auth.uid())::text AND u.status = 'active' AND u."deletedAt" IS NULL
$$;

-- The platform operator: sees and manages every store.
CREATE OR REPLACE FUNCTION public.korvani_is_master_admin() RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER
SET search_path = pg_catalog, pg_temp
AS $$ SELECT coalesce(public.korvani_current_role() = 'master_admin', false) $$;

-- Owner and store manager of a store (the platform operator is tested separately).
CREATE OR REPLACE FUNCTION public.korvani_is_store_admin() RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER
SET search_path = pg_catalog, pg_temp
AS $$ SELECT coalesce(public.korvani_current_role() IN ('business_owner', 'store_manager'), false) $$;

-- Whether the caller may see a row of `business_id` that belongs to `branch_id` (null: the whole
-- store). A user with an assigned branch is limited to it and to whole-store rows.
CREATE OR REPLACE FUNCTION public.korvani_can_access(business_id text, branch_id text) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER
SET search_path = pg_catalog, pg_temp
AS $$
  SELECT coalesce(
    public.korvani_is_master_admin()
    OR (business_id = public.korvani_current_business_id()
        AND (branch_id IS NULL
             OR public.korvani_current_branch_id() IS NULL
             OR branch_id = public.korvani_current_branch_id())),
    false)
$$;

REVOKE EXECUTE ON FUNCTION public.korvani_current_business_id(), public.korvani_current_branch_id(),
  public.korvani_current_role(), public.korvani_is_master_admin(), public.korvani_is_store_admin(),
  public.korvani_can_access(text, text) FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION public.korvani_current_business_id(), public.korvani_current_branch_id(),
  public.korvani_current_role(), public.korvani_is_master_admin(), public.korvani_is_store_admin(),
  public.korvani_can_access(text, text) TO authenticated, service_role;
