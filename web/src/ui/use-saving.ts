import { useState } from 'react';
import { errorMessage } from '../lib/errors';

/**
 * The state of a form that saves: whether a save is running, and the last failure's message,
 * which a successful save clears. Every failure is logged under the given area's tag.
 */
export function useSaving(area: string) {
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  async function run(what: string, work: () => Promise<void>): Promise<void> {
    setSaving(true);
    try {
      await work();
      setError(null);
    } catch (failure) {
      console.error(`[${area}] ${what} failed:`, failure);
      setError(errorMessage(failure));
    } finally {
      setSaving(false);
    }
  }
  return { saving, error, setError, run };
}
