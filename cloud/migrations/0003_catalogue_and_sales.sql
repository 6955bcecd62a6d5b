-- Catalogue (products, stock items and their units), sale lines and the activity log.

CREATE TABLE public.products (
  "id" text PRIMARY KEY DEFAULT gen_random_uuid()::text,
  "businessId" text NOT NULL,
  "branchId" text,
  "name" text NOT NULL,
  "category" text,
  "barcode" text,
  "unitType" text NOT NULL,
  "baseUnit" text,
  "allowUnitConversion" boolean NOT NULL DEFAULT false,
  "alternateUnit" text,
  "conversionRate" double precision,
  "quantity" double precision NOT NULL DEFAULT 0,
  "unitsPerPackage" integer,
  "batchNumber" text NOT NULL DEFAULT '',
  "expiryDate" text NOT NULL,
  "purchasePrice" double precision NOT NULL DEFAULT 0,
  "sellingPrice" double precision NOT NULL DEFAULT 0,
  "lowStockThreshold" double precision,
  "createdAt" text NOT NULL DEFAULT public.korvani_now_iso(),
  "updatedAt" text,
  "deletedAt" text,
  "record_version" integer NOT NULL DEFAULT 1,
  "last_modified_by" text,
  "last_modified_source" text DEFAULT 'desktop',
  "conflict_status" text NOT NULL DEFAULT 'clean'
);
CREATE INDEX idx_products_business ON public.products ("businessId");
CREATE INDEX idx_products_business_name ON public.products ("businessId", "name");
CREATE INDEX idx_products_business_barcode ON public.products ("businessId", "barcode");
CREATE TRIGGER products_record_version BEFORE UPDATE ON public.products
  FOR EACH ROW EXECUTE FUNCTION public.korvani_bump_record_version();

CREATE TABLE public.stock_items (
  "id" text PRIMARY KEY DEFAULT gen_random_uuid()::text,
  "businessId" text NOT NULL,
  "branchId" text,
  "name" text NOT NULL,
  "barcode" text,
  "category" text NOT NULL DEFAULT 'other',
  "purchasePrice" double precision NOT NULL DEFAULT 0,
  "price" double precision NOT NULL DEFAULT 0,
  "quantity" double precision NOT NULL DEFAULT 0,
  "unit" text,
  "baseUnit" text,
  "allowUnitConversion" boolean NOT NULL DEFAULT false,
  "alternateUnit" text,
  "conversionRate" double precision,
  "sourceProductId" text,
  "lowStockThreshold" double precision,
  "supplier" text,
  "batchNumber" text,
  "expiryDate" text,
  "notes" text,
  "createdAt" text NOT NULL DEFAULT public.korvani_now_iso(),
  "updatedAt" text NOT NULL DEFAULT public.korvani_now_iso(),
  "deletedAt" text,
  "record_version" integer NOT NULL DEFAULT 1,
  "last_modified_by" text,
  "last_modified_source" text DEFAULT 'desktop',
  "conflict_status" text NOT NULL DEFAULT 'clean'
);
CREATE INDEX idx_stock_items_business ON public.stock_items ("businessId");
CREATE INDEX idx_stock_items_business_barcode ON public.stock_items ("businessId", "barcode");
CREATE TRIGGER stock_items_record_version BEFORE UPDATE ON public.stock_items
  FOR EACH ROW EXECUTE FUNCTION public.korvani_bump_record_version();

CREATE TABLE public.product_units (
  "id" text PRIMARY KEY DEFAULT gen_random_uuid()::text,
  "businessId" text NOT NULL,
  "productId" text,
  "stockItemId" text,
  "unitName" text NOT NULL,
  "unitLabel" text,
  "barcode" text,
  "conversionToSmallestUnit" double precision NOT NULL,
  "sellingPrice" double precision NOT NULL DEFAULT 0,
  "autoCalculatedPrice" double precision,
  "manualOverridePrice" double precision,
  "finalSellingPrice" double precision,
  "isPriceOverridden" boolean NOT NULL DEFAULT false,
  "pricingMode" text NOT NULL DEFAULT 'auto',
  "parentUnitId" text,
  "conversionToParent" double precision,
  "purchaseCost" double precision,
  "isSmallestUnit" boolean NOT NULL DEFAULT false,
  "isDefaultSalesUnit" boolean NOT NULL DEFAULT false,
  "isDefaultPurchaseUnit" boolean NOT NULL DEFAULT false,
  "canSell" boolean NOT NULL DEFAULT true,
  "canPurchase" boolean NOT NULL DEFAULT false,
  "isActive" boolean NOT NULL DEFAULT true,
  "createdAt" text DEFAULT public.korvani_now_iso(),
  "updatedAt" text
);
CREATE INDEX idx_product_units_business ON public.product_units ("businessId");
CREATE INDEX idx_product_units_product ON public.product_units ("productId");
CREATE INDEX idx_product_units_stock ON public.product_units ("stockItemId");

-- The cloud stamps the moment it received a row sent by a device.
CREATE OR REPLACE FUNCTION public.korvani_stamp_received() RETURNS trigger
LANGUAGE plpgsql
SET search_path = pg_catalog, pg_temp
AS $$
BEGIN
  NEW.server_received_at := public.korvani_now_iso();
  RETURN NEW;
END
$$;

CREATE TABLE public.product_sales (
  "id" text PRIMARY KEY DEFAULT gen_random_uuid()::text,
  "businessId" text NOT NULL,
  "branchId" text,
  "productId" text NOT NULL,
  "productName" text NOT NULL,
  "unitType" text NOT NULL DEFAULT '',
  "clientName" text NOT NULL DEFAULT '',
  "quantity" double precision NOT NULL,
  "soldQuantity" double precision,
  "soldUnit" text,
  "selectedUnitId" text,
  "conversionToSmallestUnit" double precision,
  "quantityInSmallestUnit" double precision,
  "sellingPrice" double precision NOT NULL DEFAULT 0,
  "totalAmount" double precision NOT NULL DEFAULT 0,
  "unitCostPrice" double precision,
  "totalCostPrice" double precision,
  "profit" double precision,
  "staffName" text NOT NULL DEFAULT '',
  "staffUid" text NOT NULL DEFAULT '',
  "timestamp" text NOT NULL DEFAULT public.korvani_now_iso(),
  "idempotencyKey" text,
  "client_transaction_id" text,
  "device_id" text,
  "client_created_at" text,
  "server_received_at" text,
  "updatedAt" text,
  "deletedAt" text
);
CREATE INDEX idx_product_sales_business_time ON public.product_sales ("businessId", "timestamp" DESC);
CREATE UNIQUE INDEX idx_product_sales_client_transaction ON public.product_sales ("businessId", client_transaction_id)
  WHERE client_transaction_id IS NOT NULL;
CREATE INDEX idx_product_sales_device_time ON public.product_sales (device_id, client_created_at DESC);
CREATE TRIGGER product_sales_received BEFORE INSERT ON public.product_sales
  FOR EACH ROW EXECUTE FUNCTION public.korvani_stamp_received();

CREATE TABLE public.item_sales (
  "id" text PRIMARY KEY DEFAULT gen_random_uuid()::text,
  "businessId" text NOT NULL,
  "branchId" text,
  "stockItemId" text NOT NULL,
  "itemName" text NOT NULL,
  "category" text NOT NULL DEFAULT 'other',
  "unit" text,
  "clientName" text NOT NULL DEFAULT '',
  "quantity" double precision NOT NULL,
  "soldQuantity" double precision,
  "soldUnit" text,
  "selectedUnitId" text,
  "conversionToSmallestUnit" double precision,
  "quantityInSmallestUnit" double precision,
  "unitPrice" double precision NOT NULL DEFAULT 0,
  "totalAmount" double precision NOT NULL DEFAULT 0,
  "unitCostPrice" double precision,
  "totalCostPrice" double precision,
  "profit" double precision,
  "staffName" text NOT NULL DEFAULT '',
  "staffUid" text NOT NULL DEFAULT '',
  "timestamp" text NOT NULL DEFAULT public.korvani_now_iso(),
  "idempotencyKey" text,
  "client_transaction_id" text,
  "device_id" text,
  "client_created_at" text,
  "server_received_at" text,
  "updatedAt" text,
  "deletedAt" text
);
CREATE INDEX idx_item_sales_business_time ON public.item_sales ("businessId", "timestamp" DESC);
CREATE UNIQUE INDEX idx_item_sales_client_transaction ON public.item_sales ("businessId", client_transaction_id)
  WHERE client_transaction_id IS NOT NULL;
CREATE INDEX idx_item_sales_device_time ON public.item_sales (device_id, client_created_at DESC);
CREATE TRIGGER item_sales_received BEFORE INSERT ON public.item_sales
  FOR EACH ROW EXECUTE FUNCTION public.korvani_stamp_received();

CREATE TABLE public.activity_logs (
  "id" text PRIMARY KEY DEFAULT gen_random_uuid()::text,
  "businessId" text NOT NULL,
  "branchId" text,
  "action" text NOT NULL,
  "itemName" text NOT NULL,
  "performedBy" text NOT NULL,
  "performedByUid" text NOT NULL,
  "timestamp" text NOT NULL DEFAULT public.korvani_now_iso(),
  "userRole" text,
  "actorRole" text,
  "scope" text NOT NULL DEFAULT 'business',
  "visibilityScope" text NOT NULL DEFAULT 'business',
  "isMasterAdminAction" boolean NOT NULL DEFAULT false,
  "platformAdminOnly" boolean NOT NULL DEFAULT false,
  "actionType" text,
  "description" text,
  "internalQuantityBefore" double precision,
  "internalQuantityAfter" double precision,
  "displayQuantityBefore" double precision,
  "displayUnitBefore" text,
  "displayQuantityAfter" double precision,
  "displayUnitAfter" text,
  "source" text,
  "idempotencyKey" text,
  "client_transaction_id" text,
  "device_id" text,
  "client_created_at" text,
  "server_received_at" text,
  "updatedAt" text
);
CREATE INDEX idx_activity_business_time ON public.activity_logs ("businessId", "timestamp" DESC);
CREATE INDEX idx_activity_device_time ON public.activity_logs (device_id, client_created_at DESC);
CREATE INDEX idx_activity_idempotency ON public.activity_logs ("idempotencyKey");
CREATE TRIGGER activity_logs_received BEFORE INSERT ON public.activity_logs
  FOR EACH ROW EXECUTE FUNCTION public.korvani_stamp_received();
