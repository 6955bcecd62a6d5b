import {
  useCallback,
  useEffect,
  useId,
  useRef,
  useState,
  type KeyboardEvent,
  type Ref,
} from 'react';
import { CameraScanner } from './CameraScanner';
import { decideScan, keyAction, type LastScan } from './scan-keys';
// The buttons wear the kit's button classes; this folder sits below the kit's barrel, which
// loads their styles, so it must not import the kit back.
import './barcode.css';

export interface BarcodeInputProps {
  /** Receives each cleaned code once. */
  onScan: (code: string) => void;
  /** Label of the lookup button. */
  buttonLabel?: string;
  /** Label of the text field, read by screen readers and shown above it. */
  label?: string;
  placeholder?: string;
  autoFocus?: boolean;
  disabled?: boolean;
  /** The text field, for screens that hand focus back to it after their own actions. */
  inputRef?: Ref<HTMLInputElement>;
  /** Clock of the repeat guard; tests pass their own. */
  now?: () => number;
}

function assignRef<T>(ref: Ref<T> | undefined, value: T | null): void {
  if (typeof ref === 'function') ref(value);
  else if (ref) ref.current = value;
}

/**
 * The field a hand scanner types into (a code ends with Enter or Tab), a lookup button and a
 * camera reader. Every accepted code clears the field and keeps the cursor in it.
 */
export function BarcodeInput({
  onScan,
  buttonLabel = 'Lookup',
  label = 'Barcode',
  placeholder = 'Scan or enter barcode',
  autoFocus = false,
  disabled = false,
  inputRef,
  now = Date.now,
}: BarcodeInputProps) {
  const id = useId();
  const [text, setText] = useState('');
  const [cameraOpen, setCameraOpen] = useState(false);
  const field = useRef<HTMLInputElement | null>(null);
  const lastScan = useRef<LastScan | null>(null);

  const setField = useCallback(
    (element: HTMLInputElement | null) => {
      field.current = element;
      assignRef(inputRef, element);
    },
    [inputRef],
  );

  useEffect(() => {
    if (autoFocus) field.current?.focus();
  }, [autoFocus]);

  const submit = useCallback(
    (raw: string) => {
      const decision = decideScan(raw, lastScan.current, now());
      lastScan.current = decision.last;
      // A repeated code is dropped from the field too, so the next scan starts clean.
      setText('');
      field.current?.focus();
      if (decision.kind === 'submit') onScan(decision.code);
    },
    [now, onScan],
  );

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    const action = keyAction(event.key, event.currentTarget.value, lastScan.current, now());
    if (action === 'pass') return;
    event.preventDefault();
    if (action === 'submit') submit(event.currentTarget.value);
    else if (lastScan.current) lastScan.current = { ...lastScan.current, tailSeen: true };
  };

  const onCameraCode = useCallback(
    (code: string) => {
      setCameraOpen(false);
      submit(code);
    },
    [submit],
  );

  return (
    <div className="k-barcode">
      <label className="k-field__label" htmlFor={id}>
        {label}
      </label>
      <div className="k-barcode__row">
        <input
          ref={setField}
          id={id}
          className="k-input k-barcode__field"
          type="text"
          inputMode="text"
          autoComplete="off"
          spellCheck={false}
          placeholder={placeholder}
          value={text}
          disabled={disabled}
          onChange={(event) => setText(event.target.value)}
          onKeyDown={onKeyDown}
        />
        <button
          type="button"
          className="k-button k-button--secondary k-button--md"
          disabled={disabled}
          onClick={() => submit(text)}
        >
          <span>{buttonLabel}</span>
        </button>
        <button
          type="button"
          className={`k-button k-button--${cameraOpen ? 'primary' : 'ghost'} k-button--md`}
          aria-pressed={cameraOpen}
          disabled={disabled}
          onClick={() => setCameraOpen((open) => !open)}
        >
          <span>Camera</span>
        </button>
      </div>
      {cameraOpen ? <CameraScanner onCode={onCameraCode} /> : null}
    </div>
  );
}
