-- State that every instance of the service must see alike when several run on one database.

-- Requests counted against the anonymous request limits (sign-up, recovery, resend, set-up), one
-- row per counted request, per bucket (the action and what is counted, e.g. 'sign_up/email') and
-- key. Rows older than the longest window are swept now and then by the service.
CREATE TABLE IF NOT EXISTS korvani_meta.request_hits (
  bucket text NOT NULL,
  key text NOT NULL,
  at timestamptz NOT NULL
);
CREATE INDEX IF NOT EXISTS request_hits_bucket_key_at ON korvani_meta.request_hits (bucket, key, at);

-- Counts one request against every (bucket, key) given, each with its own limit and window in
-- seconds, unless one of them already holds `limits[i]` requests inside its window: then nothing is
-- counted and the answer is how many seconds to wait, else 0. `at_time` is the service's clock.
-- Each key is locked for the transaction, in the order given, so two instances counting the same
-- key take turns; callers give buckets in one fixed order.
CREATE OR REPLACE FUNCTION korvani_meta.take_request(buckets text[], keys text[], limits int[],
                                                     windows int[], at_time timestamptz)
RETURNS int
LANGUAGE plpgsql
AS $$
DECLARE
  i int;
  wait_seconds int := 0;
  oldest timestamptz;
BEGIN
  FOR i IN 1 .. cardinality(buckets) LOOP
    PERFORM pg_advisory_xact_lock(hashtextextended(buckets[i] || '/' || keys[i], 7301940273));
    DELETE FROM korvani_meta.request_hits h
     WHERE h.bucket = buckets[i] AND h.key = keys[i] AND h.at <= at_time - make_interval(secs => windows[i]);
    SELECT h.at INTO oldest FROM korvani_meta.request_hits h
     WHERE h.bucket = buckets[i] AND h.key = keys[i]
     ORDER BY h.at DESC OFFSET limits[i] - 1 LIMIT 1;
    IF FOUND THEN
      wait_seconds := greatest(wait_seconds, 1,
        ceil(extract(epoch FROM oldest + make_interval(secs => windows[i]) - at_time))::int);
    END IF;
  END LOOP;
  IF wait_seconds > 0 THEN
    RETURN wait_seconds;
  END IF;
  INSERT INTO korvani_meta.request_hits (bucket, key, at)
  SELECT b, k, at_time FROM unnest(buckets, keys) AS u(b, k);
  RETURN 0;
END
$$;

-- A session that ends (sign-out, password change, deleted user) is announced, so that every
-- instance drops what it remembered about it at once instead of when its answer goes stale.
CREATE OR REPLACE FUNCTION korvani_meta.announce_session_end() RETURNS trigger
LANGUAGE plpgsql
AS $$
BEGIN
  PERFORM pg_notify('korvani_session_end', OLD.id::text);
  RETURN NULL;
END
$$;

DO $$
BEGIN
  IF NOT EXISTS (SELECT 1 FROM pg_trigger
                  WHERE tgname = 'announce_session_end' AND tgrelid = 'auth.sessions'::regclass) THEN
    CREATE TRIGGER announce_session_end AFTER DELETE ON auth.sessions
      FOR EACH ROW EXECUTE FUNCTION korvani_meta.announce_session_end();
  END IF;
END
$$;
