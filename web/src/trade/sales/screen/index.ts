export { SaleScreen, type SaleVariant } from './SaleScreen';
