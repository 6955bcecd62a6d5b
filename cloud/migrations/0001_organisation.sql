-- Stores, their branches, user profiles and the system flag. Column names are those of the
-- desktop's local store, so that a row moves between the two column for column. Times are
-- ISO-8601 UTC text, as the front end writes them; ids are text.

-- The current time as the front end writes it: 2024-05-01T08:30:00.000Z.
CREATE OR REPLACE FUNCTION public.korvani_now_iso() RETURNS text
LANGUAGE sql STABLE
SET search_path = pg_catalog, pg_temp
AS $$ SELECT to_char(now() AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.MS"Z"') $$;

CREATE TABLE public.businesses (
  "id" text PRIMARY KEY DEFAULT gen_random_uuid()::text,
  "name" text NOT NULL DEFAULT '',
  "contactEmail" text NOT NULL DEFAULT '',
  "contactPhone" text NOT NULL DEFAULT '',
  "address" text NOT NULL DEFAULT '',
  "currencyCode" text NOT NULL DEFAULT 'UGX',
  "currencySymbol" text NOT NULL DEFAULT 'USh',
  "businessType" text NOT NULL DEFAULT 'general_trade',
  "receiptLogoUrl" text,
  "receiptPhone" text,
  "receiptEmail" text,
  "receiptAddress" text,
  "receiptFooterNote" text NOT NULL DEFAULT 'Thank you for shopping with us.',
  "receiptSlogan" text,
  "receiptPrefix" text NOT NULL DEFAULT 'RCPT',
  "receiptTemplate" text NOT NULL DEFAULT 'simple_pos',
  "taxNumber" text,
  "phoneVerified" boolean NOT NULL DEFAULT false,
  "ownerDisplayName" text NOT NULL DEFAULT '',
  "multiBranchOptIn" boolean NOT NULL DEFAULT false,
  "estimatedStaffCount" integer NOT NULL DEFAULT 1,
  "lastActiveAt" text,
  "createdAt" text NOT NULL DEFAULT public.korvani_now_iso(),
  "updatedAt" text,
  "deletedAt" text,
  "record_version" integer NOT NULL DEFAULT 1,
  "last_modified_by" text,
  "last_modified_source" text DEFAULT 'desktop',
  "conflict_status" text NOT NULL DEFAULT 'clean'
);

CREATE TABLE public.branches (
  "id" text PRIMARY KEY DEFAULT gen_random_uuid()::text,
  "businessId" text NOT NULL,
  "branchName" text NOT NULL DEFAULT '',
  "branchCode" text NOT NULL DEFAULT 'main',
  "location" text NOT NULL DEFAULT '',
  "managerId" text,
  "currencyCode" text,
  "currencySymbol" text,
  "status" text NOT NULL DEFAULT 'active',
  "createdAt" text NOT NULL DEFAULT public.korvani_now_iso()
);
CREATE INDEX idx_branches_business ON public.branches ("businessId");
-- Branch codes are unique within a store, without regard to case ("main" and "MAIN" clash), so a
-- second main branch for the same store fails as a duplicate.
CREATE UNIQUE INDEX idx_branches_business_code ON public.branches ("businessId", lower("branchCode"));

CREATE TABLE public.users (
  "uid" text PRIMARY KEY,
  "email" text NOT NULL DEFAULT '',
  "displayName" text NOT NULL DEFAULT '',
  "role" text NOT NULL DEFAULT 'salesperson',
  "businessId" text,
  "branchId" text,
  "businessName" text,
  "status" text NOT NULL DEFAULT 'active',
  "createdAt" text NOT NULL DEFAULT public.korvani_now_iso(),
  "updatedAt" text,
  "deletedAt" text
);
CREATE INDEX idx_users_business ON public.users ("businessId");

CREATE TABLE public.system (
  "key" text PRIMARY KEY,
  "by" text NOT NULL,
  "at" text NOT NULL DEFAULT public.korvani_now_iso()
);

-- Rows that carry record_version count their updates, so that an offline edit based on an older
-- version is recognised as concurrent.
CREATE OR REPLACE FUNCTION public.korvani_bump_record_version() RETURNS trigger
LANGUAGE plpgsql
SET search_path = pg_catalog, pg_temp
AS $$
BEGIN
  NEW.record_version := coalesce(OLD.record_version, 1) + 1;
  RETURN NEW;
END
$$;

CREATE TRIGGER businesses_record_version BEFORE UPDATE ON public.businesses
  FOR EACH ROW EXECUTE FUNCTION public.korvani_bump_record_version();

-- Every new store gets its main branch, whoever creates the store. A caller that inserts the main
-- branch itself afterwards meets the unique code index and treats the duplicate as done.
CREATE OR REPLACE FUNCTION public.korvani_create_main_branch() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = pg_catalog, pg_temp
AS $$
BEGIN
  INSERT INTO public.branches ("businessId", "branchName", "branchCode", "location", "status", "createdAt")
  VALUES (NEW.id, 'MAIN', 'MAIN', btrim(coalesce(NEW.address, '')), 'active', NEW."createdAt")
  ON CONFLICT DO NOTHING;
  RETURN NEW;
END
$$;
REVOKE EXECUTE ON FUNCTION public.korvani_create_main_branch() FROM PUBLIC;

CREATE TRIGGER businesses_main_branch AFTER INSERT ON public.businesses
  FOR EACH ROW EXECUTE FUNCTION public.korvani_create_main_branch();
