-- A sale line never records a negative or unreadable amount. The sale functions check the
-- quantity taken from stock, but the sold quantity and, for a replayed desktop sale, the prices it
-- was charged at come from the caller as they are; a line of -2 bottles or a total of -5 000
-- would lower the day's takings through the API. A finite double below zero, NaN or an infinity
-- fails here whichever function or rule wrote the row. Rows written before stay as they are
-- (NOT VALID): a store's history is not refused after the fact.

CREATE FUNCTION public.korvani_is_sound_amount(amount double precision) RETURNS boolean
LANGUAGE sql IMMUTABLE
SET search_path = pg_catalog, pg_temp
AS $$ SELECT amount IS NULL OR (amount >= 0 AND amount NOT IN ('NaN', 'Infinity')) $$;

ALTER TABLE public.item_sales
  ADD CONSTRAINT item_sales_amounts_sound CHECK (
    ("soldQuantity" IS NULL OR "soldQuantity" > 0)
    AND public.korvani_is_sound_amount("soldQuantity")
    AND public.korvani_is_sound_amount("unitPrice")
    AND public.korvani_is_sound_amount("totalAmount")
    AND public.korvani_is_sound_amount("unitCostPrice")
    AND public.korvani_is_sound_amount("totalCostPrice")
  ) NOT VALID;

ALTER TABLE public.product_sales
  ADD CONSTRAINT product_sales_amounts_sound CHECK (
    ("soldQuantity" IS NULL OR "soldQuantity" > 0)
    AND public.korvani_is_sound_amount("soldQuantity")
    AND public.korvani_is_sound_amount("sellingPrice")
    AND public.korvani_is_sound_amount("totalAmount")
    AND public.korvani_is_sound_amount("unitCostPrice")
    AND public.korvani_is_sound_amount("totalCostPrice")
  ) NOT VALID;
