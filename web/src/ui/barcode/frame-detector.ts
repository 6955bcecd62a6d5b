// What the camera scanner asks of a barcode detector, whichever one reads the frames.

export interface FrameDetector {
  detect(source: HTMLVideoElement): Promise<readonly { rawValue: string }[]>;
}
