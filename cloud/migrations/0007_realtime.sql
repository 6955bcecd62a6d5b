-- Row changes for the realtime change feed: an AFTER trigger on every published table sends one
-- notification per changed row on channel "korvani_realtime", which every korvani-cloud process
-- LISTENs to. The notification holds the table, the kind of change, the primary key and the row
-- (the old row for a delete). NOTIFY refuses payloads of 8000 bytes or more; a larger row is sent
-- as its key only and the server reads it back, and a deleted row (which cannot be read back)
-- keeps only its short values, which include the ids and flags that decide who may see it.
-- Who receives a change is decided by the server with each subscriber's own read policies.

CREATE OR REPLACE FUNCTION public.korvani_realtime_notify() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = pg_catalog, pg_temp
AS $$
DECLARE
  limit_bytes constant integer := 7900;
  short_value_bytes constant integer := 256;
  row_data jsonb;
  key_data jsonb := '{}'::jsonb;
  key_column text;
  message jsonb;
  payload text;
BEGIN
  IF TG_OP = 'DELETE' THEN
    row_data := to_jsonb(OLD);
  ELSE
    row_data := to_jsonb(NEW);
  END IF;
  FOREACH key_column IN ARRAY TG_ARGV LOOP
    key_data := key_data || jsonb_build_object(key_column, row_data -> key_column);
  END LOOP;
  message := jsonb_build_object(
    'schema', TG_TABLE_SCHEMA,
    'table', TG_TABLE_NAME,
    'type', TG_OP,
    'commit_timestamp', to_char(now() AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.US"Z"'),
    'key', key_data);
  payload := (message || jsonb_build_object('record', row_data))::text;
  IF octet_length(payload) > limit_bytes THEN
    message := message || jsonb_build_object('trimmed', true);
    payload := message::text;
    IF TG_OP = 'DELETE' THEN
      payload := (message || jsonb_build_object('record', (
        SELECT coalesce(jsonb_object_agg(k, CASE WHEN octet_length(v::text) > short_value_bytes
                                                 THEN 'null'::jsonb ELSE v END), '{}'::jsonb)
        FROM jsonb_each(row_data) AS e(k, v))))::text;
      IF octet_length(payload) > limit_bytes THEN
        payload := message::text;
      END IF;
    END IF;
  END IF;
  PERFORM pg_notify('korvani_realtime', payload);
  RETURN NULL;
END
$$;
REVOKE EXECUTE ON FUNCTION public.korvani_realtime_notify() FROM PUBLIC;

-- Publishes a table: (re)creates its korvani_realtime trigger with the primary key columns as
-- arguments. Tables added by later migrations call it for themselves.
CREATE OR REPLACE FUNCTION public.korvani_realtime_publish(target regclass) RETURNS void
LANGUAGE plpgsql
SET search_path = pg_catalog, pg_temp
AS $$
DECLARE
  key_columns text;
BEGIN
  SELECT string_agg(quote_literal(a.attname), ', ' ORDER BY array_position(i.indkey::int2[], a.attnum))
  INTO key_columns
  FROM pg_index i
  JOIN pg_attribute a ON a.attrelid = i.indrelid AND a.attnum = ANY (i.indkey)
  WHERE i.indrelid = target AND i.indisprimary;
  IF key_columns IS NULL THEN
    RAISE EXCEPTION 'table % has no primary key and cannot be published', target;
  END IF;
  EXECUTE format('DROP TRIGGER IF EXISTS korvani_realtime ON %s', target);
  EXECUTE format('CREATE TRIGGER korvani_realtime AFTER INSERT OR UPDATE OR DELETE ON %s '
                 'FOR EACH ROW EXECUTE FUNCTION public.korvani_realtime_notify(%s)', target, key_columns);
END
$$;
REVOKE EXECUTE ON FUNCTION public.korvani_realtime_publish(regclass) FROM PUBLIC;

-- Every table of the store data: the front end follows business tables, user profiles and the
-- store records.
DO $$
DECLARE
  t record;
BEGIN
  FOR t IN
    SELECT c.oid::regclass AS target
    FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace
    WHERE n.nspname = 'public' AND c.relkind = 'r'
      AND EXISTS (SELECT 1 FROM pg_index i WHERE i.indrelid = c.oid AND i.indisprimary)
  LOOP
    PERFORM public.korvani_realtime_publish(t.target);
  END LOOP;
END
$$;
