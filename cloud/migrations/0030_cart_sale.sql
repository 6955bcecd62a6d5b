-- One cart is one sale: every line, its stock deduction, the debtor and the debt for the unpaid
-- part, and one activity entry per line, recorded in one transaction under one sale key. A
-- repeated key answers what the first call recorded and changes nothing.
--
-- Each line goes through the line function of its kind, so a cart follows every rule a single
-- line does (seller from the token, stored quantity from the unit's factor, branch, bounds,
-- replays recorded as charged and raised for review). A line those functions refuse, or whose
-- stock is not there, refuses the whole cart. Rows keep the shape single lines give them: the line
-- keys are "<sale key>_<index>_<mode>", the debt's "<sale key>_debt", a new debtor's
-- "<sale key>_debtor".
--
-- p_lines: [{"mode": "item" (a stock item)|"product"|"service", "itemId", "name", "quantity" (stored units),
--            "soldQuantity", "soldUnit", "unitPrice", "totalAmount", "description", "saleId",
--            "activityId", "charged": {...}}]
-- p_payment: {"paid": amount paid now}; p_customer: {"name", "phone", "debtorId", "dueDate",
--            "notes", "debtorRowId", "debtRowId"}.

-- The line key, as single lines are keyed.
CREATE FUNCTION public.korvani_cart_line_key(sale_key text, line_index integer, mode text) RETURNS text
LANGUAGE sql IMMUTABLE
SET search_path = pg_catalog, pg_temp
AS $$ SELECT sale_key || '_' || line_index::text || '_' || mode $$;

-- What a recorded cart holds, read back from its rows: the answer to a repeated key.
CREATE FUNCTION public.korvani_recorded_cart(business_id text, sale_key text, lines jsonb) RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY DEFINER
SET search_path = pg_catalog, pg_temp
AS $$
DECLARE
  v_line jsonb;
  v_index integer := 0;
  v_key text;
  v_row jsonb;
  v_answer jsonb := '[]'::jsonb;
  v_total numeric := 0;
  v_debt jsonb;
BEGIN
  FOR v_line IN SELECT value FROM jsonb_array_elements(lines) LOOP
    v_key := public.korvani_cart_line_key(sale_key, v_index, v_line ->> 'mode');
    IF v_line ->> 'mode' = 'product' THEN
      SELECT jsonb_build_object('saleId', s.id, 'table', 'product_sales', 'unitPrice', s."sellingPrice",
                                'totalAmount', s."totalAmount")
      INTO v_row FROM public.product_sales s
      WHERE s."businessId" = business_id AND s.client_transaction_id = v_key;
    ELSE
      SELECT jsonb_build_object('saleId', s.id, 'table', 'item_sales', 'unitPrice', s."unitPrice",
                                'totalAmount', s."totalAmount")
      INTO v_row FROM public.item_sales s
      WHERE s."businessId" = business_id AND s.client_transaction_id = v_key;
    END IF;
    IF v_row IS NULL THEN
      RETURN NULL;
    END IF;
    v_answer := v_answer || v_row;
    v_total := v_total + coalesce((v_row ->> 'totalAmount')::numeric, 0);
    v_index := v_index + 1;
  END LOOP;
  v_debt := public.korvani_ledger_row_by_key('debtor_transactions', business_id, sale_key || '_debt');
  RETURN jsonb_build_object(
    'status', 'duplicate', 'saleKey', sale_key, 'lines', v_answer, 'total', round(v_total, 2),
    'paid', CASE WHEN v_debt IS NULL THEN round(v_total, 2) ELSE (v_debt ->> 'paid_amount')::numeric END,
    'debt', coalesce((v_debt ->> 'balance_amount')::numeric, 0),
    'debtorId', v_debt ->> 'debtor_id');
END
$$;

CREATE FUNCTION public.korvani_record_cart_sale(
  p_business_id text,
  p_sale_key text,
  p_lines jsonb,
  p_payment jsonb DEFAULT '{}'::jsonb,
  p_customer jsonb DEFAULT '{}'::jsonb,
  p_branch_id text DEFAULT NULL,
  p_staff_name text DEFAULT '',
  p_staff_uid text DEFAULT NULL,
  p_device_id text DEFAULT NULL,
  p_client_created_at text DEFAULT NULL,
  p_metadata jsonb DEFAULT '{}'::jsonb
) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER
SET search_path = pg_catalog, pg_temp
AS $$
DECLARE
  v_replay boolean := public.korvani_is_sale_replay(p_metadata);
  v_key text := btrim(coalesce(p_sale_key, ''));
  v_count integer;
  v_existing jsonb;
  v_line jsonb;
  v_index integer := 0;
  v_mode text;
  v_line_key text;
  v_line_meta jsonb;
  v_result jsonb;
  v_sale_id text;
  v_price double precision;
  v_total double precision;
  v_sold_quantity double precision;
  v_table text;
  v_lines jsonb := '[]'::jsonb;
  v_reviews jsonb := '[]'::jsonb;
  v_cart_total numeric := 0;
  v_paid numeric;
  v_debt numeric := 0;
  v_client text := btrim(coalesce(p_customer ->> 'name', ''));
  v_phone text := btrim(coalesce(p_customer ->> 'phone', ''));
  v_notes text := nullif(btrim(coalesce(p_customer ->> 'notes', '')), '');
  v_debtor_id text := nullif(btrim(coalesce(p_customer ->> 'debtorId', '')), '');
  v_debtor jsonb;
  v_seller jsonb;
  v_branch text;
  v_debt_branch text := public.korvani_sale_branch(p_branch_id, NULL);
  v_time text := public.korvani_recorded_sale_time(p_client_created_at, public.korvani_is_sale_replay(p_metadata));
BEGIN
  -- Who may sell here comes before anything is looked up by key.
  PERFORM public.korvani_check_sale_caller('korvani_record_cart_sale', p_business_id, nullif(p_branch_id, ''));
  IF v_key = '' OR length(v_key) > 200 THEN
    RAISE EXCEPTION 'A sale needs a key of at most 200 characters.' USING ERRCODE = '22023';
  END IF;
  IF jsonb_typeof(p_lines) IS DISTINCT FROM 'array' THEN
    RAISE EXCEPTION 'A sale needs a list of lines.' USING ERRCODE = '22023';
  END IF;
  v_count := jsonb_array_length(p_lines);
  IF v_count = 0 OR v_count > 500 THEN
    RAISE EXCEPTION 'A sale has between 1 and 500 lines.' USING ERRCODE = '22023';
  END IF;
  IF length(v_client) > 200 OR length(v_phone) > 50 OR length(coalesce(v_notes, '')) > 2000 THEN
    RAISE EXCEPTION 'The customer''s name, phone or notes are too long.' USING ERRCODE = '22023';
  END IF;

  -- Two copies of one cart (a retry while the first is still running) take turns here; the
  -- second then finds the first one's rows.
  PERFORM pg_advisory_xact_lock(hashtextextended(p_business_id || '/cart/' || v_key, 0));
  v_existing := public.korvani_recorded_cart(p_business_id, v_key, p_lines);
  IF v_existing IS NOT NULL THEN
    RETURN v_existing;
  END IF;

  v_seller := public.korvani_sale_seller(p_business_id, p_staff_uid, p_staff_name, v_replay);
  FOR v_line IN SELECT value FROM jsonb_array_elements(p_lines) LOOP
    v_mode := v_line ->> 'mode';
    IF v_mode IS NULL OR v_mode NOT IN ('item', 'product', 'service') THEN
      RAISE EXCEPTION 'Sale line % has no known kind.', v_index + 1 USING ERRCODE = '22023';
    END IF;
    v_line_key := public.korvani_cart_line_key(v_key, v_index, v_mode);
    v_line_meta := p_metadata || CASE WHEN v_replay AND jsonb_typeof(v_line -> 'charged') = 'object'
                                      THEN jsonb_build_object('charged', v_line -> 'charged')
                                      ELSE '{}'::jsonb END;
    BEGIN
      v_sold_quantity := (v_line ->> 'soldQuantity')::double precision;
      v_price := (v_line ->> 'unitPrice')::double precision;
    EXCEPTION WHEN invalid_text_representation THEN
      RAISE EXCEPTION 'Sale line % has an unreadable quantity or price.', v_index + 1 USING ERRCODE = '22023';
    END;

    -- A line's refusal names the line, whichever rule refused it.
    BEGIN
      IF v_mode = 'service' THEN
        v_result := public.korvani_record_service_sale(
          p_business_id, v_line ->> 'name', v_price, v_client, p_staff_name, p_staff_uid, p_branch_id,
          v_line_key, v_line_key, p_device_id, p_client_created_at, NULL, v_line_meta);
        v_table := 'item_sales';
      ELSIF v_mode = 'product' THEN
        v_result := public.korvani_record_product_sale_safe(
          p_business_id, v_line ->> 'itemId', v_client, (v_line ->> 'quantity')::double precision,
          p_staff_name, p_staff_uid, v_sold_quantity, v_line ->> 'soldUnit', p_branch_id, v_line_key,
          v_line_key, p_device_id, p_client_created_at, NULL, nullif(v_line ->> 'saleId', ''), v_line_meta);
        v_table := 'product_sales';
      ELSE
        v_result := public.korvani_sell_stock_item_safe(
          p_business_id, v_line ->> 'itemId', v_client, (v_line ->> 'quantity')::double precision,
          p_staff_name, p_staff_uid, v_sold_quantity, v_line ->> 'soldUnit', p_branch_id, v_line_key,
          v_line_key, p_device_id, p_client_created_at, NULL, nullif(v_line ->> 'saleId', ''), v_line_meta);
        v_table := 'item_sales';
      END IF;
    EXCEPTION WHEN OTHERS THEN
      RAISE EXCEPTION '%: %', coalesce(v_line ->> 'name', 'Line ' || (v_index + 1)), SQLERRM
        USING ERRCODE = SQLSTATE;
    END;

    IF v_result ->> 'status' = 'stock_conflict' THEN
      RAISE EXCEPTION '%: Insufficient stock. Available: %', v_line ->> 'name', v_result ->> 'available'
        USING ERRCODE = 'P0001';
    END IF;
    v_sale_id := v_result ->> 'sale_id';
    IF v_table = 'product_sales' THEN
      SELECT s."sellingPrice", s."totalAmount", s."branchId" INTO v_price, v_total, v_branch
      FROM public.product_sales s WHERE s.id = v_sale_id;
    ELSE
      SELECT s."unitPrice", s."totalAmount", s."branchId" INTO v_price, v_total, v_branch
      FROM public.item_sales s WHERE s.id = v_sale_id;
    END IF;
    -- A sale made here is priced from the catalogue. The receipt the customer holds shows the
    -- cart's price, so a catalogue that changed since the line was added refuses the cart
    -- instead of recording a price nobody was shown.
    IF NOT v_replay AND (v_line ->> 'unitPrice') IS NOT NULL
       AND abs(v_price - (v_line ->> 'unitPrice')::double precision) > 0.005 THEN
      RAISE EXCEPTION 'The price of % is now %. Check the cart and try again.', v_line ->> 'name', v_price
        USING ERRCODE = 'P0001';
    END IF;
    IF v_result ? 'review' THEN
      v_reviews := v_reviews || jsonb_build_object('saleId', v_sale_id, 'reasons', v_result -> 'review');
    END IF;
    -- The deduction moved the item's version on; a replaying desktop follows it with its own row.
    v_lines := v_lines || jsonb_build_object(
      'saleId', v_sale_id, 'table', v_table, 'unitPrice', v_price, 'totalAmount', v_total,
      'itemTable', CASE v_mode WHEN 'product' THEN 'products' WHEN 'item' THEN 'stock_items' END,
      'itemId', CASE WHEN v_mode <> 'service' THEN v_line ->> 'itemId' END,
      'previousVersion', v_result -> 'previous_version', 'recordVersion', v_result -> 'record_version');
    v_cart_total := v_cart_total + v_total::numeric;

    INSERT INTO public.activity_logs (
      id, "businessId", "branchId", action, "itemName", "performedBy", "performedByUid", "timestamp",
      "userRole", "actorRole", "actionType", description, source, "idempotencyKey",
      client_transaction_id, device_id, client_created_at, "updatedAt")
    VALUES (
      coalesce(nullif(v_line ->> 'activityId', ''), gen_random_uuid()::text), p_business_id, v_branch,
      'added', coalesce(v_line ->> 'name', ''), v_seller ->> 'name', v_seller ->> 'uid', v_time,
      v_seller ->> 'role', v_seller ->> 'role',
      CASE v_mode WHEN 'product' THEN 'product_sale' WHEN 'service' THEN 'service_sale' ELSE 'sale_create' END,
      left(coalesce(v_line ->> 'description', ''), 1000), CASE WHEN v_replay THEN 'desktop' ELSE 'web' END,
      v_line_key || '_activity', v_line_key || '_activity', p_device_id, coalesce(p_client_created_at, v_time),
      public.korvani_now_iso())
    ON CONFLICT DO NOTHING;
    v_index := v_index + 1;
  END LOOP;

  v_cart_total := round(v_cart_total, 2);
  BEGIN
    v_paid := round(coalesce((p_payment ->> 'paid')::numeric, v_cart_total), 2);
  EXCEPTION WHEN invalid_text_representation THEN
    RAISE EXCEPTION 'The amount paid is not a number.' USING ERRCODE = '22023';
  END;
  IF v_paid < 0 THEN
    RAISE EXCEPTION 'The amount paid cannot be negative.' USING ERRCODE = '22023';
  END IF;
  PERFORM public.korvani_check_money(v_paid::double precision, 'Amount paid');
  -- Paying more than the total leaves change, not a credit.
  v_paid := least(v_paid, v_cart_total);
  v_debt := v_cart_total - v_paid;

  IF v_debt > 0 THEN
    IF v_client = '' THEN
      RAISE EXCEPTION 'A sale on credit needs the customer''s name.' USING ERRCODE = '22023';
    END IF;
    IF v_debtor_id IS NULL THEN
      SELECT d.id INTO v_debtor_id FROM public.debtors d
      WHERE d.business_id = p_business_id AND lower(btrim(d.name)) = lower(v_client)
        AND btrim(coalesce(d.phone, '')) = v_phone
        AND (v_debt_branch IS NULL OR d.branch_id IS NULL OR d.branch_id = v_debt_branch)
      ORDER BY d.created_at, d.id
      LIMIT 1;
    END IF;
    IF v_debtor_id IS NULL THEN
      v_debtor := public.create_debtor_account(
        p_business_id, v_debt_branch, v_client, v_phone, NULL, NULL, 0, v_notes, v_key || '_debtor',
        nullif(p_customer ->> 'debtorRowId', ''));
      v_debtor_id := v_debtor ->> 'id';
    END IF;
    PERFORM public.record_credit_debt(
      p_business_id, v_debt_branch, v_debtor_id, (v_lines -> 0) ->> 'saleId', v_cart_total::double precision,
      v_paid::double precision, nullif(p_customer ->> 'dueDate', ''), v_notes, v_key || '_debt',
      nullif(p_customer ->> 'debtRowId', ''));
  END IF;

  RETURN jsonb_build_object(
    'status', 'ok', 'saleKey', v_key, 'lines', v_lines, 'total', v_cart_total, 'paid', v_paid,
    'debt', v_debt, 'debtorId', CASE WHEN v_debt > 0 THEN v_debtor_id END)
    || CASE WHEN jsonb_array_length(v_reviews) > 0 THEN jsonb_build_object('review', v_reviews)
            ELSE '{}'::jsonb END;
END
$$;

INSERT INTO korvani_access.function_rights (function_name, action, grantees) VALUES
  ('korvani_record_cart_sale', 'record sales', '{platform,sellers}');

REVOKE EXECUTE ON FUNCTION public.korvani_cart_line_key(text, integer, text),
  public.korvani_recorded_cart(text, text, jsonb) FROM PUBLIC, anon, authenticated;
REVOKE EXECUTE ON FUNCTION public.korvani_record_cart_sale(text, text, jsonb, jsonb, jsonb, text, text,
  text, text, text, jsonb) FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION public.korvani_record_cart_sale(text, text, jsonb, jsonb, jsonb, text, text,
  text, text, text, jsonb) TO authenticated, service_role;
