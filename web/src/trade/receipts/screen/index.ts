export { ReceiptPreviewDialog, type ReceiptPreviewDialogProps } from './ReceiptPreviewDialog';
export { ReceiptSettingsScreen } from './ReceiptSettingsScreen';
