export { DebtorsScreen } from './DebtorsScreen';
