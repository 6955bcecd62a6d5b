import { useEffect, useRef, useState } from 'react';
import {
  CAMERA_FAILED_MESSAGE,
  CAMERA_UNSUPPORTED_MESSAGE,
  cameraScanningSupported,
  createFrameDetector,
  type FrameDetector,
} from './detector';

export interface CameraScannerProps {
  /** The first code seen, trimmed; the scanner is expected to close then. */
  onCode: (code: string) => void;
}

function failureMessage(error: unknown): string {
  return error instanceof Error && error.message ? error.message : CAMERA_FAILED_MESSAGE;
}

/** Films with the rear camera and reads every display frame until a code turns up. */
export function CameraScanner({ onCode }: CameraScannerProps) {
  const video = useRef<HTMLVideoElement | null>(null);
  const [problem, setProblem] = useState<string | null>(() =>
    cameraScanningSupported() ? null : CAMERA_UNSUPPORTED_MESSAGE,
  );
  const [live, setLive] = useState(false);
  const codeHandler = useRef(onCode);
  useEffect(() => {
    codeHandler.current = onCode;
  }, [onCode]);

  useEffect(() => {
    if (!cameraScanningSupported()) return;
    let stopped = false;
    let stream: MediaStream | null = null;
    let frame = 0;
    let reading = false;
    let detector: FrameDetector | null = null;

    const readFrame = () => {
      if (stopped) return;
      frame = requestAnimationFrame(readFrame);
      const element = video.current;
      if (!detector || reading || !element || element.readyState < 2) return;
      reading = true;
      detector
        .detect(element)
        .then((codes) => {
          const value = codes.map((code) => code.rawValue.trim()).find((code) => code !== '');
          if (value && !stopped) {
            stopped = true;
            codeHandler.current(value);
          }
        })
        .catch((error: unknown) => console.warn('[barcode] frame not read', error))
        .finally(() => {
          reading = false;
        });
    };

    const start = async () => {
      try {
        stream = await navigator.mediaDevices.getUserMedia({
          video: { facingMode: { ideal: 'environment' } },
          audio: false,
        });
        if (stopped) return;
        const element = video.current;
        if (element) {
          element.srcObject = stream;
          await element.play();
        }
        detector = await createFrameDetector();
        if (stopped) return;
        setLive(true);
        frame = requestAnimationFrame(readFrame);
      } catch (error) {
        console.warn('[barcode] camera failed', error);
        if (!stopped) setProblem(failureMessage(error));
      }
    };
    void start();

    return () => {
      stopped = true;
      cancelAnimationFrame(frame);
      stream?.getTracks().forEach((track) => track.stop());
    };
  }, []);

  if (problem && !live) {
    return (
      <p className="k-barcode__problem" role="alert">
        {problem}
      </p>
    );
  }
  return (
    <div className="k-barcode__camera">
      <video ref={video} className="k-barcode__video" muted playsInline aria-label="Camera" />
      {problem ? (
        <p className="k-barcode__problem" role="alert">
          {problem}
        </p>
      ) : (
        <p className="k-barcode__hint">
          {live ? 'Point the camera at a barcode.' : 'Starting camera...'}
        </p>
      )}
    </div>
  );
}
