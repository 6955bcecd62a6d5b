-- Catalogue server functions: replacing a stock item's unit hierarchy in one transaction, and
-- editing a stock item.
--
-- Both run as SECURITY INVOKER: every read and write inside goes through the caller's own
-- row-level security policies, so a function can never reach a row the caller could not reach
-- with plain table requests. The explicit store check on top only turns "no row visible" into a
-- clear message. search_path is fixed so that a caller's objects cannot stand in for ours.

CREATE OR REPLACE FUNCTION public.replace_stock_item_units_atomic(
  p_business_id text, p_stock_item_id text, p_units jsonb)
RETURNS integer
LANGUAGE plpgsql SECURITY INVOKER
SET search_path = pg_catalog, pg_temp
AS $$
DECLARE
  item record;
  written integer;
  stamp text := public.korvani_now_iso();
BEGIN
  SELECT s."businessId", s."branchId" INTO item
  FROM public.stock_items s
  WHERE s.id = p_stock_item_id AND s."deletedAt" IS NULL;
  IF NOT FOUND OR item."businessId" IS DISTINCT FROM p_business_id
     OR NOT public.korvani_can_access(item."businessId", item."branchId") THEN
    RAISE EXCEPTION 'The item was not found in your store.' USING ERRCODE = '42501';
  END IF;

  -- The same checks as the front end makes, so that no caller can store a broken hierarchy.
  IF p_units IS NULL OR jsonb_typeof(p_units) <> 'array' OR jsonb_array_length(p_units) = 0 THEN
    RAISE EXCEPTION 'At least one unit is required.' USING ERRCODE = '22023';
  END IF;
  IF EXISTS (SELECT 1 FROM jsonb_array_elements(p_units) u
             WHERE jsonb_typeof(u) <> 'object' OR btrim(coalesce(u->>'unitName', '')) = '') THEN
    RAISE EXCEPTION 'Every unit needs a name.' USING ERRCODE = '22023';
  END IF;
  IF (SELECT count(DISTINCT lower(btrim(u->>'unitName'))) FROM jsonb_array_elements(p_units) u)
     <> jsonb_array_length(p_units) THEN
    RAISE EXCEPTION 'Unit names must be unique.' USING ERRCODE = '22023';
  END IF;
  IF (SELECT count(*) FROM jsonb_array_elements(p_units) u WHERE u->'isSmallestUnit' = 'true') <> 1 THEN
    RAISE EXCEPTION 'Select exactly one smallest unit.' USING ERRCODE = '22023';
  END IF;
  IF (SELECT count(*) FROM jsonb_array_elements(p_units) u WHERE u->'isDefaultSalesUnit' = 'true') <> 1 THEN
    RAISE EXCEPTION 'Select exactly one default sales unit.' USING ERRCODE = '22023';
  END IF;
  IF (SELECT count(*) FROM jsonb_array_elements(p_units) u WHERE u->'isDefaultPurchaseUnit' = 'true') <> 1 THEN
    RAISE EXCEPTION 'Select exactly one default purchase unit.' USING ERRCODE = '22023';
  END IF;
  IF EXISTS (SELECT 1 FROM jsonb_array_elements(p_units) u
             WHERE CASE WHEN jsonb_typeof(u->'conversionToSmallestUnit') = 'number'
                        THEN (u->>'conversionToSmallestUnit')::double precision <= 0
                        ELSE true END) THEN
    RAISE EXCEPTION 'Every conversion factor must be greater than zero.' USING ERRCODE = '22023';
  END IF;
  IF EXISTS (SELECT 1 FROM jsonb_array_elements(p_units) u
             WHERE u->'isSmallestUnit' = 'true' AND (u->>'conversionToSmallestUnit')::double precision <> 1) THEN
    RAISE EXCEPTION 'The smallest unit conversion factor must be 1.' USING ERRCODE = '22023';
  END IF;
  -- A unit id names a row of this item; reusing another item's unit would move it silently.
  IF EXISTS (SELECT 1 FROM jsonb_array_elements(p_units) u
             JOIN public.product_units pu ON pu.id = u->>'id'
             WHERE pu."stockItemId" IS DISTINCT FROM p_stock_item_id
                OR pu."businessId" IS DISTINCT FROM p_business_id) THEN
    RAISE EXCEPTION 'A unit of another item cannot be reused here.' USING ERRCODE = '22023';
  END IF;

  UPDATE public.product_units
  SET "isActive" = false, "updatedAt" = stamp
  WHERE "businessId" = p_business_id AND "stockItemId" = p_stock_item_id AND "isActive";

  INSERT INTO public.product_units AS pu (
    "id", "businessId", "productId", "stockItemId", "unitName", "unitLabel", "barcode",
    "conversionToSmallestUnit", "sellingPrice", "autoCalculatedPrice", "manualOverridePrice",
    "finalSellingPrice", "isPriceOverridden", "pricingMode", "parentUnitId", "conversionToParent",
    "purchaseCost", "isSmallestUnit", "isDefaultSalesUnit", "isDefaultPurchaseUnit", "canSell",
    "canPurchase", "isActive", "createdAt", "updatedAt")
  SELECT
    coalesce(nullif(btrim(u.id), ''), gen_random_uuid()::text), p_business_id, NULL, p_stock_item_id,
    btrim(u."unitName"), coalesce(nullif(btrim(u."unitLabel"), ''), btrim(u."unitName")),
    nullif(btrim(u.barcode), ''), u."conversionToSmallestUnit", coalesce(u."sellingPrice", 0),
    u."autoCalculatedPrice", u."manualOverridePrice", u."finalSellingPrice",
    coalesce(u."isPriceOverridden", false), coalesce(nullif(u."pricingMode", ''), 'manual'),
    u."parentUnitId", u."conversionToParent", u."purchaseCost", coalesce(u."isSmallestUnit", false),
    coalesce(u."isDefaultSalesUnit", false), coalesce(u."isDefaultPurchaseUnit", false),
    coalesce(u."canSell", true), coalesce(u."canPurchase", false), true, stamp, stamp
  FROM jsonb_to_recordset(p_units) AS u(
    "id" text, "unitName" text, "unitLabel" text, "barcode" text,
    "conversionToSmallestUnit" double precision, "sellingPrice" double precision,
    "autoCalculatedPrice" double precision, "manualOverridePrice" double precision,
    "finalSellingPrice" double precision, "isPriceOverridden" boolean, "pricingMode" text,
    "parentUnitId" text, "conversionToParent" double precision, "purchaseCost" double precision,
    "isSmallestUnit" boolean, "isDefaultSalesUnit" boolean, "isDefaultPurchaseUnit" boolean,
    "canSell" boolean, "canPurchase" boolean)
  ON CONFLICT ("id") DO UPDATE SET
    "productId" = NULL,
    "unitName" = EXCLUDED."unitName",
    "unitLabel" = EXCLUDED."unitLabel",
    "barcode" = EXCLUDED."barcode",
    "conversionToSmallestUnit" = EXCLUDED."conversionToSmallestUnit",
    "sellingPrice" = EXCLUDED."sellingPrice",
    "autoCalculatedPrice" = EXCLUDED."autoCalculatedPrice",
    "manualOverridePrice" = EXCLUDED."manualOverridePrice",
    "finalSellingPrice" = EXCLUDED."finalSellingPrice",
    "isPriceOverridden" = EXCLUDED."isPriceOverridden",
    "pricingMode" = EXCLUDED."pricingMode",
    "parentUnitId" = EXCLUDED."parentUnitId",
    "conversionToParent" = EXCLUDED."conversionToParent",
    "purchaseCost" = EXCLUDED."purchaseCost",
    "isSmallestUnit" = EXCLUDED."isSmallestUnit",
    "isDefaultSalesUnit" = EXCLUDED."isDefaultSalesUnit",
    "isDefaultPurchaseUnit" = EXCLUDED."isDefaultPurchaseUnit",
    "canSell" = EXCLUDED."canSell",
    "canPurchase" = EXCLUDED."canPurchase",
    "isActive" = true,
    "updatedAt" = EXCLUDED."updatedAt";
  GET DIAGNOSTICS written = ROW_COUNT;
  RETURN written;
END
$$;

-- Edits the fields named in p_updates (a JSON object of stock item fields); fields not named keep
-- their value. A removed item, or one outside the caller's store, is not found.
CREATE OR REPLACE FUNCTION public.update_stock_item(p_item_id text, p_updates jsonb)
RETURNS void
LANGUAGE plpgsql SECURITY INVOKER
SET search_path = pg_catalog, pg_temp
AS $$
DECLARE
  changed integer;
BEGIN
  IF p_updates IS NULL OR jsonb_typeof(p_updates) <> 'object' THEN
    RAISE EXCEPTION 'The item changes must be an object.' USING ERRCODE = '22023';
  END IF;
  IF p_updates ? 'price' AND (CASE WHEN jsonb_typeof(p_updates->'price') = 'number'
                                  THEN (p_updates->>'price')::double precision <= 0
                                  ELSE true END) THEN
    RAISE EXCEPTION 'Selling price is required.' USING ERRCODE = '22023';
  END IF;

  UPDATE public.stock_items s SET
    "name" = CASE WHEN p_updates ? 'name' THEN p_updates->>'name' ELSE s."name" END,
    "category" = CASE WHEN p_updates ? 'category' THEN p_updates->>'category' ELSE s."category" END,
    "barcode" = CASE WHEN p_updates ? 'barcode' THEN p_updates->>'barcode' ELSE s."barcode" END,
    "purchasePrice" = CASE WHEN p_updates ? 'purchasePrice'
                      THEN (p_updates->>'purchasePrice')::double precision ELSE s."purchasePrice" END,
    "price" = CASE WHEN p_updates ? 'price' THEN (p_updates->>'price')::double precision ELSE s."price" END,
    "quantity" = CASE WHEN p_updates ? 'quantity'
                 THEN (p_updates->>'quantity')::double precision ELSE s."quantity" END,
    "unit" = CASE WHEN p_updates ? 'unit' THEN p_updates->>'unit' ELSE s."unit" END,
    "baseUnit" = CASE WHEN p_updates ? 'baseUnit' THEN p_updates->>'baseUnit' ELSE s."baseUnit" END,
    "allowUnitConversion" = CASE WHEN p_updates ? 'allowUnitConversion'
                            THEN coalesce((p_updates->>'allowUnitConversion')::boolean, false)
                            ELSE s."allowUnitConversion" END,
    "alternateUnit" = CASE WHEN p_updates ? 'alternateUnit' THEN p_updates->>'alternateUnit' ELSE s."alternateUnit" END,
    "conversionRate" = CASE WHEN p_updates ? 'conversionRate'
                       THEN (p_updates->>'conversionRate')::double precision ELSE s."conversionRate" END,
    "sourceProductId" = CASE WHEN p_updates ? 'sourceProductId'
                        THEN p_updates->>'sourceProductId' ELSE s."sourceProductId" END,
    "lowStockThreshold" = CASE WHEN p_updates ? 'lowStockThreshold'
                          THEN (p_updates->>'lowStockThreshold')::double precision ELSE s."lowStockThreshold" END,
    "supplier" = CASE WHEN p_updates ? 'supplier' THEN p_updates->>'supplier' ELSE s."supplier" END,
    "batchNumber" = CASE WHEN p_updates ? 'batchNumber' THEN p_updates->>'batchNumber' ELSE s."batchNumber" END,
    "expiryDate" = CASE WHEN p_updates ? 'expiryDate' THEN p_updates->>'expiryDate' ELSE s."expiryDate" END,
    "notes" = CASE WHEN p_updates ? 'notes' THEN p_updates->>'notes' ELSE s."notes" END,
    "updatedAt" = public.korvani_now_iso(),
    "last_modified_by" = (SELECT auth.uid())::text,
    "last_modified_source" = 'web'
  WHERE s.id = p_item_id AND s."deletedAt" IS NULL;
  GET DIAGNOSTICS changed = ROW_COUNT;
  IF changed = 0 THEN
    RAISE EXCEPTION 'Item update was not applied because the item was not found.' USING ERRCODE = 'P0002';
  END IF;
END
$$;

REVOKE EXECUTE ON FUNCTION public.replace_stock_item_units_atomic(text, text, jsonb),
  public.update_stock_item(text, jsonb) FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION public.replace_stock_item_units_atomic(text, text, jsonb),
  public.update_stock_item(text, jsonb) TO authenticated, service_role;
