-- A purchase line in a unit its item is not counted in is refused instead of being received as
-- that many stored units (three drums of a 24-piece item were received as three pieces). Plural
-- and case variants of a unit's name ("Cartons", "cartons") match the unit.

CREATE FUNCTION public.korvani_same_unit_name(a text, b text) RETURNS boolean
LANGUAGE sql IMMUTABLE
SET search_path = pg_catalog, pg_temp
AS $$
  SELECT nullif(lower(btrim(a)), '') IS NOT NULL AND nullif(lower(btrim(b)), '') IS NOT NULL
     AND (lower(btrim(a)) = lower(btrim(b))
          OR lower(btrim(a)) IN (lower(btrim(b)) || 's', lower(btrim(b)) || 'es')
          OR lower(btrim(b)) IN (lower(btrim(a)) || 's', lower(btrim(a)) || 'es'))
$$;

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
      AND (u.id = unit_name OR public.korvani_same_unit_name(u."unitName", unit_name))
    ORDER BY lower(btrim(u."unitName")) = lower(btrim(unit_name)) DESC,
             u."conversionToSmallestUnit" DESC NULLS LAST, u.id
    LIMIT 1;
    IF NOT FOUND OR v_factor IS NULL OR v_factor <= 0 THEN
      RAISE EXCEPTION '"%" is not one of this item''s units. Choose one of its units for the purchase.',
        unit_name USING ERRCODE = '22023';
    END IF;
    RETURN public.korvani_stock_round(quantity * v_factor);
  END IF;
  IF coalesce(item."allowUnitConversion", false) AND nullif(btrim(item."alternateUnit"), '') IS NOT NULL
     AND coalesce(item."conversionRate", 0) > 0
     AND public.korvani_same_unit_name(item."alternateUnit", unit_name) THEN
    RETURN public.korvani_stock_round(quantity / item."conversionRate");
  END IF;
  IF public.korvani_same_unit_name(item.unit, unit_name)
     OR public.korvani_same_unit_name(item."baseUnit", unit_name)
     OR (nullif(btrim(item.unit), '') IS NULL AND nullif(btrim(item."baseUnit"), '') IS NULL
         AND public.korvani_same_unit_name('unit', unit_name)) THEN
    RETURN public.korvani_stock_round(quantity);
  END IF;
  RAISE EXCEPTION '"%" is not one of this item''s units. Choose one of its units for the purchase.',
    unit_name USING ERRCODE = '22023';
END
$$;

REVOKE EXECUTE ON FUNCTION public.korvani_same_unit_name(text, text) FROM PUBLIC, anon, authenticated;
