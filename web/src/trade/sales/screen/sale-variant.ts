import type { ComponentType } from 'react';
import type { ReceiptData } from '../../../data/facade';

/** The counter a sale screen opens as: the shop's sales or the pharmacy's dispensing. */
export type SaleVariant = 'sales' | 'dispensing';

/** The dialog that previews, prints and saves the receipt of the sale just made. */
export type ReceiptPreview = ComponentType<{
  open: boolean;
  receipt: ReceiptData | null;
  onClose: () => void;
}>;
