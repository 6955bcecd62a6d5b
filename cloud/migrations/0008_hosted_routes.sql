-- What the hosted web app's /api routes keep and compute: registrations waiting for their e-mail
-- confirmation, the one-time provisioning of a new owner's store, and the platform operator's
-- overviews. Everything lives in its own schema, which the API roles cannot reach: only the
-- service's routes call it, after checking the caller themselves.

CREATE SCHEMA korvani_hosted;
REVOKE ALL ON SCHEMA korvani_hosted FROM PUBLIC;

-- A business owner's registration form, kept from sign-up until the store is created. One row per
-- address; a new attempt replaces the details of an earlier one that was never completed.
CREATE TABLE korvani_hosted.pending_registrations (
  email text PRIMARY KEY CHECK (email = lower(email)),
  phone text NOT NULL DEFAULT '',
  owner_name text NOT NULL,
  business_name text NOT NULL,
  business_type text NOT NULL DEFAULT 'other',
  location text NOT NULL DEFAULT '',
  multi_branch boolean NOT NULL DEFAULT false,
  estimated_staff_count integer NOT NULL DEFAULT 1,
  auth_user_id text,  -- set once the sign-up has created the account
  business_id text,   -- set when the store was created
  completed_at timestamptz,
  created_at timestamptz NOT NULL DEFAULT now(),
  updated_at timestamptz NOT NULL DEFAULT now()
);
CREATE INDEX pending_registrations_user_idx ON korvani_hosted.pending_registrations (auth_user_id);

-- When each kind of notice mail last went to a user, so repeated calls cannot flood a mailbox.
CREATE TABLE korvani_hosted.notices (
  user_id text NOT NULL,
  kind text NOT NULL,
  sent_at timestamptz NOT NULL DEFAULT now(),
  PRIMARY KEY (user_id, kind)
);

-- Times are stored as the front end writes them; ISO text of one format compares in time order.
CREATE FUNCTION korvani_hosted.iso(t timestamptz) RETURNS text
LANGUAGE sql IMMUTABLE
SET search_path = pg_catalog, pg_temp
AS $$ SELECT to_char(t AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.MS"Z"') $$;

-- The type key of a store from the registration form's wording (or a key itself); unknown: other.
CREATE FUNCTION korvani_hosted.business_type_key(chosen text) RETURNS text
LANGUAGE sql IMMUTABLE
SET search_path = pg_catalog, pg_temp
AS $$
  SELECT coalesce(
    (SELECT v.key FROM (VALUES
        ('hardware store', 'hardware_store'), ('wholesale shop', 'wholesale_shop'),
        ('building materials', 'building_materials'), ('produce business', 'produce_store'),
        ('agrovet', 'agrovet'), ('clinic / drug shop', 'clinic_drug_shop'),
        ('electronics', 'electronics_shop'), ('beverage depot', 'beverage_depot'),
        ('animal feed store', 'animal_feed_store'), ('general trade', 'other')) AS v(label, key)
     WHERE v.label = lower(btrim(coalesce(chosen, '')))),
    (SELECT k FROM unnest(ARRAY['hardware_store', 'wholesale_shop', 'general_retail', 'clinic_drug_shop',
        'furniture_store', 'produce_store', 'electronics_shop', 'building_materials', 'agrovet', 'other',
        'beverage_depot', 'animal_feed_store']) AS k
     WHERE k = lower(btrim(coalesce(chosen, '')))),
    'other')
$$;

-- Creates the store of a newly confirmed owner, its main branch (through the businesses trigger)
-- and the owner's profile, exactly once per account: concurrent calls for the same account wait for
-- each other, and every call after the first finds the profile and changes nothing.
-- `metadata` is what the owner sent with their own sign-up; the pending registration fills gaps.
CREATE FUNCTION korvani_hosted.complete_signup(p_uid text, p_email text, p_metadata jsonb) RETURNS jsonb
LANGUAGE plpgsql
SET search_path = pg_catalog, pg_temp
AS $$
DECLARE
  existing public.users%ROWTYPE;
  pending korvani_hosted.pending_registrations%ROWTYPE;
  details jsonb := '{}';
  store_name text;
  owner_name text;
  staff_text text;
  store_id text;
BEGIN
  PERFORM pg_advisory_xact_lock(hashtextextended('korvani.complete_signup:' || p_uid, 0));
  SELECT * INTO existing FROM public.users WHERE uid = p_uid;
  IF FOUND THEN
    RETURN jsonb_build_object('alreadyProvisioned', true, 'businessId', existing."businessId");
  END IF;

  SELECT * INTO pending FROM korvani_hosted.pending_registrations r
  WHERE r.auth_user_id = p_uid OR (r.email = p_email AND r.auth_user_id IS NULL)
  ORDER BY (r.auth_user_id = p_uid) DESC NULLS LAST
  LIMIT 1;
  IF FOUND THEN
    details := jsonb_strip_nulls(jsonb_build_object(
      'owner_name', pending.owner_name, 'business_name', pending.business_name,
      'phone_e164', pending.phone, 'business_type', pending.business_type, 'location', pending.location,
      'multi_branch', pending.multi_branch, 'estimated_staff_count', pending.estimated_staff_count));
  END IF;
  -- Empty values of the sign-up do not hide what the registration form gave.
  details := details || coalesce((SELECT jsonb_object_agg(key, value) FROM jsonb_each(coalesce(p_metadata, '{}'))
                                  WHERE value NOT IN ('null'::jsonb, '""'::jsonb)), '{}');

  store_name := nullif(btrim(coalesce(details->>'business_name', '')), '');
  IF store_name IS NULL THEN
    RAISE EXCEPTION 'No registration details were found for this account. Please register your store again.'
      USING ERRCODE = 'P0002';
  END IF;
  owner_name := btrim(coalesce(details->>'owner_name', ''));
  staff_text := btrim(coalesce(details->>'estimated_staff_count', ''));

  INSERT INTO public.businesses (name, "contactEmail", "contactPhone", address, "businessType",
                                 "ownerDisplayName", "multiBranchOptIn", "estimatedStaffCount", "lastActiveAt")
  VALUES (left(store_name, 200), p_email, btrim(coalesce(details->>'phone_e164', '')),
          btrim(coalesce(details->>'location', '')),
          korvani_hosted.business_type_key(details->>'business_type'), owner_name,
          lower(coalesce(details->>'multi_branch', '')) IN ('true', '1', 'yes'),
          CASE WHEN staff_text ~ '^[0-9]{1,4}$' THEN least(greatest(staff_text::integer, 1), 99) ELSE 1 END,
          korvani_hosted.iso(now()))
  RETURNING id INTO store_id;

  INSERT INTO public.users (uid, email, "displayName", role, "businessId", "branchId", "businessName", status)
  VALUES (p_uid, p_email, owner_name, 'business_owner', store_id, NULL, left(store_name, 200), 'active');

  UPDATE korvani_hosted.pending_registrations
  SET business_id = store_id, completed_at = now(), updated_at = now(), auth_user_id = p_uid
  WHERE email = pending.email;

  RETURN jsonb_build_object('alreadyProvisioned', false, 'businessId', store_id);
END
$$;

-- One store's branches with their staffing, for the platform operator's branch overview; null when
-- the store does not exist.
CREATE FUNCTION korvani_hosted.store_branch_overview(p_business_id text) RETURNS jsonb
LANGUAGE sql STABLE
SET search_path = pg_catalog, pg_temp
AS $$
  WITH staff AS (
    SELECT u.uid, u.role, u."branchId" FROM public.users u
    WHERE u."businessId" = p_business_id AND u.status <> 'deleted' AND u."deletedAt" IS NULL
  )
  SELECT jsonb_build_object(
    'business', to_jsonb(b),
    'activeBranchCount', (SELECT count(*) FROM public.branches br
                          WHERE br."businessId" = b.id AND br.status = 'active'),
    'totalStaffCount', (SELECT count(*) FROM staff),
    'unassignedStaffCount', (SELECT count(*) FROM staff s WHERE s."branchId" IS NULL
                             AND s.role IN ('branch_manager', 'stock_manager', 'cashier', 'salesperson')),
    'branches', coalesce((
      SELECT jsonb_agg(jsonb_build_object(
               'id', br.id, 'branchName', br."branchName", 'branchCode', br."branchCode",
               'status', br.status, 'managerName', nullif(m."displayName", ''),
               'staffCount', (SELECT count(*) FROM staff s WHERE s."branchId" = br.id),
               'lastActivityAt', (SELECT max(a."timestamp") FROM public.activity_logs a
                                  WHERE a."businessId" = b.id AND a."branchId" = br.id))
             ORDER BY br."createdAt", br.id)
      FROM public.branches br
      LEFT JOIN public.users m ON m.uid = br."managerId"
      WHERE br."businessId" = b.id), '[]'::jsonb))
  FROM public.businesses b
  WHERE b.id = p_business_id
$$;

-- Platform-wide counters for the operator's overview. A store's last activity is the later of its
-- lastActiveAt and its newest activity entry.
CREATE FUNCTION korvani_hosted.saas_stats() RETURNS jsonb
LANGUAGE sql STABLE
SET search_path = pg_catalog, pg_temp
AS $$
  WITH store AS (
    SELECT b.id, b.name,
           greatest(b."lastActiveAt",
                    (SELECT max(a."timestamp") FROM public.activity_logs a WHERE a."businessId" = b.id))
             AS last_active
    FROM public.businesses b
    WHERE b."deletedAt" IS NULL
  ),
  person AS (
    SELECT u.role FROM public.users u WHERE u.status <> 'deleted' AND u."deletedAt" IS NULL
  ),
  bounds AS (
    SELECT korvani_hosted.iso(date_trunc('day', now() AT TIME ZONE 'UTC') AT TIME ZONE 'UTC') AS today,
           korvani_hosted.iso(now() - interval '7 days') AS week_ago,
           korvani_hosted.iso(now() - interval '30 days') AS month_ago
  )
  SELECT jsonb_build_object(
    'totalStores', (SELECT count(*) FROM store),
    'totalBranches', (SELECT count(*) FROM public.branches br JOIN store s ON s.id = br."businessId"
                      WHERE br.status = 'active'),
    'totalUsers', (SELECT count(*) FROM person),
    'totalOwners', (SELECT count(*) FROM person WHERE role = 'business_owner'),
    'totalStaffAccounts', (SELECT count(*) FROM person WHERE role NOT IN ('master_admin', 'business_owner')),
    'activeToday', (SELECT count(*) FROM store, bounds WHERE last_active >= bounds.today),
    'inactive30Plus', (SELECT count(*) FROM store, bounds
                       WHERE last_active IS NULL OR last_active < bounds.month_ago),
    'recentlyActive', coalesce((
      SELECT jsonb_agg(jsonb_build_object('id', r.id, 'name', r.name, 'lastActiveAt', r.last_active)
                       ORDER BY r.last_active DESC)
      FROM (SELECT s.* FROM store s, bounds WHERE s.last_active >= bounds.week_ago
            ORDER BY s.last_active DESC LIMIT 20) r), '[]'::jsonb))
$$;

REVOKE ALL ON ALL TABLES IN SCHEMA korvani_hosted FROM PUBLIC;
REVOKE ALL ON ALL FUNCTIONS IN SCHEMA korvani_hosted FROM PUBLIC;
