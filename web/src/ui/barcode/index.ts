export { BarcodeInput, type BarcodeInputProps } from './BarcodeInput';
export {
  CAMERA_FAILED_MESSAGE,
  CAMERA_FORMATS,
  CAMERA_UNSUPPORTED_MESSAGE,
  cameraScanningSupported,
} from './detector';
export { cleanBarcode, REPEAT_GUARD_MS } from './scan-keys';
