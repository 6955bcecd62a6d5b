-- Debtors, suppliers and purchases. These tables use snake_case columns, as in the local store.

CREATE TABLE public.debtors (
  id text PRIMARY KEY DEFAULT gen_random_uuid()::text,
  business_id text NOT NULL,
  branch_id text,
  name text NOT NULL,
  phone text NOT NULL DEFAULT '',
  email text,
  address text,
  credit_limit double precision NOT NULL DEFAULT 0,
  current_balance double precision NOT NULL DEFAULT 0,
  status text NOT NULL DEFAULT 'outstanding',
  notes text,
  created_at text NOT NULL DEFAULT public.korvani_now_iso(),
  updated_at text NOT NULL DEFAULT public.korvani_now_iso(),
  sync_status text NOT NULL DEFAULT 'pending',
  idempotency_key text NOT NULL UNIQUE
);
CREATE INDEX idx_debtors_scope ON public.debtors (business_id, branch_id, status);

CREATE TABLE public.debtor_transactions (
  id text PRIMARY KEY DEFAULT gen_random_uuid()::text,
  business_id text NOT NULL,
  branch_id text,
  debtor_id text NOT NULL,
  sale_id text,
  transaction_type text NOT NULL,
  amount double precision NOT NULL,
  paid_amount double precision NOT NULL DEFAULT 0,
  balance_amount double precision NOT NULL DEFAULT 0,
  due_date text,
  status text NOT NULL,
  notes text,
  created_at text NOT NULL DEFAULT public.korvani_now_iso(),
  idempotency_key text NOT NULL UNIQUE
);
CREATE INDEX idx_debtor_transactions_debtor ON public.debtor_transactions (business_id, debtor_id);

CREATE TABLE public.debtor_payments (
  id text PRIMARY KEY DEFAULT gen_random_uuid()::text,
  business_id text NOT NULL,
  branch_id text,
  debtor_id text NOT NULL,
  transaction_id text,
  amount double precision NOT NULL,
  payment_method text NOT NULL,
  payment_date text NOT NULL,
  notes text,
  received_by text NOT NULL,
  created_at text NOT NULL DEFAULT public.korvani_now_iso(),
  idempotency_key text NOT NULL UNIQUE
);
CREATE INDEX idx_debtor_payments_debtor ON public.debtor_payments (business_id, debtor_id);

CREATE TABLE public.suppliers (
  id text PRIMARY KEY DEFAULT gen_random_uuid()::text,
  business_id text NOT NULL,
  branch_id text,
  name text NOT NULL,
  phone text NOT NULL DEFAULT '',
  email text,
  address text,
  contact_person text,
  current_balance double precision NOT NULL DEFAULT 0,
  status text NOT NULL DEFAULT 'active',
  notes text,
  created_at text NOT NULL DEFAULT public.korvani_now_iso(),
  updated_at text NOT NULL DEFAULT public.korvani_now_iso(),
  sync_status text NOT NULL DEFAULT 'pending',
  idempotency_key text NOT NULL UNIQUE
);
CREATE INDEX idx_suppliers_scope ON public.suppliers (business_id, branch_id, status);

CREATE TABLE public.purchase_records (
  id text PRIMARY KEY DEFAULT gen_random_uuid()::text,
  business_id text NOT NULL,
  branch_id text,
  supplier_id text NOT NULL,
  invoice_number text,
  purchase_total double precision NOT NULL,
  amount_paid double precision NOT NULL,
  balance_amount double precision NOT NULL,
  purchase_date text NOT NULL,
  due_date text,
  status text NOT NULL,
  notes text,
  created_at text NOT NULL DEFAULT public.korvani_now_iso(),
  idempotency_key text NOT NULL UNIQUE
);
CREATE INDEX idx_purchase_records_supplier ON public.purchase_records (business_id, supplier_id);

CREATE TABLE public.purchase_items (
  id text PRIMARY KEY DEFAULT gen_random_uuid()::text,
  business_id text NOT NULL,
  branch_id text,
  purchase_id text NOT NULL,
  inventory_item_id text NOT NULL,
  item_name text NOT NULL,
  quantity double precision NOT NULL,
  unit text NOT NULL,
  buying_price double precision NOT NULL,
  total_cost double precision NOT NULL,
  created_at text NOT NULL DEFAULT public.korvani_now_iso()
);
CREATE INDEX idx_purchase_items_purchase ON public.purchase_items (business_id, purchase_id);

CREATE TABLE public.supplier_payments (
  id text PRIMARY KEY DEFAULT gen_random_uuid()::text,
  business_id text NOT NULL,
  branch_id text,
  supplier_id text NOT NULL,
  purchase_id text,
  amount double precision NOT NULL,
  payment_method text NOT NULL,
  payment_date text NOT NULL,
  notes text,
  paid_by text NOT NULL,
  created_at text NOT NULL DEFAULT public.korvani_now_iso(),
  idempotency_key text NOT NULL UNIQUE
);
CREATE INDEX idx_supplier_payments_supplier ON public.supplier_payments (business_id, supplier_id);
