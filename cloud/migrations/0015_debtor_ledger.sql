-- The debtor ledger's server functions: a debtor account, a credit sale, a payment received and
-- a write-off. Ledger rows are written only here (see 0012_role_access.sql). Each function checks
-- the caller's right and store, runs in the one transaction of its call, locks the debtor while
-- it changes the balance, and applies its effects once per idempotency key: the same key again
-- answers the row written the first time. Amounts are kept to two decimals, computed in numeric
-- so that many small payments add up to the balance exactly.

-- Refuses a caller outside the store, or outside the branch when they are bound to one. The
-- debtor and supplier ledgers share it, with the two amount helpers below.
CREATE FUNCTION public.korvani_check_ledger_caller(business_id text, branch_id text)
RETURNS void
LANGUAGE plpgsql STABLE SECURITY DEFINER
SET search_path = pg_catalog, pg_temp
AS $$
BEGIN
  IF (SELECT auth.role()) = 'service_role' THEN
    RETURN;
  END IF;
  IF business_id IS NULL OR NOT public.korvani_can_access(business_id, branch_id) THEN
    RAISE EXCEPTION 'You do not have access to this store or branch.' USING ERRCODE = '42501';
  END IF;
END
$$;
REVOKE EXECUTE ON FUNCTION public.korvani_check_ledger_caller(text, text) FROM PUBLIC, anon, authenticated;

-- Ledger amounts are kept to two decimals, so that paying exactly what is owed clears it.
CREATE FUNCTION public.korvani_money(amount double precision) RETURNS double precision
LANGUAGE sql IMMUTABLE
SET search_path = pg_catalog, pg_temp
AS $$ SELECT round(amount::numeric, 2)::double precision $$;

-- A finite amount, or null for NaN, infinities and null.
CREATE FUNCTION public.korvani_finite(amount double precision) RETURNS double precision
LANGUAGE sql IMMUTABLE
SET search_path = pg_catalog, pg_temp
AS $$
  SELECT CASE WHEN amount IS NULL OR amount = 'NaN' OR amount IN ('Infinity', '-Infinity')
              THEN NULL ELSE amount END
$$;

-- The debtor of the store, locked until the call ends; refuses one the caller may not reach.
CREATE FUNCTION public.korvani_lock_debtor(p_business_id text, p_debtor_id text, p_missing text)
RETURNS public.debtors
LANGUAGE plpgsql VOLATILE SECURITY DEFINER
SET search_path = pg_catalog, pg_temp
AS $$
DECLARE
  v_debtor public.debtors%ROWTYPE;
BEGIN
  SELECT * INTO v_debtor FROM public.debtors d
  WHERE d.id = p_debtor_id AND d.business_id = p_business_id
  FOR UPDATE;
  IF NOT FOUND THEN
    RAISE EXCEPTION '%', p_missing USING ERRCODE = '22023';
  END IF;
  PERFORM public.korvani_check_ledger_caller(p_business_id, v_debtor.branch_id);
  RETURN v_debtor;
END
$$;
REVOKE EXECUTE ON FUNCTION public.korvani_lock_debtor(text, text, text) FROM PUBLIC, anon, authenticated;

-- The transaction or payment already written under a key, as the function's answer; null when
-- none is. A key of another store is never answered: it is refused.
CREATE FUNCTION public.korvani_ledger_row_by_key(p_table text, p_business_id text, p_key text)
RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY DEFINER
SET search_path = pg_catalog, pg_temp
AS $$
DECLARE
  v_row jsonb;
BEGIN
  EXECUTE format('SELECT to_jsonb(t) FROM public.%I t WHERE t.idempotency_key = $1', p_table)
    INTO v_row USING p_key;
  IF v_row IS NOT NULL AND v_row ->> 'business_id' IS DISTINCT FROM p_business_id THEN
    RAISE EXCEPTION 'This idempotency key belongs to another store.' USING ERRCODE = '23505';
  END IF;
  RETURN v_row;
END
$$;
REVOKE EXECUTE ON FUNCTION public.korvani_ledger_row_by_key(text, text, text) FROM PUBLIC, anon, authenticated;

CREATE FUNCTION public.create_debtor_account(
  p_business_id text,
  p_branch_id text DEFAULT NULL,
  p_name text DEFAULT NULL,
  p_phone text DEFAULT NULL,
  p_email text DEFAULT NULL,
  p_address text DEFAULT NULL,
  p_credit_limit double precision DEFAULT 0,
  p_notes text DEFAULT NULL,
  p_idempotency_key text DEFAULT NULL,
  p_id text DEFAULT NULL
) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER
SET search_path = pg_catalog, pg_temp
AS $$
DECLARE
  v_key text := coalesce(nullif(p_idempotency_key, ''), gen_random_uuid()::text);
  v_name text := btrim(coalesce(p_name, ''));
  v_limit double precision := public.korvani_finite(coalesce(p_credit_limit, 0));
  v_now text := public.korvani_now_iso();
  v_row jsonb;
BEGIN
  PERFORM public.korvani_require_function_right('create_debtor_account');
  PERFORM public.korvani_check_ledger_caller(p_business_id, nullif(p_branch_id, ''));
  IF v_name = '' THEN
    RAISE EXCEPTION 'Customer name is required.' USING ERRCODE = '22023';
  END IF;
  IF v_limit IS NULL OR v_limit < 0 THEN
    RAISE EXCEPTION 'Credit limit must be a number of at least 0.' USING ERRCODE = '22023';
  END IF;

  v_row := public.korvani_ledger_row_by_key('debtors', p_business_id, v_key);
  IF v_row IS NOT NULL THEN
    RETURN v_row;
  END IF;

  INSERT INTO public.debtors (id, business_id, branch_id, name, phone, email, address, credit_limit,
                              current_balance, status, notes, created_at, updated_at, sync_status,
                              idempotency_key)
  VALUES (coalesce(nullif(p_id, ''), gen_random_uuid()::text), p_business_id, nullif(p_branch_id, ''),
          v_name, coalesce(p_phone, ''), nullif(p_email, ''), nullif(p_address, ''),
          public.korvani_money(v_limit), 0, 'outstanding', nullif(p_notes, ''), v_now, v_now,
          'synced', v_key)
  ON CONFLICT DO NOTHING
  RETURNING to_jsonb(debtors.*) INTO v_row;

  IF v_row IS NULL THEN
    -- An identical call committed first, or the id is taken by another row.
    v_row := public.korvani_ledger_row_by_key('debtors', p_business_id, v_key);
    IF v_row IS NULL THEN
      RAISE EXCEPTION 'A debtor with this id already exists.' USING ERRCODE = '23505';
    END IF;
  END IF;
  RETURN v_row;
END
$$;

CREATE FUNCTION public.record_credit_debt(
  p_business_id text,
  p_branch_id text DEFAULT NULL,
  p_debtor_id text DEFAULT NULL,
  p_sale_id text DEFAULT NULL,
  p_total double precision DEFAULT NULL,
  p_paid double precision DEFAULT 0,
  p_due_date text DEFAULT NULL,
  p_notes text DEFAULT NULL,
  p_idempotency_key text DEFAULT NULL,
  p_id text DEFAULT NULL
) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER
SET search_path = pg_catalog, pg_temp
AS $$
DECLARE
  v_key text := coalesce(nullif(p_idempotency_key, ''), gen_random_uuid()::text);
  v_total numeric := round(public.korvani_finite(p_total)::numeric, 2);
  v_paid numeric := round(public.korvani_finite(coalesce(p_paid, 0))::numeric, 2);
  v_status text;
  v_debtor public.debtors%ROWTYPE;
  v_now text := public.korvani_now_iso();
  v_row jsonb;
BEGIN
  PERFORM public.korvani_require_function_right('record_credit_debt');
  PERFORM public.korvani_check_ledger_caller(p_business_id, nullif(p_branch_id, ''));
  IF v_total IS NULL OR v_paid IS NULL OR v_total <= 0 OR v_paid < 0 OR v_paid > v_total THEN
    RAISE EXCEPTION 'Invalid payment amounts.' USING ERRCODE = '22023';
  END IF;

  v_row := public.korvani_ledger_row_by_key('debtor_transactions', p_business_id, v_key);
  IF v_row IS NOT NULL THEN
    RETURN v_row;
  END IF;
  v_debtor := public.korvani_lock_debtor(p_business_id, p_debtor_id, 'Debtor not found.');
  -- An identical call may have committed while this one waited for the debtor.
  v_row := public.korvani_ledger_row_by_key('debtor_transactions', p_business_id, v_key);
  IF v_row IS NOT NULL THEN
    RETURN v_row;
  END IF;

  v_status := CASE WHEN v_paid > 0 THEN 'partially_paid' ELSE 'outstanding' END;
  INSERT INTO public.debtor_transactions (id, business_id, branch_id, debtor_id, sale_id,
                                          transaction_type, amount, paid_amount, balance_amount,
                                          due_date, status, notes, created_at, idempotency_key)
  VALUES (coalesce(nullif(p_id, ''), gen_random_uuid()::text), p_business_id, nullif(p_branch_id, ''),
          v_debtor.id, nullif(p_sale_id, ''), 'credit_sale', v_total, v_paid, v_total - v_paid,
          nullif(p_due_date, ''), v_status, nullif(p_notes, ''), v_now, v_key)
  ON CONFLICT DO NOTHING
  RETURNING to_jsonb(debtor_transactions.*) INTO v_row;
  IF v_row IS NULL THEN
    RAISE EXCEPTION 'A debtor transaction with this id already exists.' USING ERRCODE = '23505';
  END IF;

  UPDATE public.debtors d
  SET current_balance = round(d.current_balance::numeric + (v_total - v_paid), 2),
      status = v_status,
      updated_at = v_now
  WHERE d.id = v_debtor.id;
  RETURN v_row;
END
$$;

CREATE FUNCTION public.record_debtor_payment(
  p_business_id text,
  p_branch_id text DEFAULT NULL,
  p_debtor_id text DEFAULT NULL,
  p_amount double precision DEFAULT NULL,
  p_method text DEFAULT 'cash',
  p_payment_date text DEFAULT NULL,
  p_notes text DEFAULT NULL,
  p_idempotency_key text DEFAULT NULL,
  p_id text DEFAULT NULL
) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER
SET search_path = pg_catalog, pg_temp
AS $$
DECLARE
  v_key text := coalesce(nullif(p_idempotency_key, ''), gen_random_uuid()::text);
  v_amount numeric := round(public.korvani_finite(p_amount)::numeric, 2);
  v_method text := coalesce(nullif(p_method, ''), 'cash');
  v_debtor public.debtors%ROWTYPE;
  v_balance numeric;
  v_now text := public.korvani_now_iso();
  v_row jsonb;
BEGIN
  PERFORM public.korvani_require_function_right('record_debtor_payment');
  PERFORM public.korvani_check_ledger_caller(p_business_id, nullif(p_branch_id, ''));
  IF v_method NOT IN ('cash', 'mobile_money', 'bank', 'card') THEN
    RAISE EXCEPTION 'Unknown payment method.' USING ERRCODE = '22023';
  END IF;

  v_row := public.korvani_ledger_row_by_key('debtor_payments', p_business_id, v_key);
  IF v_row IS NOT NULL THEN
    RETURN v_row;
  END IF;
  v_debtor := public.korvani_lock_debtor(p_business_id, p_debtor_id,
                                         'Payment exceeds outstanding balance.');
  v_row := public.korvani_ledger_row_by_key('debtor_payments', p_business_id, v_key);
  IF v_row IS NOT NULL THEN
    RETURN v_row;
  END IF;

  -- Checked under the debtor's lock: payments racing each other are judged one after another.
  v_balance := round(v_debtor.current_balance::numeric, 2);
  IF v_amount IS NULL OR v_amount <= 0 OR v_amount > v_balance THEN
    RAISE EXCEPTION 'Payment exceeds outstanding balance.' USING ERRCODE = '22023';
  END IF;

  INSERT INTO public.debtor_payments (id, business_id, branch_id, debtor_id, transaction_id, amount,
                                      payment_method, payment_date, notes, received_by, created_at,
                                      idempotency_key)
  VALUES (coalesce(nullif(p_id, ''), gen_random_uuid()::text), p_business_id, nullif(p_branch_id, ''),
          v_debtor.id, NULL, v_amount, v_method, coalesce(nullif(p_payment_date, ''), v_now),
          nullif(p_notes, ''), coalesce((SELECT auth.uid())::text, 'service'), v_now, v_key)
  ON CONFLICT DO NOTHING
  RETURNING to_jsonb(debtor_payments.*) INTO v_row;
  IF v_row IS NULL THEN
    RAISE EXCEPTION 'A debtor payment with this id already exists.' USING ERRCODE = '23505';
  END IF;

  UPDATE public.debtors d
  SET current_balance = v_balance - v_amount,
      status = CASE WHEN v_balance = v_amount THEN 'cleared' ELSE 'partially_paid' END,
      updated_at = v_now
  WHERE d.id = v_debtor.id;
  RETURN v_row;
END
$$;

CREATE FUNCTION public.write_off_debtor_balance(
  p_business_id text,
  p_branch_id text DEFAULT NULL,
  p_debtor_id text DEFAULT NULL,
  p_notes text DEFAULT NULL,
  p_idempotency_key text DEFAULT NULL,
  p_id text DEFAULT NULL
) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER
SET search_path = pg_catalog, pg_temp
AS $$
DECLARE
  v_key text := coalesce(nullif(p_idempotency_key, ''), gen_random_uuid()::text);
  v_debtor public.debtors%ROWTYPE;
  v_balance numeric;
  v_now text := public.korvani_now_iso();
  v_row jsonb;
BEGIN
  PERFORM public.korvani_require_function_right('write_off_debtor_balance');
  PERFORM public.korvani_check_ledger_caller(p_business_id, nullif(p_branch_id, ''));

  v_row := public.korvani_ledger_row_by_key('debtor_transactions', p_business_id, v_key);
  IF v_row IS NOT NULL THEN
    RETURN v_row;
  END IF;
  v_debtor := public.korvani_lock_debtor(p_business_id, p_debtor_id, 'No balance to write off.');
  v_row := public.korvani_ledger_row_by_key('debtor_transactions', p_business_id, v_key);
  IF v_row IS NOT NULL THEN
    RETURN v_row;
  END IF;

  v_balance := round(v_debtor.current_balance::numeric, 2);
  IF v_balance <= 0 THEN
    RAISE EXCEPTION 'No balance to write off.' USING ERRCODE = '22023';
  END IF;

  INSERT INTO public.debtor_transactions (id, business_id, branch_id, debtor_id, sale_id,
                                          transaction_type, amount, paid_amount, balance_amount,
                                          due_date, status, notes, created_at, idempotency_key)
  VALUES (coalesce(nullif(p_id, ''), gen_random_uuid()::text), p_business_id, nullif(p_branch_id, ''),
          v_debtor.id, NULL, 'write_off', v_balance, 0, 0, NULL, 'written_off', nullif(p_notes, ''),
          v_now, v_key)
  ON CONFLICT DO NOTHING
  RETURNING to_jsonb(debtor_transactions.*) INTO v_row;
  IF v_row IS NULL THEN
    RAISE EXCEPTION 'A debtor transaction with this id already exists.' USING ERRCODE = '23505';
  END IF;

  UPDATE public.debtor_transactions t
  SET balance_amount = 0, status = 'written_off'
  WHERE t.business_id = p_business_id AND t.debtor_id = v_debtor.id
    AND t.transaction_type = 'credit_sale';
  UPDATE public.debtors d
  SET current_balance = 0, status = 'written_off', updated_at = v_now
  WHERE d.id = v_debtor.id;
  RETURN v_row;
END
$$;

REVOKE EXECUTE ON FUNCTION
  public.create_debtor_account(text, text, text, text, text, text, double precision, text, text, text),
  public.record_credit_debt(text, text, text, text, double precision, double precision, text, text, text, text),
  public.record_debtor_payment(text, text, text, double precision, text, text, text, text, text),
  public.write_off_debtor_balance(text, text, text, text, text, text)
  FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION
  public.create_debtor_account(text, text, text, text, text, text, double precision, text, text, text),
  public.record_credit_debt(text, text, text, text, double precision, double precision, text, text, text, text),
  public.record_debtor_payment(text, text, text, double precision, text, text, text, text, text),
  public.write_off_debtor_balance(text, text, text, text, text, text)
  TO authenticated, service_role;
