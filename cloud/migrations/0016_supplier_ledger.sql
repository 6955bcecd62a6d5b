-- The supplier ledger's server functions: opening a supplier account, recording a purchase (which
-- receives its lines into stock and adds the unpaid rest to what the store owes), and recording a
-- payment to a supplier (allocated to the oldest unpaid purchases first).
--
-- Each function checks the caller's right to the action and to the store and branch, runs in the
-- request's one transaction, and has its effect once per idempotency key: a repeated call answers
-- the row the first call wrote. A refusal of the request's content is a data error (SQLSTATE class
-- 22), which a replaying desktop does not retry.
--
-- A purchase line is typed in one unit of the item (its default purchase unit when none is named).
-- Stock is counted in the item's smallest unit, so the received quantity is converted with that
-- unit's factor (a line replayed from a desktop carries the stored quantity it received as
-- `storedQuantity`, which is taken as sent) and the item's buying price becomes the line's cost
-- per stored unit. A recorded
-- purchase also answers, per line, the item's version before and after its stock was received,
-- so that a desktop can tell its own receipt from an edit made elsewhere.

-- Amounts are rounded with korvani_money, checked with korvani_finite and the caller's store
-- with korvani_check_ledger_caller, all three from the debtor ledger.

-- The unit a purchase line names, as the item knows it: the line's own unit when it has one, else
-- the item's default purchase unit, else its main unit.
CREATE OR REPLACE FUNCTION public.korvani_purchase_unit_name(item public.stock_items, typed text)
RETURNS text
LANGUAGE sql STABLE SECURITY DEFINER
SET search_path = pg_catalog, pg_temp
AS $$
  SELECT coalesce(
    nullif(btrim(typed), ''),
    (SELECT nullif(btrim(u."unitName"), '') FROM public.product_units u
     WHERE u."stockItemId" = item.id AND u."businessId" = item."businessId"
       AND coalesce(u."isActive", true) AND coalesce(u."isDefaultPurchaseUnit", false)
     ORDER BY u."conversionToSmallestUnit" DESC NULLS LAST, u.id
     LIMIT 1),
    nullif(btrim(item.unit), ''),
    'unit')
$$;

-- `quantity` of the named unit as the stored stock number: with unit rows, times the factor of the
-- unit matched by id or by name (ignoring case and blanks; 1 when none matches); for an older item
-- sold in a second unit, divided by its rate when that unit is named; else as it is.
CREATE OR REPLACE FUNCTION public.korvani_purchase_stored_quantity(item public.stock_items,
                                                                   quantity double precision,
                                                                   unit_name text)
RETURNS double precision
LANGUAGE plpgsql STABLE SECURITY DEFINER
SET search_path = pg_catalog, pg_temp
AS $$
DECLARE
  v_factor double precision;
BEGIN
  IF EXISTS (SELECT 1 FROM public.product_units u
             WHERE u."stockItemId" = item.id AND u."businessId" = item."businessId"
               AND coalesce(u."isActive", true)) THEN
    SELECT u."conversionToSmallestUnit" INTO v_factor FROM public.product_units u
    WHERE u."stockItemId" = item.id AND u."businessId" = item."businessId" AND coalesce(u."isActive", true)
      AND (u.id = unit_name OR lower(btrim(u."unitName")) = lower(btrim(unit_name)))
    ORDER BY u."conversionToSmallestUnit" DESC NULLS LAST, u.id
    LIMIT 1;
    RETURN public.korvani_stock_round(quantity * coalesce(v_factor, 1));
  END IF;
  IF coalesce(item."allowUnitConversion", false) AND nullif(btrim(item."alternateUnit"), '') IS NOT NULL
     AND coalesce(item."conversionRate", 0) > 0
     AND lower(btrim(item."alternateUnit")) = lower(btrim(unit_name)) THEN
    RETURN public.korvani_stock_round(quantity / item."conversionRate");
  END IF;
  RETURN public.korvani_stock_round(quantity);
END
$$;

REVOKE EXECUTE ON FUNCTION public.korvani_purchase_unit_name(public.stock_items, text),
  public.korvani_purchase_stored_quantity(public.stock_items, double precision, text)
  FROM PUBLIC, anon, authenticated;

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
  v_row public.suppliers%ROWTYPE;
BEGIN
  PERFORM public.korvani_require_function_right('create_supplier_account');
  PERFORM public.korvani_check_ledger_caller(p_business_id, nullif(p_branch_id, ''));
  IF nullif(btrim(p_name), '') IS NULL THEN
    RAISE EXCEPTION 'Supplier name is required.' USING ERRCODE = '22023';
  END IF;

  INSERT INTO public.suppliers (id, business_id, branch_id, name, phone, email, address, contact_person,
                                current_balance, status, notes, created_at, updated_at, idempotency_key)
  VALUES (coalesce(nullif(p_id, ''), gen_random_uuid()::text), p_business_id, nullif(p_branch_id, ''),
          btrim(p_name), coalesce(p_phone, ''), p_email, p_address, p_contact_person, 0, 'active', p_notes,
          v_now, v_now, v_key)
  ON CONFLICT DO NOTHING;

  SELECT * INTO v_row FROM public.suppliers s WHERE s.idempotency_key = v_key AND s.business_id = p_business_id;
  IF NOT FOUND THEN
    RAISE EXCEPTION 'This supplier key or id is already taken.' USING ERRCODE = '22023';
  END IF;
  RETURN to_jsonb(v_row);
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
BEGIN
  PERFORM public.korvani_require_function_right('record_supplier_purchase');
  PERFORM public.korvani_check_ledger_caller(p_business_id, nullif(p_branch_id, ''));

  SELECT * INTO v_purchase FROM public.purchase_records r
  WHERE r.idempotency_key = v_key AND r.business_id = p_business_id;
  IF FOUND THEN
    RETURN to_jsonb(v_purchase);
  END IF;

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
    SELECT * INTO v_purchase FROM public.purchase_records r
    WHERE r.idempotency_key = v_key AND r.business_id = p_business_id;
    IF FOUND THEN
      RETURN to_jsonb(v_purchase);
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
    v_unit := public.korvani_purchase_unit_name(v_item, v_line ->> 'unit');
    -- A desktop sends the stock it received: its unit rows converted the line when it was
    -- recorded, and a unit renamed or refactored here since must not change what arrived.
    IF jsonb_typeof(v_line -> 'storedQuantity') = 'number' THEN
      v_stored := public.korvani_stock_round((v_line ->> 'storedQuantity')::double precision);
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
BEGIN
  PERFORM public.korvani_require_function_right('record_supplier_payment');
  PERFORM public.korvani_check_ledger_caller(p_business_id, nullif(p_branch_id, ''));

  SELECT * INTO v_payment FROM public.supplier_payments p
  WHERE p.idempotency_key = v_key AND p.business_id = p_business_id;
  IF FOUND THEN
    RETURN to_jsonb(v_payment);
  END IF;

  SELECT * INTO v_supplier FROM public.suppliers s
  WHERE s.id = p_supplier_id AND s.business_id = p_business_id
  FOR UPDATE;
  v_found := FOUND;
  -- An identical call (a retry sent while the first was still running) may have committed while
  -- this one waited for the supplier; its payment is the answer, not a refusal of the new balance.
  SELECT * INTO v_payment FROM public.supplier_payments p
  WHERE p.idempotency_key = v_key AND p.business_id = p_business_id;
  IF FOUND THEN
    RETURN to_jsonb(v_payment);
  END IF;
  IF NOT v_found OR public.korvani_finite(p_amount) IS NULL OR v_amount <= 0
     OR v_amount > public.korvani_money(v_supplier.current_balance) THEN
    RAISE EXCEPTION 'Payment exceeds supplier balance.' USING ERRCODE = '22023';
  END IF;
  PERFORM public.korvani_check_ledger_caller(p_business_id, v_supplier.branch_id);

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
    SELECT * INTO v_payment FROM public.supplier_payments p
    WHERE p.idempotency_key = v_key AND p.business_id = p_business_id;
    IF FOUND THEN
      RETURN to_jsonb(v_payment);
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

REVOKE EXECUTE ON FUNCTION
  public.create_supplier_account(text, text, text, text, text, text, text, text, text, text),
  public.record_supplier_purchase(text, text, text, text, double precision, double precision, text, text, text,
                                  jsonb, text, text),
  public.record_supplier_payment(text, text, text, text, double precision, text, text, text, text, text)
  FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION
  public.create_supplier_account(text, text, text, text, text, text, text, text, text, text),
  public.record_supplier_purchase(text, text, text, text, double precision, double precision, text, text, text,
                                  jsonb, text, text),
  public.record_supplier_payment(text, text, text, text, double precision, text, text, text, text, text)
  TO authenticated, service_role;
