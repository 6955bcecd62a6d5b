// The catalogue operations side by side: the local variants (desktop mode, each write leaving a
// change in the sync queue) and the cloud variants (web mode and the sync push), under the same
// names and with the same arguments and results.

import {
  addStockItemCloud,
  addStockItemLocal,
  deleteStockItemCloud,
  deleteStockItemLocal,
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

export const localCatalogue = {
  getStockItems: getStockItemsLocal,
  addStockItem: addStockItemLocal,
  updateStockItem: updateStockItemLocal,
  deleteStockItem: deleteStockItemLocal,
};

export type CatalogueOperations = typeof localCatalogue;

// Typed as the local set, so a variant whose arguments or result drift apart fails to compile.
export const cloudCatalogue: CatalogueOperations = {
  getStockItems: getStockItemsCloud,
  addStockItem: addStockItemCloud,
  updateStockItem: updateStockItemCloud,
  deleteStockItem: deleteStockItemCloud,
};
