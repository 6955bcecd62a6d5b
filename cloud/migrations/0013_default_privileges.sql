-- Tables and functions that later migrations create in public are not reachable by the anonymous
-- role unless the migration grants it by name; anonymous callers read and write nothing (see
-- 0006_access_rules.sql). On a hosted Supabase project the defaults grant anon everything, so
-- the same holds there only once this runs. Functions are also executable by PUBLIC by default,
-- which anon is part of; that default goes too, and the signed-in and service roles keep theirs.
ALTER DEFAULT PRIVILEGES IN SCHEMA public REVOKE ALL ON TABLES FROM anon;
ALTER DEFAULT PRIVILEGES IN SCHEMA public REVOKE ALL ON SEQUENCES FROM anon;
ALTER DEFAULT PRIVILEGES IN SCHEMA public REVOKE ALL ON FUNCTIONS FROM anon;
ALTER DEFAULT PRIVILEGES REVOKE EXECUTE ON FUNCTIONS FROM PUBLIC;
ALTER DEFAULT PRIVILEGES IN SCHEMA public GRANT EXECUTE ON FUNCTIONS TO authenticated, service_role;
