export { SupplierScreen } from './SupplierScreen';
