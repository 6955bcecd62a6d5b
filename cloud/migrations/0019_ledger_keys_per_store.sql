-- Ledger keys belong to their store, and a key is looked up only inside the caller's reach.
--
-- An idempotency key was unique across all stores, so one store using a key first made another
-- store's later call with the same key fail. Keys are now unique per store. A key already used
-- in the store answers the row it wrote only when the caller may reach that row's branch: a
-- branch-bound keeper who sends another branch's key is refused instead of being handed that
-- row. A supplier payment checks the supplier's branch before it compares the amount with the
-- balance, so the answers tell nothing about another branch's balance.

DO $$
DECLARE
  v_table text;
  v_constraint text;
BEGIN
  FOREACH v_table IN ARRAY ARRAY['debtors', 'debtor_transactions', 'debtor_payments', 'suppliers',
                                 'purchase_records', 'supplier_payments'] LOOP
    FOR v_constraint IN
      SELECT c.conname FROM pg_constraint c
      WHERE c.conrelid = format('public.%I', v_table)::regclass AND c.contype = 'u'
        AND c.conkey = ARRAY[(SELECT a.attnum FROM pg_attribute a
                              WHERE a.attrelid = c.conrelid AND a.attname = 'idempotency_key')]
    LOOP
      EXECUTE format('ALTER TABLE public.%I DROP CONSTRAINT %I', v_table, v_constraint);
    END LOOP;
    EXECUTE format('ALTER TABLE public.%I ADD CONSTRAINT %I UNIQUE (business_id, idempotency_key)',
                   v_table, v_table || '_store_key');
  END LOOP;

  FOR v_constraint IN
    SELECT c.conname FROM pg_constraint c
    WHERE c.conrelid = 'public.stock_count_sessions'::regclass AND c.contype = 'u'
      AND c.conkey = ARRAY[(SELECT a.attnum FROM pg_attribute a
                            WHERE a.attrelid = c.conrelid AND a.attname = 'idempotencyKey')]
  LOOP
    EXECUTE format('ALTER TABLE public.stock_count_sessions DROP CONSTRAINT %I', v_constraint);
  END LOOP;
  ALTER TABLE public.stock_count_sessions
    ADD CONSTRAINT stock_count_sessions_store_key UNIQUE ("businessId", "idempotencyKey");
END
$$;

-- The row written under a key in the store, as the function's answer; null when none is. A row of
-- a branch the caller may not reach is refused like any other request for that branch.
CREATE OR REPLACE FUNCTION public.korvani_ledger_row_by_key(p_table text, p_business_id text, p_key text)
RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY DEFINER
SET search_path = pg_catalog, pg_temp
AS $$
DECLARE
  v_row jsonb;
BEGIN
  EXECUTE format('SELECT to_jsonb(t) FROM public.%I t WHERE t.business_id = $1 AND t.idempotency_key = $2',
                 p_table)
    INTO v_row USING p_business_id, p_key;
  IF v_row IS NOT NULL THEN
    PERFORM public.korvani_check_ledger_caller(p_business_id, v_row ->> 'branch_id');
  END IF;
  RETURN v_row;
END
$$;
REVOKE EXECUTE ON FUNCTION public.korvani_ledger_row_by_key(text, text, text) FROM PUBLIC, anon, authenticated;

CREATE OR REPLACE FUNCTION public.create_supplier_account(
  p_business_id text,
  p_branch_id text DEFAULT NULL,
  p_name text DEFAULT NULL,
  p_phone text DEFAULT NULL,
  p_email text DEFAULT NULL,
  p_address text DEFAULT NULL,
  p_contact_person text DEFAULT NULL,
  p_notes text DEFAULT NULL,
  p_idempotency_key text DEFAULT NULL,
  p_id text DEFAULT NULL
) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER
SET search_path = pg_catalog, pg_temp
AS $$
DECLARE
  v_key text := coalesce(nullif(p_idempotency_key, ''), gen_random_uuid()::text);
  v_now text := public.korvani_now_iso();
  v_row jsonb;
BEGIN
  PERFORM public.korvani_require_function_right('create_supplier_account');
  PERFORM public.korvani_check_ledger_caller(p_business_id, nullif(p_branch_id, ''));
  IF nullif(btrim(p_name), '') IS NULL THEN
    RAISE EXCEPTION 'Supplier name is required.' USING ERRCODE = '22023';
  END IF;

  v_row := public.korvani_ledger_row_by_key('suppliers', p_business_id, v_key);
  IF v_row IS NOT NULL THEN
    RETURN v_row;
  END IF;

  INSERT INTO public.suppliers (id, business_id, branch_id, name, phone, email, address, contact_person,
                                current_balance, status, notes, created_at, updated_at, idempotency_key)
  VALUES (coalesce(nullif(p_id, ''), gen_random_uuid()::text), p_business_id, nullif(p_branch_id, ''),
          btrim(p_name), coalesce(p_phone, ''), p_email, p_address, p_contact_person, 0, 'active', p_notes,
          v_now, v_now, v_key)
  ON CONFLICT DO NOTHING
  RETURNING to_jsonb(suppliers.*) INTO v_row;

  IF v_row IS NULL THEN
    -- An identical call committed first, or the id is taken by another row.
    v_row := public.korvani_ledger_row_by_key('suppliers', p_business_id, v_key);
    IF v_row IS NULL THEN
      RAISE EXCEPTION 'This supplier key or id is already taken.' USING ERRCODE = '22023';
    END IF;
  END IF;
  RETURN v_row;
END
$$;

CREATE OR REPLACE FUNCTION public.record_supplier_purchase(
  p_business_id text,
  p_branch_id text DEFAULT NULL,
  p_supplier_id text DEFAULT NULL,
  p_invoice text DEFAULT NULL,
  p_total double precision DEFAULT NULL,
  p_paid double precision DEFAULT 0,
  p_date text DEFAULT NULL,
  p_due text DEFAULT NULL,
  p_notes text DEFAULT NULL,
  p_items jsonb DEFAULT '[]'::jsonb,
  p_idempotency_key text DEFAULT NULL,
  p_id text DEFAULT NULL
) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER
SET search_path = pg_catalog, pg_temp
AS $$
DECLARE
  v_key text := coalesce(nullif(p_idempotency_key, ''), gen_random_uuid()::text);
  v_now text := public.korvani_now_iso();
  v_total double precision := public.korvani_money(p_total);
  v_paid double precision := public.korvani_money(coalesce(p_paid, 0));
  v_balance double precision;
  v_supplier public.suppliers%ROWTYPE;
  v_purchase public.purchase_records%ROWTYPE;
  v_item public.stock_items%ROWTYPE;
  v_line jsonb;
  v_quantity double precision;
  v_price double precision;
  v_unit text;
  v_stored double precision;
  v_inserted text;
  v_version integer;
  v_versions jsonb := '[]'::jsonb;
  v_row jsonb;
BEGIN
  PERFORM public.korvani_require_function_right('record_supplier_purchase');
  PERFORM public.korvani_check_ledger_caller(p_business_id, nullif(p_branch_id, ''));

  v_row := public.korvani_ledger_row_by_key('purchase_records', p_business_id, v_key);
  IF v_row IS NOT NULL THEN
    RETURN v_row;
  END IF;

  PERFORM public.korvani_check_money(p_total, 'Purchase total');
  PERFORM public.korvani_check_money(p_paid, 'Amount paid');
  IF public.korvani_finite(p_total) IS NULL OR public.korvani_finite(coalesce(p_paid, 0)) IS NULL
     OR v_total < 0 OR v_paid < 0 OR v_paid > v_total THEN
    RAISE EXCEPTION 'Invalid purchase amounts.' USING ERRCODE = '22023';
  END IF;
  IF jsonb_typeof(coalesce(p_items, '[]'::jsonb)) <> 'array' THEN
    RAISE EXCEPTION 'Invalid purchase amounts.' USING ERRCODE = '22023';
  END IF;

  SELECT * INTO v_supplier FROM public.suppliers s
  WHERE s.id = p_supplier_id AND s.business_id = p_business_id
  FOR UPDATE;
  IF NOT FOUND THEN
    RAISE EXCEPTION 'Supplier not found.' USING ERRCODE = 'P0002';
  END IF;
  PERFORM public.korvani_check_ledger_caller(p_business_id, v_supplier.branch_id);

  v_balance := public.korvani_money(v_total - v_paid);
  INSERT INTO public.purchase_records (id, business_id, branch_id, supplier_id, invoice_number, purchase_total,
                                       amount_paid, balance_amount, purchase_date, due_date, status, notes,
                                       created_at, idempotency_key)
  VALUES (coalesce(nullif(p_id, ''), gen_random_uuid()::text), p_business_id, nullif(p_branch_id, ''),
          v_supplier.id, nullif(btrim(p_invoice), ''), v_total, v_paid, v_balance,
          coalesce(nullif(p_date, ''), v_now), nullif(p_due, ''),
          CASE WHEN v_balance = 0 THEN 'paid' WHEN v_paid > 0 THEN 'partial' ELSE 'owing' END,
          p_notes, v_now, v_key)
  ON CONFLICT DO NOTHING
  RETURNING id INTO v_inserted;

  IF v_inserted IS NULL THEN
    -- An identical call committed while this one waited, or the id belongs to another record.
    v_row := public.korvani_ledger_row_by_key('purchase_records', p_business_id, v_key);
    IF v_row IS NOT NULL THEN
      RETURN v_row;
    END IF;
    RAISE EXCEPTION 'This purchase key or id is already taken.' USING ERRCODE = '22023';
  END IF;

  FOR v_line IN SELECT value FROM jsonb_array_elements(coalesce(p_items, '[]'::jsonb)) LOOP
    SELECT * INTO v_item FROM public.stock_items i
    WHERE i.id = v_line ->> 'inventoryItemId' AND i."businessId" = p_business_id
    FOR UPDATE;
    IF NOT FOUND THEN
      RAISE EXCEPTION 'Purchase item is outside this business.' USING ERRCODE = '22023';
    END IF;
    -- Receiving stock changes the item's quantity and buying price: a keeper bound to a branch
    -- may do that only to the items they could edit themselves.
    PERFORM public.korvani_check_ledger_caller(p_business_id, v_item."branchId");

    IF jsonb_typeof(v_line -> 'quantity') <> 'number' OR jsonb_typeof(v_line -> 'buyingPrice') <> 'number' THEN
      RAISE EXCEPTION 'Invalid purchase amounts.' USING ERRCODE = '22023';
    END IF;
    v_quantity := (v_line ->> 'quantity')::double precision;
    v_price := (v_line ->> 'buyingPrice')::double precision;
    PERFORM public.korvani_check_stock_quantity(v_quantity, 'Purchase quantity');
    PERFORM public.korvani_check_money(v_price, 'Buying price');
    v_unit := public.korvani_purchase_unit_name(v_item, v_line ->> 'unit');
    -- A desktop sends the stock it received: its unit rows converted the line when it was
    -- recorded, and a unit renamed or refactored here since must not change what arrived.
    IF jsonb_typeof(v_line -> 'storedQuantity') = 'number' THEN
      v_stored := public.korvani_stock_round((v_line ->> 'storedQuantity')::double precision);
      PERFORM public.korvani_check_stock_quantity(v_stored, 'Received quantity');
    ELSE
      v_stored := public.korvani_purchase_stored_quantity(v_item, v_quantity, v_unit);
    END IF;
    -- A line only ever adds stock; one that converts to nothing would set a cost out of nothing.
    IF v_quantity <= 0 OR v_price < 0 OR v_stored <= 0 THEN
      RAISE EXCEPTION 'Invalid purchase amounts.' USING ERRCODE = '22023';
    END IF;

    INSERT INTO public.purchase_items (id, business_id, branch_id, purchase_id, inventory_item_id, item_name,
                                       quantity, unit, buying_price, total_cost, created_at)
    VALUES (coalesce(nullif(v_line ->> 'id', ''), gen_random_uuid()::text), p_business_id,
            nullif(p_branch_id, ''), v_inserted, v_item.id, v_item.name, v_quantity, v_unit, v_price,
            v_quantity * v_price, v_now);

    UPDATE public.stock_items i
    SET quantity = public.korvani_stock_round(coalesce(i.quantity, 0) + v_stored),
        "purchasePrice" = (v_quantity * v_price) / v_stored,
        "updatedAt" = v_now,
        last_modified_by = (SELECT auth.uid())::text,
        last_modified_source = 'supplier_purchase'
    WHERE i.id = v_item.id
    RETURNING i.record_version INTO v_version;
    v_versions := v_versions || jsonb_build_array(jsonb_build_object(
      'id', v_item.id, 'previous_version', v_item.record_version, 'record_version', v_version));
  END LOOP;

  UPDATE public.suppliers s
  SET current_balance = public.korvani_money(s.current_balance + v_balance),
      status = CASE WHEN public.korvani_money(s.current_balance + v_balance) > 0 THEN 'owing' ELSE 'paid' END,
      updated_at = v_now
  WHERE s.id = v_supplier.id;

  SELECT * INTO v_purchase FROM public.purchase_records r WHERE r.id = v_inserted;
  RETURN to_jsonb(v_purchase) || jsonb_build_object('stock_versions', v_versions);
END
$$;

CREATE OR REPLACE FUNCTION public.record_supplier_payment(
  p_business_id text,
  p_branch_id text DEFAULT NULL,
  p_supplier_id text DEFAULT NULL,
  p_purchase_id text DEFAULT NULL,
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
  v_now text := public.korvani_now_iso();
  v_amount double precision := public.korvani_money(p_amount);
  v_left double precision;
  v_part double precision;
  v_supplier public.suppliers%ROWTYPE;
  v_payment public.supplier_payments%ROWTYPE;
  v_purchase public.purchase_records%ROWTYPE;
  v_inserted text;
  v_found boolean;
  v_row jsonb;
BEGIN
  PERFORM public.korvani_require_function_right('record_supplier_payment');
  PERFORM public.korvani_check_ledger_caller(p_business_id, nullif(p_branch_id, ''));

  v_row := public.korvani_ledger_row_by_key('supplier_payments', p_business_id, v_key);
  IF v_row IS NOT NULL THEN
    RETURN v_row;
  END IF;
  PERFORM public.korvani_check_money(p_amount, 'Payment amount');

  SELECT * INTO v_supplier FROM public.suppliers s
  WHERE s.id = p_supplier_id AND s.business_id = p_business_id
  FOR UPDATE;
  v_found := FOUND;
  -- The caller's branch is checked before the balance is compared with anything, so that the
  -- answers never tell another branch's balance.
  IF v_found THEN
    PERFORM public.korvani_check_ledger_caller(p_business_id, v_supplier.branch_id);
  END IF;
  -- An identical call (a retry sent while the first was still running) may have committed while
  -- this one waited for the supplier; its payment is the answer, not a refusal of the new balance.
  v_row := public.korvani_ledger_row_by_key('supplier_payments', p_business_id, v_key);
  IF v_row IS NOT NULL THEN
    RETURN v_row;
  END IF;
  IF NOT v_found OR public.korvani_finite(p_amount) IS NULL OR v_amount <= 0
     OR v_amount > public.korvani_money(v_supplier.current_balance) THEN
    RAISE EXCEPTION 'Payment exceeds supplier balance.' USING ERRCODE = '22023';
  END IF;

  INSERT INTO public.supplier_payments (id, business_id, branch_id, supplier_id, purchase_id, amount,
                                        payment_method, payment_date, notes, paid_by, created_at,
                                        idempotency_key)
  VALUES (coalesce(nullif(p_id, ''), gen_random_uuid()::text), p_business_id, nullif(p_branch_id, ''),
          v_supplier.id, nullif(p_purchase_id, ''), v_amount, coalesce(nullif(p_method, ''), 'cash'),
          coalesce(nullif(p_payment_date, ''), v_now), p_notes,
          coalesce((SELECT auth.uid())::text, 'service'), v_now, v_key)
  ON CONFLICT DO NOTHING
  RETURNING id INTO v_inserted;

  IF v_inserted IS NULL THEN
    v_row := public.korvani_ledger_row_by_key('supplier_payments', p_business_id, v_key);
    IF v_row IS NOT NULL THEN
      RETURN v_row;
    END IF;
    RAISE EXCEPTION 'This payment key or id is already taken.' USING ERRCODE = '22023';
  END IF;

  UPDATE public.suppliers s
  SET current_balance = public.korvani_money(s.current_balance - v_amount),
      status = CASE WHEN public.korvani_money(s.current_balance) = v_amount THEN 'paid' ELSE 'owing' END,
      updated_at = v_now
  WHERE s.id = v_supplier.id;

  -- Oldest purchases first; what is paid beyond their balances lowers only the supplier's balance.
  v_left := v_amount;
  FOR v_purchase IN
    SELECT * FROM public.purchase_records r
    WHERE r.business_id = p_business_id AND r.supplier_id = v_supplier.id AND r.balance_amount > 0
      AND (nullif(p_purchase_id, '') IS NULL OR r.id = p_purchase_id)
    ORDER BY r.purchase_date, r.created_at, r.id
    FOR UPDATE
  LOOP
    EXIT WHEN v_left <= 0;
    v_part := least(v_left, v_purchase.balance_amount);
    UPDATE public.purchase_records r
    SET amount_paid = public.korvani_money(r.amount_paid + v_part),
        balance_amount = public.korvani_money(r.balance_amount - v_part),
        status = CASE WHEN public.korvani_money(r.balance_amount - v_part) <= 0 THEN 'paid' ELSE 'partial' END
    WHERE r.id = v_purchase.id;
    v_left := public.korvani_money(v_left - v_part);
  END LOOP;

  SELECT * INTO v_payment FROM public.supplier_payments p WHERE p.id = v_inserted;
  RETURN to_jsonb(v_payment);
END
$$;

