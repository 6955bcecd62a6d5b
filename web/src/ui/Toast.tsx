import {
  createContext,
  useCallback,
  useContext,
  useEffect,
  useMemo,
  useState,
  type ReactNode,
} from 'react';
import './overlay.css';

export type ToastTone = 'info' | 'success' | 'error';

export interface ToastMessage {
  text: string;
  tone: ToastTone;
}

interface ToastApi {
  /** Shows one toast; a newer toast replaces the one on screen. */
  show(text: string, tone?: ToastTone): void;
  dismiss(): void;
}

const ToastContext = createContext<ToastApi | null>(null);

const SHOW_FOR_MS: Record<ToastTone, number> = { info: 4000, success: 4000, error: 7000 };

interface Shown extends ToastMessage {
  /** Distinguishes two toasts with the same text so each gets its full time. */
  serial: number;
}

/** Holds the one toast of the page and its always-present live region. */
export function ToastProvider({ children }: { children: ReactNode }) {
  const [toast, setToast] = useState<Shown | null>(null);

  const show = useCallback((text: string, tone: ToastTone = 'info') => {
    setToast((previous) => ({ text, tone, serial: (previous?.serial ?? 0) + 1 }));
  }, []);
  const dismiss = useCallback(() => setToast(null), []);

  useEffect(() => {
    if (toast === null) return undefined;
    const timer = window.setTimeout(() => setToast(null), SHOW_FOR_MS[toast.tone]);
    return () => window.clearTimeout(timer);
  }, [toast]);

  const api = useMemo(() => ({ show, dismiss }), [show, dismiss]);

  return (
    <ToastContext.Provider value={api}>
      {children}
      {/* The region exists before any message so that screen readers announce the first one. */}
      <div
        className="k-toast-region"
        aria-live={toast?.tone === 'error' ? 'assertive' : 'polite'}
        aria-atomic="true"
      >
        {toast ? (
          <div className={`k-toast k-toast--${toast.tone}`} key={toast.serial}>
            <span className="k-toast__text">{toast.text}</span>
            <button
              type="button"
              className="k-toast__close"
              onClick={dismiss}
              aria-label="Dismiss notification"
            >
              <svg viewBox="0 0 20 20" width="16" height="16" aria-hidden="true">
                <path d="M5 5l10 10M15 5L5 15" stroke="currentColor" strokeWidth="1.8" />
              </svg>
            </button>
          </div>
        ) : null}
      </div>
    </ToastContext.Provider>
  );
}

export function useToast(): ToastApi {
  const api = useContext(ToastContext);
  if (api === null) throw new Error('useToast is used outside a ToastProvider.');
  return api;
}
