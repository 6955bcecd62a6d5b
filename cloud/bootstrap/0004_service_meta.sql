-- The service's own bookkeeping: applied migrations and, without SMTP, the mail outbox.
CREATE SCHEMA IF NOT EXISTS korvani_meta;

CREATE TABLE IF NOT EXISTS korvani_meta.schema_migrations (
  name text PRIMARY KEY,
  checksum text NOT NULL,
  applied_at timestamptz NOT NULL DEFAULT now()
);

CREATE TABLE IF NOT EXISTS korvani_meta.mail_outbox (
  id bigserial PRIMARY KEY,
  recipient text NOT NULL,
  subject text NOT NULL,
  text_body text NOT NULL,
  html_body text NOT NULL,
  created_at timestamptz NOT NULL DEFAULT now()
);
