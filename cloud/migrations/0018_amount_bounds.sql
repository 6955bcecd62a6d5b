-- Amounts and quantities have an upper bound. Money is kept below 10^13 of the currency's unit
-- and stock below 10^10 of an item's smallest unit; a double can hold far more (1e308), and a
-- total that large swallows every real amount added to it, so a debt of 1e308 could never be paid
-- down and a supplier payment of it would clear a real balance. Each money and stock column is
-- checked by one trigger whichever function, rule or request writes it, with a message that names
-- the column; the server functions also check their arguments with the two helpers below. Rows
-- written before are not re-checked until they change.

CREATE FUNCTION public.korvani_money_limit() RETURNS double precision
LANGUAGE sql IMMUTABLE
SET search_path = pg_catalog, pg_temp
AS $$ SELECT 1e13::double precision $$;

CREATE FUNCTION public.korvani_stock_limit() RETURNS double precision
LANGUAGE sql IMMUTABLE
SET search_path = pg_catalog, pg_temp
AS $$ SELECT 1e10::double precision $$;

-- Refuses an amount of money whose size is not a finite number below the money bound; its sign is
-- the caller's to check. Null passes: whether a value is required is the caller's to say.
CREATE FUNCTION public.korvani_check_money(amount double precision, what text) RETURNS void
LANGUAGE plpgsql IMMUTABLE
SET search_path = pg_catalog, pg_temp
AS $$
BEGIN
  IF amount IS NOT NULL AND (amount = 'NaN' OR abs(amount) >= public.korvani_money_limit()) THEN
    RAISE EXCEPTION '% must be a number below 10 000 000 000 000.', what USING ERRCODE = '22003';
  END IF;
END
$$;

-- The same for a quantity of stock.
CREATE FUNCTION public.korvani_check_stock_quantity(quantity double precision, what text) RETURNS void
LANGUAGE plpgsql IMMUTABLE
SET search_path = pg_catalog, pg_temp
AS $$
BEGIN
  IF quantity IS NOT NULL AND (quantity = 'NaN' OR abs(quantity) >= public.korvani_stock_limit()) THEN
    RAISE EXCEPTION '% must be a number below 10 000 000 000.', what USING ERRCODE = '22003';
  END IF;
END
$$;

-- Row trigger: TG_ARGV[0] lists the money columns and TG_ARGV[1] the stock columns of the table,
-- comma-separated.
CREATE FUNCTION public.korvani_guard_bounds() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = pg_catalog, pg_temp
AS $$
DECLARE
  v_row jsonb := to_jsonb(NEW);
  v_column text;
BEGIN
  FOREACH v_column IN ARRAY string_to_array(TG_ARGV[0], ',') LOOP
    IF jsonb_typeof(v_row -> v_column) IN ('number', 'string') THEN
      PERFORM public.korvani_check_money((v_row ->> v_column)::double precision,
                                         format('%s of %s', v_column, TG_TABLE_NAME));
    END IF;
  END LOOP;
  FOREACH v_column IN ARRAY string_to_array(coalesce(TG_ARGV[1], ''), ',') LOOP
    IF jsonb_typeof(v_row -> v_column) IN ('number', 'string') THEN
      PERFORM public.korvani_check_stock_quantity((v_row ->> v_column)::double precision,
                                                  format('%s of %s', v_column, TG_TABLE_NAME));
    END IF;
  END LOOP;
  RETURN NEW;
END
$$;

REVOKE EXECUTE ON FUNCTION public.korvani_guard_bounds() FROM PUBLIC;
REVOKE EXECUTE ON FUNCTION public.korvani_money_limit(), public.korvani_stock_limit(),
  public.korvani_check_money(double precision, text),
  public.korvani_check_stock_quantity(double precision, text) FROM PUBLIC, anon, authenticated;

CREATE TRIGGER item_sales_bounds BEFORE INSERT OR UPDATE ON public.item_sales FOR EACH ROW
  EXECUTE FUNCTION public.korvani_guard_bounds(
    'unitPrice,totalAmount,unitCostPrice,totalCostPrice,profit',
    'quantity,soldQuantity,quantityInSmallestUnit,conversionToSmallestUnit');
CREATE TRIGGER product_sales_bounds BEFORE INSERT OR UPDATE ON public.product_sales FOR EACH ROW
  EXECUTE FUNCTION public.korvani_guard_bounds(
    'sellingPrice,totalAmount,unitCostPrice,totalCostPrice,profit',
    'quantity,soldQuantity,quantityInSmallestUnit,conversionToSmallestUnit');
CREATE TRIGGER stock_items_bounds BEFORE INSERT OR UPDATE ON public.stock_items FOR EACH ROW
  EXECUTE FUNCTION public.korvani_guard_bounds('price,purchasePrice',
                                               'quantity,lowStockThreshold,conversionRate');
CREATE TRIGGER products_bounds BEFORE INSERT OR UPDATE ON public.products FOR EACH ROW
  EXECUTE FUNCTION public.korvani_guard_bounds('sellingPrice,purchasePrice',
                                               'quantity,lowStockThreshold,conversionRate');
CREATE TRIGGER product_units_bounds BEFORE INSERT OR UPDATE ON public.product_units FOR EACH ROW
  EXECUTE FUNCTION public.korvani_guard_bounds(
    'sellingPrice,autoCalculatedPrice,manualOverridePrice,finalSellingPrice,purchaseCost',
    'conversionToSmallestUnit,conversionToParent');
CREATE TRIGGER debtors_bounds BEFORE INSERT OR UPDATE ON public.debtors FOR EACH ROW
  EXECUTE FUNCTION public.korvani_guard_bounds('credit_limit,current_balance', '');
CREATE TRIGGER debtor_transactions_bounds BEFORE INSERT OR UPDATE ON public.debtor_transactions
  FOR EACH ROW EXECUTE FUNCTION public.korvani_guard_bounds('amount,paid_amount,balance_amount', '');
CREATE TRIGGER debtor_payments_bounds BEFORE INSERT OR UPDATE ON public.debtor_payments FOR EACH ROW
  EXECUTE FUNCTION public.korvani_guard_bounds('amount', '');
CREATE TRIGGER suppliers_bounds BEFORE INSERT OR UPDATE ON public.suppliers FOR EACH ROW
  EXECUTE FUNCTION public.korvani_guard_bounds('current_balance', '');
CREATE TRIGGER purchase_records_bounds BEFORE INSERT OR UPDATE ON public.purchase_records FOR EACH ROW
  EXECUTE FUNCTION public.korvani_guard_bounds('purchase_total,amount_paid,balance_amount', '');
CREATE TRIGGER purchase_items_bounds BEFORE INSERT OR UPDATE ON public.purchase_items FOR EACH ROW
  EXECUTE FUNCTION public.korvani_guard_bounds('buying_price,total_cost', 'quantity');
CREATE TRIGGER supplier_payments_bounds BEFORE INSERT OR UPDATE ON public.supplier_payments FOR EACH ROW
  EXECUTE FUNCTION public.korvani_guard_bounds('amount', '');
CREATE TRIGGER stock_count_items_bounds BEFORE INSERT OR UPDATE ON public.stock_count_items FOR EACH ROW
  EXECUTE FUNCTION public.korvani_guard_bounds('unitCost,varianceValue',
                                               'systemQuantity,physicalQuantity,variance');
CREATE TRIGGER activity_logs_bounds BEFORE INSERT ON public.activity_logs FOR EACH ROW
  EXECUTE FUNCTION public.korvani_guard_bounds('',
    'internalQuantityBefore,internalQuantityAfter,displayQuantityBefore,displayQuantityAfter');

-- A sale line's quantity: above zero and within the stock bound.
CREATE OR REPLACE FUNCTION public.korvani_check_sale_quantity(quantity double precision) RETURNS void
LANGUAGE plpgsql IMMUTABLE
SET search_path = pg_catalog, pg_temp
AS $$
BEGIN
  -- A sale only takes stock away; a negative line would add stock through the back door.
  IF quantity IS NULL OR quantity = 'NaN' OR quantity <= 0 OR quantity = 'Infinity' THEN
    RAISE EXCEPTION 'Sale quantity must be a positive number.' USING ERRCODE = '22023';
  END IF;
  PERFORM public.korvani_check_stock_quantity(quantity, 'Sale quantity');
END
$$;
