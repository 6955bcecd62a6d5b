// The barcode detector the camera scanner reads frames with: the web view's own where it has
// one, otherwise the WebAssembly reader shipped in our bundle (loaded on first use).

import type { FrameDetector } from './frame-detector';

export const CAMERA_FORMATS = [
  'ean_13',
  'ean_8',
  'code_128',
  'code_39',
  'upc_a',
  'upc_e',
  'qr_code',
] as const;

export const CAMERA_UNSUPPORTED_MESSAGE =
  'Camera barcode scanning is not supported in this browser. Use the barcode input instead.';
export const CAMERA_FAILED_MESSAGE = 'Could not access camera.';

export type { FrameDetector } from './frame-detector';

interface NativeDetectorClass {
  new (options: { formats: string[] }): FrameDetector;
  getSupportedFormats?: () => Promise<string[]>;
}

function nativeDetectorClass(): NativeDetectorClass | null {
  const candidate = (globalThis as { BarcodeDetector?: unknown }).BarcodeDetector;
  return typeof candidate === 'function' ? (candidate as NativeDetectorClass) : null;
}

/** Whether this web view can film at all; without a camera API there is nothing to offer. */
export function cameraScanningSupported(): boolean {
  const media = (globalThis.navigator as Navigator | undefined)?.mediaDevices;
  if (typeof media?.getUserMedia !== 'function') return false;
  return nativeDetectorClass() !== null || typeof globalThis.WebAssembly === 'object';
}

async function nativeDetector(): Promise<FrameDetector | null> {
  const Native = nativeDetectorClass();
  if (!Native) return null;
  try {
    // A detector may exist yet read none of our formats (some desktop builds): use ours then.
    const supported = (await Native.getSupportedFormats?.()) ?? [...CAMERA_FORMATS];
    const formats = CAMERA_FORMATS.filter((format) => supported.includes(format));
    return formats.length > 0 ? new Native({ formats }) : null;
  } catch (error) {
    console.warn('[barcode] native detector unavailable, using the bundled reader', error);
    return null;
  }
}

/** A detector for the camera formats; rejects when neither kind can be made. */
export async function createFrameDetector(): Promise<FrameDetector> {
  const native = await nativeDetector();
  if (native) return native;
  const { bundledDetector } = await import('./bundled-detector');
  return bundledDetector([...CAMERA_FORMATS]);
}
