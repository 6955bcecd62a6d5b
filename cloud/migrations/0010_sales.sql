-- Sale recording: one call records one sale line, deducting the stock and writing the sale row in
-- the call's transaction. Web mode calls these directly; the desktop's sync queue replays its
-- local sales through the same functions with the local sale id and idempotency key.
--
-- Each function runs as its owner (the caller may not update stock directly in another branch, nor
-- see other stores' rows), so each checks the caller itself: an active user of the store, limited
-- to their branch when they have one, or the platform operator.
--
-- A key is recorded at most once per store: a repeated call answers status "duplicate" and writes
-- nothing. The item row is locked before the key is looked up a second time, so identical calls
-- racing each other serialise on the item and all but the first see the first one's sale row; the
-- unique index on (businessId, client_transaction_id) with ON CONFLICT DO NOTHING settles any
-- other race, and the stock is only deducted once the sale row is in.
--
-- Answers: {"status": "ok", "sale_id", "remaining"}, {"status": "duplicate", "sale_id"} or, when
-- the cloud stock no longer covers the line, {"status": "stock_conflict", "available"}.

-- Text as a time, or null when it is empty or not a time.
CREATE OR REPLACE FUNCTION public.korvani_try_time(value text) RETURNS timestamptz
LANGUAGE plpgsql STABLE
SET search_path = pg_catalog, pg_temp
AS $$
BEGIN
  IF value IS NULL OR btrim(value) = '' THEN
    RETURN NULL;
  END IF;
  RETURN value::timestamptz;
EXCEPTION WHEN others THEN
  RETURN NULL;
END
$$;

-- Refuses a caller who may not write sales of `business_id` in `branch_id` (null: whole store).
CREATE OR REPLACE FUNCTION public.korvani_check_sale_caller(business_id text, branch_id text) RETURNS void
LANGUAGE plpgsql STABLE SECURITY DEFINER
SET search_path = pg_catalog, pg_temp
AS $$
BEGIN
  IF (SELECT auth.role()) = 'service_role' THEN
    RETURN;
  END IF;
  IF business_id IS NULL OR NOT public.korvani_can_access(business_id, branch_id) THEN
    RAISE EXCEPTION 'You do not have access to sell for this store or branch.'
      USING ERRCODE = '42501';
  END IF;
END
$$;

CREATE OR REPLACE FUNCTION public.korvani_check_sale_quantity(quantity double precision) RETURNS void
LANGUAGE plpgsql IMMUTABLE
SET search_path = pg_catalog, pg_temp
AS $$
BEGIN
  -- A sale only takes stock away; a negative line would add stock through the back door.
  IF quantity IS NULL OR quantity = 'NaN' OR quantity <= 0 OR quantity = 'Infinity' THEN
    RAISE EXCEPTION 'Sale quantity must be a positive number.' USING ERRCODE = '22023';
  END IF;
END
$$;

-- The key a sale is recorded under: the client transaction id, else the idempotency key, else the
-- sale id, else a new one.
CREATE OR REPLACE FUNCTION public.korvani_sale_key(client_transaction_id text, idempotency_key text,
                                                   sale_id text) RETURNS text
LANGUAGE sql IMMUTABLE
SET search_path = pg_catalog, pg_temp
AS $$
  SELECT coalesce(nullif(client_transaction_id, ''), nullif(idempotency_key, ''),
                  nullif(sale_id, ''), gen_random_uuid()::text)
$$;

-- The time a sale was made: the device's time when it sent one that reads as a time, but never
-- later than now.
CREATE OR REPLACE FUNCTION public.korvani_sale_time(client_created_at text) RETURNS text
LANGUAGE sql STABLE
SET search_path = pg_catalog, pg_temp
AS $$
  SELECT CASE
    WHEN public.korvani_try_time(client_created_at) IS NULL
      OR public.korvani_try_time(client_created_at) > now() THEN public.korvani_now_iso()
    ELSE to_char(public.korvani_try_time(client_created_at) AT TIME ZONE 'UTC',
                 'YYYY-MM-DD"T"HH24:MI:SS.MS"Z"')
  END
$$;

CREATE OR REPLACE FUNCTION public.korvani_sell_stock_item_safe(
  p_business_id text,
  p_stock_item_id text,
  p_client_name text DEFAULT '',
  p_quantity double precision DEFAULT NULL,
  p_staff_name text DEFAULT '',
  p_staff_uid text DEFAULT NULL,
  p_sold_quantity double precision DEFAULT NULL,
  p_sold_unit text DEFAULT NULL,
  p_branch_id text DEFAULT NULL,
  p_idempotency_key text DEFAULT NULL,
  p_client_transaction_id text DEFAULT NULL,
  p_device_id text DEFAULT NULL,
  p_client_created_at text DEFAULT NULL,
  p_user_id text DEFAULT NULL,
  p_sale_id text DEFAULT NULL,
  p_metadata jsonb DEFAULT '{}'::jsonb
) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER
SET search_path = pg_catalog, pg_temp
AS $$
DECLARE
  v_key text := public.korvani_sale_key(p_client_transaction_id, p_idempotency_key, p_sale_id);
  v_item public.stock_items%ROWTYPE;
  v_unit public.product_units%ROWTYPE;
  v_existing text;
  v_sale_id text := coalesce(nullif(p_sale_id, ''), gen_random_uuid()::text);
  v_branch text;
  v_sold_unit text;
  v_price double precision;
  v_factor double precision;
  v_cost double precision;
  v_sold_quantity double precision := coalesce(p_sold_quantity, p_quantity);
  v_now text := public.korvani_now_iso();
  v_time text := public.korvani_sale_time(p_client_created_at);
  v_inserted text;
  v_remaining double precision;
BEGIN
  PERFORM public.korvani_check_sale_caller(p_business_id, nullif(p_branch_id, ''));
  PERFORM public.korvani_check_sale_quantity(p_quantity);

  SELECT id INTO v_existing FROM public.item_sales s
  WHERE s."businessId" = p_business_id AND (s.client_transaction_id = v_key OR s.id = v_sale_id);
  IF FOUND THEN
    RETURN jsonb_build_object('status', 'duplicate', 'sale_id', v_existing);
  END IF;

  SELECT * INTO v_item FROM public.stock_items i
  WHERE i.id = p_stock_item_id AND i."businessId" = p_business_id
  FOR UPDATE;
  IF NOT FOUND THEN
    RAISE EXCEPTION 'Item not found' USING ERRCODE = 'P0002';
  END IF;
  PERFORM public.korvani_check_sale_caller(p_business_id, v_item."branchId");

  -- An identical call may have committed while this one waited for the item.
  SELECT id INTO v_existing FROM public.item_sales s
  WHERE s."businessId" = p_business_id AND (s.client_transaction_id = v_key OR s.id = v_sale_id);
  IF FOUND THEN
    RETURN jsonb_build_object('status', 'duplicate', 'sale_id', v_existing);
  END IF;

  IF v_item."deletedAt" IS NOT NULL THEN
    RAISE EXCEPTION 'This item has been deleted and can no longer be sold.' USING ERRCODE = 'P0001';
  END IF;
  IF coalesce(v_item.quantity, 0) < p_quantity THEN
    RETURN jsonb_build_object('status', 'stock_conflict', 'available', coalesce(v_item.quantity, 0));
  END IF;

  SELECT * INTO v_unit FROM public.product_units u
  WHERE u."stockItemId" = v_item.id AND u."isActive" AND u."canSell"
    AND lower(btrim(u."unitName")) = lower(btrim(coalesce(nullif(btrim(p_sold_unit), ''), v_item.unit, '')))
  ORDER BY u."createdAt" NULLS LAST, u.id
  LIMIT 1;

  v_price := coalesce(v_unit."finalSellingPrice", v_unit."sellingPrice", v_item.price, 0);
  v_factor := coalesce(v_unit."conversionToSmallestUnit", 1);
  v_cost := coalesce(v_item."purchasePrice", 0);
  v_branch := coalesce(nullif(p_branch_id, ''), v_item."branchId");
  v_sold_unit := coalesce(nullif(btrim(p_sold_unit), ''), v_item.unit);

  INSERT INTO public.item_sales (
    id, "businessId", "branchId", "stockItemId", "itemName", category, unit, "clientName",
    quantity, "soldQuantity", "soldUnit", "selectedUnitId", "conversionToSmallestUnit",
    "quantityInSmallestUnit", "unitPrice", "totalAmount", "unitCostPrice", "totalCostPrice", profit,
    "staffName", "staffUid", "timestamp", "idempotencyKey", client_transaction_id, device_id,
    client_created_at, "updatedAt")
  VALUES (
    v_sale_id, p_business_id, v_branch, v_item.id, v_item.name, coalesce(v_item.category, 'other'),
    v_item.unit, coalesce(p_client_name, ''), p_quantity, v_sold_quantity, v_sold_unit, v_unit.id,
    v_factor, p_quantity, v_price, v_sold_quantity * v_price, v_cost * v_factor, p_quantity * v_cost,
    v_sold_quantity * v_price - p_quantity * v_cost, coalesce(p_staff_name, ''),
    coalesce(p_staff_uid, ''), v_time, coalesce(nullif(p_idempotency_key, ''), v_key), v_key,
    p_device_id, coalesce(p_client_created_at, v_time), v_now)
  ON CONFLICT DO NOTHING
  RETURNING id INTO v_inserted;

  IF v_inserted IS NULL THEN
    SELECT id INTO v_existing FROM public.item_sales s
    WHERE s."businessId" = p_business_id AND (s.client_transaction_id = v_key OR s.id = v_sale_id);
    RETURN jsonb_build_object('status', 'duplicate', 'sale_id', coalesce(v_existing, v_sale_id));
  END IF;

  UPDATE public.stock_items i
  SET quantity = i.quantity - p_quantity,
      "updatedAt" = v_now,
      last_modified_by = coalesce(nullif(p_user_id, ''), (SELECT auth.uid())::text),
      last_modified_source = coalesce(p_metadata ->> 'source', 'web')
  WHERE i.id = v_item.id
  RETURNING i.quantity INTO v_remaining;

  RETURN jsonb_build_object('status', 'ok', 'sale_id', v_inserted, 'remaining', v_remaining);
END
$$;

CREATE OR REPLACE FUNCTION public.korvani_record_product_sale_safe(
  p_business_id text,
  p_product_id text,
  p_client_name text DEFAULT '',
  p_quantity double precision DEFAULT NULL,
  p_staff_name text DEFAULT '',
  p_staff_uid text DEFAULT NULL,
  p_sold_quantity double precision DEFAULT NULL,
  p_sold_unit text DEFAULT NULL,
  p_branch_id text DEFAULT NULL,
  p_idempotency_key text DEFAULT NULL,
  p_client_transaction_id text DEFAULT NULL,
  p_device_id text DEFAULT NULL,
  p_client_created_at text DEFAULT NULL,
  p_user_id text DEFAULT NULL,
  p_sale_id text DEFAULT NULL,
  p_metadata jsonb DEFAULT '{}'::jsonb
) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER
SET search_path = pg_catalog, pg_temp
AS $$
DECLARE
  v_key text := public.korvani_sale_key(p_client_transaction_id, p_idempotency_key, p_sale_id);
  v_product public.products%ROWTYPE;
  v_unit public.product_units%ROWTYPE;
  v_existing text;
  v_sale_id text := coalesce(nullif(p_sale_id, ''), gen_random_uuid()::text);
  v_branch text;
  v_sold_unit text;
  v_price double precision;
  v_factor double precision;
  v_cost double precision;
  v_sold_quantity double precision := coalesce(p_sold_quantity, p_quantity);
  v_now text := public.korvani_now_iso();
  v_time text := public.korvani_sale_time(p_client_created_at);
  v_expiry timestamptz;
  v_inserted text;
  v_remaining double precision;
BEGIN
  PERFORM public.korvani_check_sale_caller(p_business_id, nullif(p_branch_id, ''));
  PERFORM public.korvani_check_sale_quantity(p_quantity);

  SELECT id INTO v_existing FROM public.product_sales s
  WHERE s."businessId" = p_business_id AND (s.client_transaction_id = v_key OR s.id = v_sale_id);
  IF FOUND THEN
    RETURN jsonb_build_object('status', 'duplicate', 'sale_id', v_existing);
  END IF;

  SELECT * INTO v_product FROM public.products p
  WHERE p.id = p_product_id AND p."businessId" = p_business_id
  FOR UPDATE;
  IF NOT FOUND THEN
    RAISE EXCEPTION 'Item not found' USING ERRCODE = 'P0002';
  END IF;
  PERFORM public.korvani_check_sale_caller(p_business_id, v_product."branchId");

  SELECT id INTO v_existing FROM public.product_sales s
  WHERE s."businessId" = p_business_id AND (s.client_transaction_id = v_key OR s.id = v_sale_id);
  IF FOUND THEN
    RETURN jsonb_build_object('status', 'duplicate', 'sale_id', v_existing);
  END IF;

  IF v_product."deletedAt" IS NOT NULL THEN
    RAISE EXCEPTION 'This drug has been deleted and can no longer be dispensed.' USING ERRCODE = 'P0001';
  END IF;
  -- Judged at the time of sale, so a desktop sale replayed after the date still counts. A product
  -- without a readable expiry date counts as expiring now.
  v_expiry := public.korvani_try_time(v_product."expiryDate");
  IF v_expiry IS NULL OR v_expiry <= v_time::timestamptz THEN
    RAISE EXCEPTION 'Cannot dispense expired item' USING ERRCODE = 'P0001';
  END IF;
  IF coalesce(v_product.quantity, 0) < p_quantity THEN
    RETURN jsonb_build_object('status', 'stock_conflict', 'available', coalesce(v_product.quantity, 0));
  END IF;

  SELECT * INTO v_unit FROM public.product_units u
  WHERE u."productId" = v_product.id AND u."isActive" AND u."canSell"
    AND lower(btrim(u."unitName")) = lower(btrim(coalesce(nullif(btrim(p_sold_unit), ''), v_product."unitType", '')))
  ORDER BY u."createdAt" NULLS LAST, u.id
  LIMIT 1;

  v_price := coalesce(v_unit."finalSellingPrice", v_unit."sellingPrice", v_product."sellingPrice", 0);
  v_factor := coalesce(v_unit."conversionToSmallestUnit", 1);
  v_cost := coalesce(v_product."purchasePrice", 0);
  v_branch := coalesce(nullif(p_branch_id, ''), v_product."branchId");
  v_sold_unit := coalesce(nullif(btrim(p_sold_unit), ''), v_product."unitType");

  INSERT INTO public.product_sales (
    id, "businessId", "branchId", "productId", "productName", "unitType", "clientName",
    quantity, "soldQuantity", "soldUnit", "selectedUnitId", "conversionToSmallestUnit",
    "quantityInSmallestUnit", "sellingPrice", "totalAmount", "unitCostPrice", "totalCostPrice", profit,
    "staffName", "staffUid", "timestamp", "idempotencyKey", client_transaction_id, device_id,
    client_created_at, "updatedAt")
  VALUES (
    v_sale_id, p_business_id, v_branch, v_product.id, v_product.name,
    coalesce(v_product."unitType", ''), coalesce(p_client_name, ''), p_quantity, v_sold_quantity,
    v_sold_unit, v_unit.id, v_factor, p_quantity, v_price, v_sold_quantity * v_price, v_cost * v_factor,
    p_quantity * v_cost, v_sold_quantity * v_price - p_quantity * v_cost, coalesce(p_staff_name, ''),
    coalesce(p_staff_uid, ''), v_time, coalesce(nullif(p_idempotency_key, ''), v_key), v_key,
    p_device_id, coalesce(p_client_created_at, v_time), v_now)
  ON CONFLICT DO NOTHING
  RETURNING id INTO v_inserted;

  IF v_inserted IS NULL THEN
    SELECT id INTO v_existing FROM public.product_sales s
    WHERE s."businessId" = p_business_id AND (s.client_transaction_id = v_key OR s.id = v_sale_id);
    RETURN jsonb_build_object('status', 'duplicate', 'sale_id', coalesce(v_existing, v_sale_id));
  END IF;

  UPDATE public.products p
  SET quantity = p.quantity - p_quantity,
      "updatedAt" = v_now,
      last_modified_by = coalesce(nullif(p_user_id, ''), (SELECT auth.uid())::text),
      last_modified_source = coalesce(p_metadata ->> 'source', 'web')
  WHERE p.id = v_product.id
  RETURNING p.quantity INTO v_remaining;

  RETURN jsonb_build_object('status', 'ok', 'sale_id', v_inserted, 'remaining', v_remaining);
END
$$;

-- A service or labour charge: like a desktop service sale, one deleted stock item of category
-- "service" carries the sale row, with no cost and the whole fee as profit. The service item is
-- written after the sale row, so a repeated key leaves no second one behind.
CREATE OR REPLACE FUNCTION public.korvani_record_service_sale(
  p_business_id text,
  p_service_name text,
  p_fee double precision,
  p_client_name text DEFAULT '',
  p_staff_name text DEFAULT '',
  p_staff_uid text DEFAULT NULL,
  p_branch_id text DEFAULT NULL,
  p_idempotency_key text DEFAULT NULL,
  p_client_transaction_id text DEFAULT NULL,
  p_device_id text DEFAULT NULL,
  p_client_created_at text DEFAULT NULL,
  p_user_id text DEFAULT NULL,
  p_metadata jsonb DEFAULT '{}'::jsonb
) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER
SET search_path = pg_catalog, pg_temp
AS $$
DECLARE
  v_key text := public.korvani_sale_key(p_client_transaction_id, p_idempotency_key, NULL);
  v_name text := btrim(coalesce(p_service_name, ''));
  v_branch text := nullif(p_branch_id, '');
  v_item_id text := gen_random_uuid()::text;
  v_existing text;
  v_inserted text;
  v_now text := public.korvani_now_iso();
  v_time text := public.korvani_sale_time(p_client_created_at);
BEGIN
  PERFORM public.korvani_check_sale_caller(p_business_id, v_branch);
  IF v_name = '' THEN
    RAISE EXCEPTION 'Service name is required.' USING ERRCODE = '22023';
  END IF;
  IF p_fee IS NULL OR p_fee = 'NaN' OR p_fee = 'Infinity' OR p_fee <= 0 THEN
    RAISE EXCEPTION 'Service fee must be a positive number.' USING ERRCODE = '22023';
  END IF;

  INSERT INTO public.item_sales (
    id, "businessId", "branchId", "stockItemId", "itemName", category, unit, "clientName",
    quantity, "soldQuantity", "soldUnit", "selectedUnitId", "conversionToSmallestUnit",
    "quantityInSmallestUnit", "unitPrice", "totalAmount", "unitCostPrice", "totalCostPrice", profit,
    "staffName", "staffUid", "timestamp", "idempotencyKey", client_transaction_id, device_id,
    client_created_at, "updatedAt")
  VALUES (
    gen_random_uuid()::text, p_business_id, v_branch, v_item_id, v_name, 'service', 'service',
    coalesce(p_client_name, ''), 1, 1, 'service', NULL, 1, 1, p_fee, p_fee, 0, 0, p_fee,
    coalesce(p_staff_name, ''), coalesce(p_staff_uid, ''), v_time,
    coalesce(nullif(p_idempotency_key, ''), v_key), v_key, p_device_id,
    coalesce(p_client_created_at, v_time), v_now)
  ON CONFLICT DO NOTHING
  RETURNING id INTO v_inserted;

  IF v_inserted IS NULL THEN
    SELECT id INTO v_existing FROM public.item_sales s
    WHERE s."businessId" = p_business_id AND s.client_transaction_id = v_key;
    RETURN jsonb_build_object('status', 'duplicate', 'sale_id', v_existing);
  END IF;

  -- Sold once and gone: the item is written already deleted, with nothing left in stock.
  INSERT INTO public.stock_items (
    id, "businessId", "branchId", name, category, price, quantity, unit, "baseUnit",
    "createdAt", "updatedAt", "deletedAt", last_modified_by, last_modified_source)
  VALUES (
    v_item_id, p_business_id, v_branch, v_name, 'service', p_fee, 0, 'service', 'service',
    v_now, v_now, v_now, coalesce(nullif(p_user_id, ''), (SELECT auth.uid())::text),
    coalesce(p_metadata ->> 'source', 'web'));

  RETURN jsonb_build_object('status', 'ok', 'sale_id', v_inserted, 'stock_item_id', v_item_id);
END
$$;

REVOKE EXECUTE ON FUNCTION public.korvani_try_time(text),
  public.korvani_check_sale_caller(text, text),
  public.korvani_check_sale_quantity(double precision),
  public.korvani_sale_key(text, text, text),
  public.korvani_sale_time(text)
  FROM PUBLIC, anon, authenticated;

REVOKE EXECUTE ON FUNCTION
  public.korvani_sell_stock_item_safe(text, text, text, double precision, text, text, double precision,
    text, text, text, text, text, text, text, text, jsonb),
  public.korvani_record_product_sale_safe(text, text, text, double precision, text, text,
    double precision, text, text, text, text, text, text, text, text, jsonb),
  public.korvani_record_service_sale(text, text, double precision, text, text, text, text, text, text,
    text, text, text, jsonb)
  FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION
  public.korvani_sell_stock_item_safe(text, text, text, double precision, text, text, double precision,
    text, text, text, text, text, text, text, text, jsonb),
  public.korvani_record_product_sale_safe(text, text, text, double precision, text, text,
    double precision, text, text, text, text, text, text, text, text, jsonb),
  public.korvani_record_service_sale(text, text, double precision, text, text, text, text, text, text,
    text, text, text, jsonb)
  TO authenticated, service_role;
