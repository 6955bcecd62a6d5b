export { SaleScreen, type SaleScreenProps } from './SaleScreen';
export type { ReceiptPreview, SaleVariant } from './sale-variant';
