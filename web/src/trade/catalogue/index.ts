// The catalogue operations side by side: the local variants (desktop mode, each write leaving a
// change in the sync queue) and the cloud variants (web mode and the sync push), under the same
// names and with the same arguments and results.

import { replaceStockItemUnitsCloud, replaceStockItemUnitsLocal } from './item-units';
import {
  addProductCloud,
  addProductLocal,
  deleteProductCloud,
  deleteProductLocal,
  getAllProductsCloud,
  getAllProductsLocal,
  getProductsCloud,
  getProductsLocal,
  updateProductCloud,
  updateProductLocal,
} from './products';
import {
  addStockItemCloud,
  addStockItemLocal,
  deleteStockItemCloud,
  deleteStockItemLocal,
  getAllStockItemsCloud,
  getAllStockItemsLocal,
  getStockItemsCloud,
  getStockItemsLocal,
  updateStockItemCloud,
  updateStockItemLocal,
} from './stock-items';

export type {
  NewProductFields,
  NewStockItemFields,
  Product,
  ProductChanges,
  StockItem,
  StockItemChanges,
} from './records';
export type { CompletedUnit, UnitInput } from './unit-rules';
export { UNIT_MESSAGES } from './unit-rules';
export { PRICE_REQUIRED } from './records';
export { ITEM_NOT_APPLIED, ITEM_NOT_FOUND, ITEM_NOT_REMOVED } from './stock-items';
export { PRODUCT_NOT_APPLIED, PRODUCT_NOT_FOUND, PRODUCT_NOT_REMOVED } from './products';

export const localCatalogue = {
  getStockItems: getStockItemsLocal,
  getAllStockItems: getAllStockItemsLocal,
  addStockItem: addStockItemLocal,
  updateStockItem: updateStockItemLocal,
  deleteStockItem: deleteStockItemLocal,
  replaceStockItemUnits: replaceStockItemUnitsLocal,
  getProducts: getProductsLocal,
  getAllProducts: getAllProductsLocal,
  addProduct: addProductLocal,
  updateProduct: updateProductLocal,
  deleteProduct: deleteProductLocal,
};

export type CatalogueOperations = typeof localCatalogue;

// Typed as the local set, so a variant whose arguments or result drift apart fails to compile.
export const cloudCatalogue: CatalogueOperations = {
  getStockItems: getStockItemsCloud,
  getAllStockItems: getAllStockItemsCloud,
  addStockItem: addStockItemCloud,
  updateStockItem: updateStockItemCloud,
  deleteStockItem: deleteStockItemCloud,
  replaceStockItemUnits: replaceStockItemUnitsCloud,
  getProducts: getProductsCloud,
  getAllProducts: getAllProductsCloud,
  addProduct: addProductCloud,
  updateProduct: updateProductCloud,
  deleteProduct: deleteProductCloud,
};
