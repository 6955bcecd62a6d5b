-- API roles as Supabase defines them. The service connects as its own role and switches to
-- one of these per request with SET LOCAL ROLE, so that role must be a member of each.
-- Roles are cluster-wide: another database of the same cluster may create them at the same
-- moment, which the service settles by running this file again.
DO $$
DECLARE
  api_role text;
BEGIN
  FOREACH api_role IN ARRAY ARRAY['anon', 'authenticated', 'service_role'] LOOP
    IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = api_role) THEN
      EXECUTE format('CREATE ROLE %I NOLOGIN NOINHERIT', api_role);
    END IF;
    IF NOT pg_has_role(current_user, api_role, 'MEMBER') THEN
      EXECUTE format('GRANT %I TO %I', api_role, current_user);
    END IF;
  END LOOP;

  -- service_role reads and writes past row-level security, as on Supabase. Only a superuser
  -- may grant that; elsewhere the operator grants it once by hand.
  IF NOT (SELECT rolbypassrls FROM pg_roles WHERE rolname = 'service_role') THEN
    IF (SELECT rolsuper FROM pg_roles WHERE rolname = current_user) THEN
      ALTER ROLE service_role BYPASSRLS;
    ELSE
      RAISE WARNING 'service_role lacks BYPASSRLS; run ALTER ROLE service_role BYPASSRLS as a superuser';
    END IF;
  END IF;
END
$$;

-- Tables, sequences and functions that migrations create in public are reachable by the signed-in
-- and service roles; row-level security policies decide what each user may see. The anonymous
-- role gets nothing by default: a migration grants it what it needs, by name. This file runs at
-- every start, so the REVOKEs also take back what earlier versions granted by default.
GRANT USAGE ON SCHEMA public TO anon, authenticated, service_role;
ALTER DEFAULT PRIVILEGES IN SCHEMA public GRANT ALL ON TABLES TO authenticated, service_role;
ALTER DEFAULT PRIVILEGES IN SCHEMA public GRANT ALL ON SEQUENCES TO authenticated, service_role;
ALTER DEFAULT PRIVILEGES IN SCHEMA public GRANT ALL ON FUNCTIONS TO authenticated, service_role;
ALTER DEFAULT PRIVILEGES IN SCHEMA public REVOKE ALL ON TABLES FROM anon;
ALTER DEFAULT PRIVILEGES IN SCHEMA public REVOKE ALL ON SEQUENCES FROM anon;
ALTER DEFAULT PRIVILEGES IN SCHEMA public REVOKE ALL ON FUNCTIONS FROM anon;
