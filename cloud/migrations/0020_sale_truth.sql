-- A sale records what the server can know for itself instead of taking the caller's word.
--
-- - The stock taken must be the quantity sold times the sold unit's factor; a line that takes
--   100 bags and charges one is refused.
-- - The seller is the caller, named and ranked from their profile. A desktop replay may name
--   another member of the same store as the seller who made the sale offline, never a stranger;
--   the item's last_modified_by is always the caller.
-- - The branch is the caller's branch for a branch-bound role, else the item's where it has one.
-- - An online sale is dated now and priced from the catalogue. A replay keeps what it was
--   charged and its own time, but a replay that does not add up (a price under the catalogue's,
--   a total, cost or profit that do not follow from price and quantity, another unit factor, a
--   date before the store opened or in the future, a seller who is not in the store) is recorded
--   as it was charged and raised to the store's owners as a "sale_review" item of the conflict
--   list; the function's answer names the reasons too.
--
-- The helpers are kept apart so that every function that records a sale applies the same rules.

-- The branch the caller is bound to; null for the whole-store roles, the platform operator and
-- the service's own connections.
CREATE FUNCTION public.korvani_caller_branch() RETURNS text
LANGUAGE sql STABLE SECURITY DEFINER
SET search_path = pg_catalog, pg_temp
AS $$
  SELECT CASE WHEN (SELECT auth.role()) = 'service_role' OR public.korvani_is_master_admin() THEN NULL
              ELSE public.korvani_current_branch_id() END
$$;

-- The branch a sale is booked to: the caller's for a branch-bound role (the sale checks have
-- already refused an item or requested branch outside it), else the item's branch where it has
-- one, else the requested branch.
CREATE FUNCTION public.korvani_sale_branch(requested text, item_branch text) RETURNS text
LANGUAGE sql STABLE SECURITY DEFINER
SET search_path = pg_catalog, pg_temp
AS $$
  SELECT coalesce(public.korvani_caller_branch(), item_branch, nullif(requested, ''))
$$;

-- Who a sale is recorded for: {"uid", "name", "role", "stranger"}. The caller, from their profile;
-- for a replay, the member of the store it names when there is one. A replay naming anyone else
-- is recorded for the caller with "stranger" set. The name is the profile's display name; only a
-- profile without one takes the name sent for that same person. The service's own connections
-- are trusted.
CREATE FUNCTION public.korvani_sale_seller(business_id text, claimed_uid text, claimed_name text,
                                           replay boolean)
RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY DEFINER
SET search_path = pg_catalog, pg_temp
AS $$
DECLARE
  v_caller text := (SELECT auth.uid())::text;
  v_user public.users%ROWTYPE;
  v_stranger boolean := false;
BEGIN
  IF (SELECT auth.role()) = 'service_role' THEN
    RETURN jsonb_build_object('uid', coalesce(claimed_uid, ''), 'name', coalesce(claimed_name, ''),
                              'role', NULL, 'stranger', false);
  END IF;
  IF replay AND nullif(claimed_uid, '') IS NOT NULL AND claimed_uid IS DISTINCT FROM v_caller THEN
    SELECT * INTO v_user FROM public.users u
    WHERE u.uid = claimed_uid AND u."businessId" = business_id AND u."deletedAt" IS NULL
      AND u.role <> 'master_admin';
    IF FOUND THEN
      RETURN jsonb_build_object('uid', v_user.uid,
                                'name', coalesce(nullif(v_user."displayName", ''), nullif(claimed_name, ''),
                                                 v_user.email, ''),
                                'role', v_user.role, 'stranger', false);
    END IF;
    v_stranger := true;
  END IF;
  SELECT * INTO v_user FROM public.users u WHERE u.uid = v_caller;
  RETURN jsonb_build_object('uid', coalesce(v_caller, ''),
                            'name', coalesce(nullif(v_user."displayName", ''),
                                             CASE WHEN NOT v_stranger THEN nullif(claimed_name, '') END,
                                             v_user.email, ''),
                            'role', v_user.role, 'stranger', v_stranger);
END
$$;

-- Who a server function records as having changed a row: the caller; the service's own
-- connections name the user they act for.
CREATE FUNCTION public.korvani_acting_uid(given text) RETURNS text
LANGUAGE sql STABLE
SET search_path = pg_catalog, pg_temp
AS $$
  SELECT CASE WHEN (SELECT auth.role()) = 'service_role'
              THEN coalesce(nullif(given, ''), (SELECT auth.uid())::text)
              ELSE (SELECT auth.uid())::text END
$$;

-- The factor of a sold unit for an older item without unit rows: its alternate unit, when named,
-- holds 1 / conversionRate of the stored unit; any other unit is the stored unit itself.
CREATE FUNCTION public.korvani_alternate_unit_factor(allow_conversion boolean, alternate_unit text,
                                                     rate double precision, sold_unit text)
RETURNS double precision
LANGUAGE sql IMMUTABLE
SET search_path = pg_catalog, pg_temp
AS $$
  SELECT CASE
    WHEN coalesce(allow_conversion, false) AND nullif(btrim(alternate_unit), '') IS NOT NULL
         AND coalesce(rate, 0) > 0 AND lower(btrim(alternate_unit)) = lower(btrim(sold_unit))
    THEN 1 / rate
    ELSE 1
  END
$$;

-- Refuses a line whose stock taken is not its sold quantity times the unit's factor (to the two
-- decimals stock is kept in). A sold quantity that is not above zero is left to the line's own
-- checks, which refuse it.
CREATE FUNCTION public.korvani_check_sale_quantities(stored double precision, sold double precision,
                                                     factor double precision)
RETURNS void
LANGUAGE plpgsql IMMUTABLE
SET search_path = pg_catalog, pg_temp
AS $$
BEGIN
  IF sold IS NULL OR sold = 'NaN' OR sold <= 0 THEN
    RETURN;
  END IF;
  PERFORM public.korvani_check_stock_quantity(sold, 'Sold quantity');
  IF abs(public.korvani_stock_round(sold * factor) - public.korvani_stock_round(stored)) > 0.011 THEN
    RAISE EXCEPTION 'The stock taken (%) does not match the quantity sold (% at % per unit).',
      stored, sold, factor USING ERRCODE = '22023';
  END IF;
END
$$;

-- The time a sale is recorded at: now for a sale made here; a replay's own time, never later than
-- now.
CREATE FUNCTION public.korvani_recorded_sale_time(client_created_at text, replay boolean) RETURNS text
LANGUAGE sql STABLE
SET search_path = pg_catalog, pg_temp
AS $$
  SELECT CASE WHEN replay THEN public.korvani_sale_time(client_created_at) ELSE public.korvani_now_iso() END
$$;

-- Why a replayed line needs an owner's review, or an empty list. Figures within a cent of each
-- other agree.
CREATE FUNCTION public.korvani_replay_review(
  business_id text, sold double precision, price double precision, total double precision,
  unit_cost double precision, total_cost double precision, sent_profit double precision,
  catalogue_price double precision, factor double precision, catalogue_factor double precision,
  claimed_time text, stranger boolean)
RETURNS text[]
LANGUAGE plpgsql STABLE SECURITY DEFINER
SET search_path = pg_catalog, pg_temp
AS $$
DECLARE
  v_reasons text[] := '{}';
  v_time timestamptz := public.korvani_try_time(claimed_time);
  v_opened timestamptz;
BEGIN
  IF price < catalogue_price - 0.005 THEN
    v_reasons := v_reasons || 'charged_below_catalogue_price'::text;
  END IF;
  IF abs(total - price * sold) > 0.01 + 1e-9 * abs(total) THEN
    v_reasons := v_reasons || 'total_not_price_times_quantity'::text;
  END IF;
  IF abs(total_cost - unit_cost * sold) > 0.01 + 1e-9 * abs(total_cost) THEN
    v_reasons := v_reasons || 'cost_not_unit_cost_times_quantity'::text;
  END IF;
  IF sent_profit IS NOT NULL AND abs(sent_profit - (total - total_cost)) > 0.01 + 1e-9 * abs(total) THEN
    v_reasons := v_reasons || 'profit_not_total_less_cost'::text;
  END IF;
  IF abs(factor - catalogue_factor) > 1e-9 * greatest(abs(factor), 1) THEN
    v_reasons := v_reasons || 'unit_factor_differs'::text;
  END IF;
  SELECT public.korvani_try_time(b."createdAt") INTO v_opened FROM public.businesses b WHERE b.id = business_id;
  IF v_time IS NOT NULL AND v_opened IS NOT NULL AND v_time < v_opened THEN
    v_reasons := v_reasons || 'dated_before_store_opened'::text;
  END IF;
  IF v_time IS NOT NULL AND v_time > now() + interval '5 minutes' THEN
    v_reasons := v_reasons || 'dated_in_future'::text;
  END IF;
  IF stranger THEN
    v_reasons := v_reasons || 'seller_not_in_store'::text;
  END IF;
  RETURN v_reasons;
END
$$;

-- Puts a recorded replay before the store's owners: one "sale_review" item of the conflict list
-- per sale line, holding what was sent and what the catalogue says. Resolving it only clears it.
CREATE FUNCTION public.korvani_raise_sale_review(business_id text, branch_id text, sale_table text,
                                                 sale_id text, reasons text[], sent jsonb,
                                                 catalogue jsonb)
RETURNS void
LANGUAGE plpgsql VOLATILE SECURITY DEFINER
SET search_path = pg_catalog, pg_temp
AS $$
BEGIN
  INSERT INTO public.sync_conflicts ("businessId", "branchId", entity_table, entity_id, conflict_type,
                                     local_value, remote_value, local_updated_at, remote_updated_at,
                                     created_by, status, created_at)
  VALUES (business_id, branch_id, sale_table, sale_id, 'sale_review',
          sent || jsonb_build_object('reasons', to_jsonb(reasons)), catalogue,
          public.korvani_now_iso(), public.korvani_now_iso(), 'sale_replay', 'pending_review',
          public.korvani_now_iso())
  ON CONFLICT ("businessId", entity_table, entity_id, conflict_type) DO UPDATE SET
    local_value = EXCLUDED.local_value,
    remote_value = EXCLUDED.remote_value,
    status = 'pending_review',
    resolution = NULL,
    resolved_at = NULL,
    resolved_by = NULL,
    created_at = EXCLUDED.created_at;
END
$$;

REVOKE EXECUTE ON FUNCTION public.korvani_caller_branch(), public.korvani_sale_branch(text, text),
  public.korvani_sale_seller(text, text, text, boolean), public.korvani_acting_uid(text),
  public.korvani_alternate_unit_factor(boolean, text, double precision, text),
  public.korvani_check_sale_quantities(double precision, double precision, double precision),
  public.korvani_recorded_sale_time(text, boolean),
  public.korvani_replay_review(text, double precision, double precision, double precision,
    double precision, double precision, double precision, double precision, double precision,
    double precision, text, boolean),
  public.korvani_raise_sale_review(text, text, text, text, text[], jsonb, jsonb)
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
  v_replay boolean := public.korvani_is_sale_replay(p_metadata);
  v_unit_id text := CASE WHEN public.korvani_is_sale_replay(p_metadata)
                         THEN nullif(p_metadata -> 'charged' ->> 'selectedUnitId', '') END;
  v_sold_unit text;
  v_catalogue_price double precision;
  v_catalogue_factor double precision;
  v_factor double precision;
  v_cost double precision;
  v_sold_quantity double precision;
  v_price double precision;
  v_total double precision;
  v_unit_cost double precision;
  v_total_cost double precision;
  v_seller jsonb;
  v_branch text;
  v_time text := public.korvani_recorded_sale_time(p_client_created_at, public.korvani_is_sale_replay(p_metadata));
  v_reasons text[] := '{}';
  v_now text := public.korvani_now_iso();
  v_inserted text;
  v_remaining double precision;
  v_available double precision;
  v_version integer;
  v_answer jsonb;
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

  v_sold_unit := coalesce(nullif(btrim(p_sold_unit), ''), v_item.unit);
  SELECT * INTO v_unit FROM public.product_units u
  WHERE u."stockItemId" = v_item.id AND u."isActive" AND u."canSell" AND u."businessId" = p_business_id
    AND lower(btrim(u."unitName")) = lower(btrim(coalesce(v_sold_unit, '')))
  ORDER BY u."createdAt" NULLS LAST, u.id
  LIMIT 1;
  -- An older item's alternate unit (no unit rows) costs the main price times its factor: a bottle
  -- of a carton of 24 is 1/24 of the carton's price, as the counter prices it.
  v_catalogue_price := coalesce(v_unit."finalSellingPrice", v_unit."sellingPrice",
                                v_item.price * public.korvani_alternate_unit_factor(v_item."allowUnitConversion",
                                  v_item."alternateUnit", v_item."conversionRate", v_sold_unit), 0);
  v_catalogue_factor := coalesce(v_unit."conversionToSmallestUnit",
                                 public.korvani_alternate_unit_factor(v_item."allowUnitConversion",
                                   v_item."alternateUnit", v_item."conversionRate", v_sold_unit));
  -- A replay was converted with the unit as the desktop knew it when the sale was made.
  v_factor := public.korvani_charged(p_metadata, 'conversionToSmallestUnit', v_catalogue_factor);
  IF v_factor IS NULL OR v_factor <= 0 THEN
    v_factor := v_catalogue_factor;
  END IF;
  v_sold_quantity := coalesce(p_sold_quantity, p_quantity / v_factor);
  PERFORM public.korvani_check_sale_quantities(p_quantity, v_sold_quantity, v_factor);

  -- A sale made at the counter while offline has happened: the money was taken and the goods
  -- handed over. It is recorded whatever the stock here says, and a shortfall is set aside
  -- for review. A sale made online is refused when the stock is not there.
  v_available := public.korvani_stock_round(coalesce(v_item.quantity, 0));
  IF v_available < public.korvani_stock_round(p_quantity) AND NOT v_replay THEN
    RETURN jsonb_build_object('status', 'stock_conflict', 'available', v_available);
  END IF;

  v_cost := coalesce(v_item."purchasePrice", 0);
  v_price := public.korvani_charged(p_metadata, 'unitPrice', v_catalogue_price);
  v_total := public.korvani_charged(p_metadata, 'totalAmount', v_sold_quantity * v_price);
  v_unit_cost := public.korvani_charged(p_metadata, 'unitCostPrice', v_cost * v_factor);
  v_total_cost := public.korvani_charged(p_metadata, 'totalCostPrice', p_quantity * v_cost);
  v_seller := public.korvani_sale_seller(p_business_id, p_staff_uid, p_staff_name, v_replay);
  v_branch := public.korvani_sale_branch(p_branch_id, v_item."branchId");
  IF v_replay THEN
    v_reasons := public.korvani_replay_review(
      p_business_id, v_sold_quantity, v_price, v_total, v_unit_cost, v_total_cost,
      public.korvani_charged(p_metadata, 'profit', NULL), v_catalogue_price, v_factor,
      v_catalogue_factor, p_client_created_at, (v_seller ->> 'stranger')::boolean);
  END IF;

  INSERT INTO public.item_sales (
    id, "businessId", "branchId", "stockItemId", "itemName", category, unit, "clientName",
    quantity, "soldQuantity", "soldUnit", "selectedUnitId", "conversionToSmallestUnit",
    "quantityInSmallestUnit", "unitPrice", "totalAmount", "unitCostPrice", "totalCostPrice", profit,
    "staffName", "staffUid", "timestamp", "idempotencyKey", client_transaction_id, device_id,
    client_created_at, "updatedAt")
  VALUES (
    v_sale_id, p_business_id, v_branch, v_item.id, v_item.name, coalesce(v_item.category, 'other'),
    v_item.unit, coalesce(p_client_name, ''), p_quantity, v_sold_quantity, v_sold_unit,
    coalesce(v_unit_id, v_unit.id), v_factor, p_quantity, v_price, v_total, v_unit_cost,
    v_total_cost, v_total - v_total_cost, v_seller ->> 'name', v_seller ->> 'uid', v_time,
    coalesce(nullif(p_idempotency_key, ''), v_key), v_key, p_device_id,
    coalesce(p_client_created_at, v_time), v_now)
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
      last_modified_by = public.korvani_acting_uid(p_user_id),
      last_modified_source = coalesce(p_metadata ->> 'source', 'web')
  WHERE i.id = v_item.id
  RETURNING i.quantity, i.record_version INTO v_remaining, v_version;

  v_answer := jsonb_build_object('status', 'ok', 'sale_id', v_inserted, 'remaining', v_remaining,
                                 'previous_version', v_item.record_version, 'record_version', v_version);
  IF v_available < public.korvani_stock_round(p_quantity) THEN
    PERFORM public.korvani_flag_stock_shortfall('stock_items', v_item.id, p_business_id, v_branch, v_inserted,
                                                p_quantity, v_available);
    v_answer := v_answer || jsonb_build_object('shortfall',
                                               public.korvani_stock_round(p_quantity - v_available));
  END IF;
  IF cardinality(v_reasons) > 0 THEN
    PERFORM public.korvani_raise_sale_review(
      p_business_id, v_branch, 'item_sales', v_inserted, v_reasons,
      jsonb_build_object('charged', p_metadata -> 'charged', 'quantity', p_quantity,
                         'soldQuantity', p_sold_quantity, 'staffUid', p_staff_uid,
                         'staffName', p_staff_name, 'clientCreatedAt', p_client_created_at,
                         'pushedBy', (SELECT auth.uid())::text),
      jsonb_build_object('unitPrice', v_catalogue_price, 'conversionToSmallestUnit', v_catalogue_factor,
                         'staffUid', v_seller ->> 'uid', 'timestamp', v_time));
    v_answer := v_answer || jsonb_build_object('review', to_jsonb(v_reasons));
  END IF;
  RETURN v_answer;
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
  v_replay boolean := public.korvani_is_sale_replay(p_metadata);
  v_unit_id text := CASE WHEN public.korvani_is_sale_replay(p_metadata)
                         THEN nullif(p_metadata -> 'charged' ->> 'selectedUnitId', '') END;
  v_sold_unit text;
  v_catalogue_price double precision;
  v_catalogue_factor double precision;
  v_factor double precision;
  v_cost double precision;
  v_sold_quantity double precision;
  v_price double precision;
  v_total double precision;
  v_unit_cost double precision;
  v_total_cost double precision;
  v_seller jsonb;
  v_branch text;
  v_time text := public.korvani_recorded_sale_time(p_client_created_at, public.korvani_is_sale_replay(p_metadata));
  v_reasons text[] := '{}';
  v_now text := public.korvani_now_iso();
  v_expiry timestamptz;
  v_inserted text;
  v_remaining double precision;
  v_available double precision;
  v_version integer;
  v_answer jsonb;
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

  v_sold_unit := coalesce(nullif(btrim(p_sold_unit), ''), v_product."unitType");
  SELECT * INTO v_unit FROM public.product_units u
  WHERE u."productId" = v_product.id AND u."isActive" AND u."canSell" AND u."businessId" = p_business_id
    AND lower(btrim(u."unitName")) = lower(btrim(coalesce(v_sold_unit, '')))
  ORDER BY u."createdAt" NULLS LAST, u.id
  LIMIT 1;
  v_catalogue_price := coalesce(v_unit."finalSellingPrice", v_unit."sellingPrice",
                                v_product."sellingPrice" * public.korvani_alternate_unit_factor(
                                  v_product."allowUnitConversion", v_product."alternateUnit",
                                  v_product."conversionRate", v_sold_unit), 0);
  v_catalogue_factor := coalesce(v_unit."conversionToSmallestUnit",
                                 public.korvani_alternate_unit_factor(v_product."allowUnitConversion",
                                   v_product."alternateUnit", v_product."conversionRate", v_sold_unit));
  v_factor := public.korvani_charged(p_metadata, 'conversionToSmallestUnit', v_catalogue_factor);
  IF v_factor IS NULL OR v_factor <= 0 THEN
    v_factor := v_catalogue_factor;
  END IF;
  v_sold_quantity := coalesce(p_sold_quantity, p_quantity / v_factor);
  PERFORM public.korvani_check_sale_quantities(p_quantity, v_sold_quantity, v_factor);

  v_available := public.korvani_stock_round(coalesce(v_product.quantity, 0));
  IF v_available < public.korvani_stock_round(p_quantity) AND NOT v_replay THEN
    RETURN jsonb_build_object('status', 'stock_conflict', 'available', v_available);
  END IF;

  v_cost := coalesce(v_product."purchasePrice", 0);
  v_price := public.korvani_charged(p_metadata, 'unitPrice', v_catalogue_price);
  v_total := public.korvani_charged(p_metadata, 'totalAmount', v_sold_quantity * v_price);
  v_unit_cost := public.korvani_charged(p_metadata, 'unitCostPrice', v_cost * v_factor);
  v_total_cost := public.korvani_charged(p_metadata, 'totalCostPrice', p_quantity * v_cost);
  v_seller := public.korvani_sale_seller(p_business_id, p_staff_uid, p_staff_name, v_replay);
  v_branch := public.korvani_sale_branch(p_branch_id, v_product."branchId");
  IF v_replay THEN
    v_reasons := public.korvani_replay_review(
      p_business_id, v_sold_quantity, v_price, v_total, v_unit_cost, v_total_cost,
      public.korvani_charged(p_metadata, 'profit', NULL), v_catalogue_price, v_factor,
      v_catalogue_factor, p_client_created_at, (v_seller ->> 'stranger')::boolean);
  END IF;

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
    v_unit_cost, v_total_cost, v_total - v_total_cost, v_seller ->> 'name', v_seller ->> 'uid', v_time,
    coalesce(nullif(p_idempotency_key, ''), v_key), v_key, p_device_id,
    coalesce(p_client_created_at, v_time), v_now)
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
      last_modified_by = public.korvani_acting_uid(p_user_id),
      last_modified_source = coalesce(p_metadata ->> 'source', 'web')
  WHERE p.id = v_product.id
  RETURNING p.quantity, p.record_version INTO v_remaining, v_version;

  v_answer := jsonb_build_object('status', 'ok', 'sale_id', v_inserted, 'remaining', v_remaining,
                                 'previous_version', v_product.record_version, 'record_version', v_version);
  IF v_available < public.korvani_stock_round(p_quantity) THEN
    PERFORM public.korvani_flag_stock_shortfall('products', v_product.id, p_business_id, v_branch, v_inserted,
                                                p_quantity, v_available);
    v_answer := v_answer || jsonb_build_object('shortfall',
                                               public.korvani_stock_round(p_quantity - v_available));
  END IF;
  IF cardinality(v_reasons) > 0 THEN
    PERFORM public.korvani_raise_sale_review(
      p_business_id, v_branch, 'product_sales', v_inserted, v_reasons,
      jsonb_build_object('charged', p_metadata -> 'charged', 'quantity', p_quantity,
                         'soldQuantity', p_sold_quantity, 'staffUid', p_staff_uid,
                         'staffName', p_staff_name, 'clientCreatedAt', p_client_created_at,
                         'pushedBy', (SELECT auth.uid())::text),
      jsonb_build_object('sellingPrice', v_catalogue_price, 'conversionToSmallestUnit', v_catalogue_factor,
                         'staffUid', v_seller ->> 'uid', 'timestamp', v_time));
    v_answer := v_answer || jsonb_build_object('review', to_jsonb(v_reasons));
  END IF;
  RETURN v_answer;
END
$$;

-- A service or labour charge: dated now, booked to the caller's branch when they are bound to one,
-- recorded for the caller, with a fee within the money bound.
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
  v_branch text;
  v_item_id text := gen_random_uuid()::text;
  v_existing text;
  v_inserted text;
  v_seller jsonb;
  v_now text := public.korvani_now_iso();
  v_time text := public.korvani_recorded_sale_time(p_client_created_at, public.korvani_is_sale_replay(p_metadata));
BEGIN
  PERFORM public.korvani_check_sale_caller('korvani_record_service_sale', p_business_id, nullif(p_branch_id, ''));
  IF v_name = '' THEN
    RAISE EXCEPTION 'Service name is required.' USING ERRCODE = '22023';
  END IF;
  IF p_fee IS NULL OR p_fee = 'NaN' OR p_fee = 'Infinity' OR p_fee <= 0 THEN
    RAISE EXCEPTION 'Service fee must be a positive number.' USING ERRCODE = '22023';
  END IF;
  PERFORM public.korvani_check_money(p_fee, 'Service fee');
  v_branch := public.korvani_sale_branch(p_branch_id, NULL);
  v_seller := public.korvani_sale_seller(p_business_id, p_staff_uid, p_staff_name,
                                         public.korvani_is_sale_replay(p_metadata));

  INSERT INTO public.item_sales (
    id, "businessId", "branchId", "stockItemId", "itemName", category, unit, "clientName",
    quantity, "soldQuantity", "soldUnit", "selectedUnitId", "conversionToSmallestUnit",
    "quantityInSmallestUnit", "unitPrice", "totalAmount", "unitCostPrice", "totalCostPrice", profit,
    "staffName", "staffUid", "timestamp", "idempotencyKey", client_transaction_id, device_id,
    client_created_at, "updatedAt")
  VALUES (
    gen_random_uuid()::text, p_business_id, v_branch, v_item_id, v_name, 'service', 'service',
    coalesce(p_client_name, ''), 1, 1, 'service', NULL, 1, 1, p_fee, p_fee, 0, 0, p_fee,
    v_seller ->> 'name', v_seller ->> 'uid', v_time,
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
    v_now, v_now, v_now, public.korvani_acting_uid(p_user_id), coalesce(p_metadata ->> 'source', 'web'));

  RETURN jsonb_build_object('status', 'ok', 'sale_id', v_inserted, 'stock_item_id', v_item_id);
END
$$;

-- Activity entries name their performer from the caller's profile, whatever the request says (the
-- table's rules already hold the uid to the caller's own; as for a sale, only a profile without a
-- display name takes the name sent), and only the platform operator writes
-- entries meant for the platform alone. The service's own
-- connections and the server functions are trusted.
CREATE FUNCTION public.korvani_guard_activity_performer() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = pg_catalog, pg_temp
AS $$
DECLARE
  v_user public.users%ROWTYPE;
BEGIN
  IF coalesce(current_setting('role', true), '') NOT IN ('anon', 'authenticated') THEN
    RETURN NEW;
  END IF;
  SELECT * INTO v_user FROM public.users u WHERE u.uid = (SELECT auth.uid())::text;
  IF coalesce(NEW."platformAdminOnly", false) OR coalesce(NEW."isMasterAdminAction", false) THEN
    IF v_user.role IS DISTINCT FROM 'master_admin' THEN
      RAISE EXCEPTION 'Only a System Admin can write platform entries.' USING ERRCODE = '42501';
    END IF;
  END IF;
  NEW."performedBy" := coalesce(nullif(v_user."displayName", ''), nullif(NEW."performedBy", ''), v_user.email, '');
  NEW."userRole" := v_user.role;
  NEW."actorRole" := v_user.role;
  RETURN NEW;
END
$$;
REVOKE EXECUTE ON FUNCTION public.korvani_guard_activity_performer() FROM PUBLIC;
CREATE TRIGGER activity_logs_performer BEFORE INSERT ON public.activity_logs
  FOR EACH ROW EXECUTE FUNCTION public.korvani_guard_activity_performer();
