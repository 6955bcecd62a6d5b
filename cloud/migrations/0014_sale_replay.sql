-- Replayed sales: a sale made at the counter while the desktop was offline reaches the cloud as it
-- was charged, even when the cloud's stock no longer covers it, and stock quantities stay on the
-- two decimals they are counted in.
--
-- The desktop's sync engine marks its replays with p_metadata.source = "desktop_sync" and sends
-- the line's charged values in p_metadata.charged (unitPrice, totalAmount, unitCostPrice,
-- totalCostPrice, profit, conversionToSmallestUnit, selectedUnitId). A sale made in the cloud
-- itself is priced from the catalogue and refused when the stock is short, as before.
--
-- A recorded sale answers the item's version before and after its stock deduction, so that the
-- desktop can tell its own deduction from an edit made elsewhere when it next pushes an edit.

-- Stock is kept to two decimals: 1 kg less 0.3 and 0.4 leaves 0.3, not 0.29999999999999993.
CREATE OR REPLACE FUNCTION public.korvani_stock_round(quantity double precision) RETURNS double precision
LANGUAGE sql IMMUTABLE
SET search_path = pg_catalog, pg_temp
AS $$ SELECT round(quantity::numeric, 2)::double precision $$;

CREATE OR REPLACE FUNCTION public.korvani_is_sale_replay(metadata jsonb) RETURNS boolean
LANGUAGE sql IMMUTABLE
SET search_path = pg_catalog, pg_temp
AS $$ SELECT coalesce(metadata ->> 'source', '') = 'desktop_sync' $$;

-- The value a replayed sale was charged for `field`, or `fallback` when the sale is not a replay
-- or did not carry a finite number for it.
CREATE OR REPLACE FUNCTION public.korvani_charged(metadata jsonb, field text, fallback double precision)
RETURNS double precision
LANGUAGE sql IMMUTABLE
SET search_path = pg_catalog, pg_temp
AS $$
  SELECT CASE
    WHEN public.korvani_is_sale_replay(metadata)
         AND jsonb_typeof(metadata -> 'charged' -> field) = 'number'
    THEN (metadata -> 'charged' ->> field)::double precision
    ELSE fallback
  END
$$;

-- A replayed sale that took more than the cloud held: the item is flagged and a review record
-- (one per item, the newest shortfall replacing an older one) tells an administrator that a stock
-- count should settle it. The record names no catalogue column, so resolving it in any way only
-- clears the flag.
CREATE OR REPLACE FUNCTION public.korvani_flag_stock_shortfall(
  item_table text, item_id text, business_id text, branch_id text, sale_id text,
  sold double precision, available double precision)
RETURNS void
LANGUAGE plpgsql VOLATILE SECURITY DEFINER
SET search_path = pg_catalog, pg_temp
AS $$
BEGIN
  INSERT INTO public.sync_conflicts ("businessId", "branchId", entity_table, entity_id, conflict_type,
                                     local_value, remote_value, local_updated_at, remote_updated_at,
                                     created_by, status, created_at)
  VALUES (business_id, branch_id, item_table, item_id, 'stock_shortfall',
          jsonb_build_object('saleId', sale_id, 'quantitySold', sold),
          jsonb_build_object('quantityAvailable', available),
          public.korvani_now_iso(), public.korvani_now_iso(), 'sale_replay', 'pending_review',
          public.korvani_now_iso())
  ON CONFLICT ("businessId", entity_table, entity_id, conflict_type) DO UPDATE SET
    local_value = EXCLUDED.local_value,
    remote_value = EXCLUDED.remote_value,
    local_updated_at = EXCLUDED.local_updated_at,
    remote_updated_at = EXCLUDED.remote_updated_at,
    status = 'pending_review',
    resolution = NULL,
    resolved_at = NULL,
    resolved_by = NULL,
    created_at = EXCLUDED.created_at;
  EXECUTE format('UPDATE public.%I SET conflict_status = %L WHERE id = $1', item_table, 'pending_review')
    USING item_id;
END
$$;

REVOKE EXECUTE ON FUNCTION public.korvani_stock_round(double precision),
  public.korvani_is_sale_replay(jsonb), public.korvani_charged(jsonb, text, double precision),
  public.korvani_flag_stock_shortfall(text, text, text, text, text, double precision, double precision)
  FROM PUBLIC, anon, authenticated;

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
  v_replay boolean := public.korvani_is_sale_replay(p_metadata);
  v_available double precision;
  v_total double precision;
  v_total_cost double precision;
  v_version integer;
  v_unit_id text := CASE WHEN public.korvani_is_sale_replay(p_metadata)
                         THEN nullif(p_metadata -> 'charged' ->> 'selectedUnitId', '') END;
BEGIN
  PERFORM public.korvani_check_sale_caller('korvani_sell_stock_item_safe', p_business_id, nullif(p_branch_id, ''));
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
  PERFORM public.korvani_check_sale_caller('korvani_sell_stock_item_safe', p_business_id, v_item."branchId");

  -- An identical call may have committed while this one waited for the item.
  SELECT id INTO v_existing FROM public.item_sales s
  WHERE s."businessId" = p_business_id AND (s.client_transaction_id = v_key OR s.id = v_sale_id);
  IF FOUND THEN
    RETURN jsonb_build_object('status', 'duplicate', 'sale_id', v_existing);
  END IF;

  IF v_item."deletedAt" IS NOT NULL THEN
    RAISE EXCEPTION 'This item has been deleted and can no longer be sold.' USING ERRCODE = 'P0001';
  END IF;
  -- A sale made at the counter while offline has happened: the money was taken and the goods
  -- handed over. It is recorded whatever the stock here says, and a shortfall is set aside
  -- for review. A sale made online is refused when the stock is not there.
  v_available := public.korvani_stock_round(coalesce(v_item.quantity, 0));
  IF v_available < public.korvani_stock_round(p_quantity) AND NOT v_replay THEN
    RETURN jsonb_build_object('status', 'stock_conflict', 'available', v_available);
  END IF;

  SELECT * INTO v_unit FROM public.product_units u
  WHERE u."stockItemId" = v_item.id AND u."isActive" AND u."canSell" AND u."businessId" = p_business_id
    AND lower(btrim(u."unitName")) = lower(btrim(coalesce(nullif(btrim(p_sold_unit), ''), v_item.unit, '')))
  ORDER BY u."createdAt" NULLS LAST, u.id
  LIMIT 1;

  v_price := coalesce(v_unit."finalSellingPrice", v_unit."sellingPrice", v_item.price, 0);
  -- A replayed sale keeps the prices it was charged at; only a sale made here is priced from
  -- the catalogue as it stands.
  v_price := public.korvani_charged(p_metadata, 'unitPrice', v_price);
  v_factor := public.korvani_charged(p_metadata, 'conversionToSmallestUnit',
                                     coalesce(v_unit."conversionToSmallestUnit", 1));
  v_cost := coalesce(v_item."purchasePrice", 0);
  v_total := public.korvani_charged(p_metadata, 'totalAmount', v_sold_quantity * v_price);
  v_total_cost := public.korvani_charged(p_metadata, 'totalCostPrice', p_quantity * v_cost);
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
    v_item.unit, coalesce(p_client_name, ''), p_quantity, v_sold_quantity, v_sold_unit,
    coalesce(v_unit_id, v_unit.id),
    v_factor, p_quantity, v_price, v_total, public.korvani_charged(p_metadata, 'unitCostPrice', v_cost * v_factor),
    v_total_cost, public.korvani_charged(p_metadata, 'profit', v_total - v_total_cost), coalesce(p_staff_name, ''),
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
  SET quantity = public.korvani_stock_round(i.quantity - p_quantity),
      "updatedAt" = v_now,
      last_modified_by = coalesce(nullif(p_user_id, ''), (SELECT auth.uid())::text),
      last_modified_source = coalesce(p_metadata ->> 'source', 'web')
  WHERE i.id = v_item.id
  RETURNING i.quantity, i.record_version INTO v_remaining, v_version;

  IF v_available < public.korvani_stock_round(p_quantity) THEN
    PERFORM public.korvani_flag_stock_shortfall('stock_items', v_item.id, p_business_id, v_branch, v_inserted,
                                                p_quantity, v_available);
    RETURN jsonb_build_object('status', 'ok', 'sale_id', v_inserted, 'remaining', v_remaining,
                              'shortfall', public.korvani_stock_round(p_quantity - v_available),
                              'previous_version', v_item.record_version, 'record_version', v_version);
  END IF;
  RETURN jsonb_build_object('status', 'ok', 'sale_id', v_inserted, 'remaining', v_remaining,
                            'previous_version', v_item.record_version, 'record_version', v_version);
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
  v_replay boolean := public.korvani_is_sale_replay(p_metadata);
  v_available double precision;
  v_total double precision;
  v_total_cost double precision;
  v_version integer;
  v_unit_id text := CASE WHEN public.korvani_is_sale_replay(p_metadata)
                         THEN nullif(p_metadata -> 'charged' ->> 'selectedUnitId', '') END;
BEGIN
  PERFORM public.korvani_check_sale_caller('korvani_record_product_sale_safe', p_business_id, nullif(p_branch_id, ''));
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
  PERFORM public.korvani_check_sale_caller('korvani_record_product_sale_safe', p_business_id, v_product."branchId");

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
  -- A sale made at the counter while offline has happened: the money was taken and the goods
  -- handed over. It is recorded whatever the stock here says, and a shortfall is set aside
  -- for review. A sale made online is refused when the stock is not there.
  v_available := public.korvani_stock_round(coalesce(v_product.quantity, 0));
  IF v_available < public.korvani_stock_round(p_quantity) AND NOT v_replay THEN
    RETURN jsonb_build_object('status', 'stock_conflict', 'available', v_available);
  END IF;

  SELECT * INTO v_unit FROM public.product_units u
  WHERE u."productId" = v_product.id AND u."isActive" AND u."canSell" AND u."businessId" = p_business_id
    AND lower(btrim(u."unitName")) = lower(btrim(coalesce(nullif(btrim(p_sold_unit), ''), v_product."unitType", '')))
  ORDER BY u."createdAt" NULLS LAST, u.id
  LIMIT 1;

  v_price := coalesce(v_unit."finalSellingPrice", v_unit."sellingPrice", v_product."sellingPrice", 0);
  -- A replayed sale keeps the prices it was charged at; only a sale made here is priced from
  -- the catalogue as it stands.
  v_price := public.korvani_charged(p_metadata, 'unitPrice', v_price);
  v_factor := public.korvani_charged(p_metadata, 'conversionToSmallestUnit',
                                     coalesce(v_unit."conversionToSmallestUnit", 1));
  v_cost := coalesce(v_product."purchasePrice", 0);
  v_total := public.korvani_charged(p_metadata, 'totalAmount', v_sold_quantity * v_price);
  v_total_cost := public.korvani_charged(p_metadata, 'totalCostPrice', p_quantity * v_cost);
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
    v_sold_unit, coalesce(v_unit_id, v_unit.id), v_factor, p_quantity, v_price, v_total,
    public.korvani_charged(p_metadata, 'unitCostPrice', v_cost * v_factor), v_total_cost,
    public.korvani_charged(p_metadata, 'profit', v_total - v_total_cost), coalesce(p_staff_name, ''),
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
  SET quantity = public.korvani_stock_round(p.quantity - p_quantity),
      "updatedAt" = v_now,
      last_modified_by = coalesce(nullif(p_user_id, ''), (SELECT auth.uid())::text),
      last_modified_source = coalesce(p_metadata ->> 'source', 'web')
  WHERE p.id = v_product.id
  RETURNING p.quantity, p.record_version INTO v_remaining, v_version;

  IF v_available < public.korvani_stock_round(p_quantity) THEN
    PERFORM public.korvani_flag_stock_shortfall('products', v_product.id, p_business_id, v_branch, v_inserted,
                                                p_quantity, v_available);
    RETURN jsonb_build_object('status', 'ok', 'sale_id', v_inserted, 'remaining', v_remaining,
                              'shortfall', public.korvani_stock_round(p_quantity - v_available),
                              'previous_version', v_product.record_version, 'record_version', v_version);
  END IF;
  RETURN jsonb_build_object('status', 'ok', 'sale_id', v_inserted, 'remaining', v_remaining,
                            'previous_version', v_product.record_version, 'record_version', v_version);
END
$$;
