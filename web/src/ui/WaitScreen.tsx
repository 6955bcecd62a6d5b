import { Spinner } from './Spinner';
import { BrandMark } from './Brand';
import './surfaces.css';

export interface WaitScreenProps {
  message: string;
}

/** Fills the window while the program waits for something it cannot show a screen without. */
export function WaitScreen({ message }: WaitScreenProps) {
  return (
    <div className="k-wait" role="status" aria-live="polite">
      <BrandMark size={44} />
      <Spinner size="lg" />
      <p className="k-wait__message">{message}</p>
    </div>
  );
}
