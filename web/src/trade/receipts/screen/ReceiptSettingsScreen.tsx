// The store's receipt branding: logo, contact lines, tax number, slogan, footer, number prefix
// and default layout, saved on the store's record, with a live preview of a sample sale.

import { useCallback, useEffect, useMemo, useState, type ChangeEvent } from 'react';
import { getBusiness, updateBusiness, type Business } from '../../../data/facade';
import { useAuth, type UserProfile } from '../../../identity/auth';
import { errorMessage } from '../../../lib/errors';
import { Banner, Button, Card, EmptyState, Page, Select, TextField, useToast } from '../../../ui';
import { RECEIPT_LAYOUTS, isReceiptLayout } from '..';
import { LiveReceiptPreview } from './LiveReceiptPreview';
import { ReceiptPreviewDialog } from './ReceiptPreviewDialog';
import {
  EMPTY_FORM,
  changesFromForm,
  formFromBusiness,
  isLogoDataUrl,
  logoProblem,
  receiptSettingsAccess,
  sampleReceipt,
  type ReceiptSettingsForm,
} from './receipt-settings-view';
import './receipts.css';

const TITLE = 'Receipt Settings';
const SUBTITLE = 'Brand the receipts your tills print and save.';

export function ReceiptSettingsScreen() {
  const { userProfile } = useAuth();
  const access = receiptSettingsAccess(userProfile?.role, userProfile?.businessId);
  if (access === 'manager-only' || userProfile === null) {
    return (
      <Page title={TITLE}>
        <EmptyState title="Receipt settings are manager-only">
          Business owners and store managers can configure receipt branding and templates.
        </EmptyState>
      </Page>
    );
  }
  if (access === 'no-business' || !userProfile.businessId) {
    return (
      <Page title={TITLE}>
        <EmptyState title="Receipt settings unavailable">
          Assign this account to a store to configure receipts.
        </EmptyState>
      </Page>
    );
  }
  return <ReceiptSettingsEditor businessId={userProfile.businessId} profile={userProfile} />;
}

function useStoreRecord(businessId: string) {
  const [business, setBusiness] = useState<Business | null>(null);
  const [form, setForm] = useState<ReceiptSettingsForm>(EMPTY_FORM);
  const [loading, setLoading] = useState(true);
  const [loadError, setLoadError] = useState<string | null>(null);

  const apply = useCallback((record: Business | null) => {
    setBusiness(record);
    setForm(formFromBusiness(record));
    setLoadError(null);
  }, []);

  const fail = useCallback((error: unknown) => {
    console.warn('[receipts] could not load the receipt settings:', error);
    setLoadError(errorMessage(error) || 'Could not load receipt settings.');
  }, []);

  useEffect(() => {
    let current = true;
    getBusiness(businessId)
      .then(
        (record) => current && apply(record),
        (error: unknown) => current && fail(error),
      )
      .finally(() => current && setLoading(false));
    return () => {
      current = false;
    };
  }, [businessId, apply, fail]);

  /** Reads the record again after a save; the form stays in place while it does. */
  const load = useCallback(async () => {
    try {
      apply(await getBusiness(businessId));
    } catch (error) {
      fail(error);
    }
  }, [businessId, apply, fail]);

  return { business, form, setForm, loading, loadError, load };
}

function readDataUrl(file: File): Promise<unknown> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(reader.result);
    reader.onerror = () => reject(reader.error ?? new Error('Could not read the logo file.'));
    reader.readAsDataURL(file);
  });
}

interface EditorProps {
  businessId: string;
  profile: UserProfile;
}

function ReceiptSettingsEditor({ businessId, profile }: EditorProps) {
  const toast = useToast();
  const { business, form, setForm, loading, loadError, load } = useStoreRecord(businessId);
  const [saving, setSaving] = useState(false);
  const [saveError, setSaveError] = useState<string | null>(null);
  const [logoError, setLogoError] = useState<string | null>(null);
  const [previewOpen, setPreviewOpen] = useState(false);
  const [now] = useState(() => new Date());

  const sample = useMemo(
    () =>
      sampleReceipt({
        business,
        form,
        userBusinessName: profile.businessName,
        userDisplayName: profile.displayName,
        now,
      }),
    [business, form, profile.businessName, profile.displayName, now],
  );

  function change<K extends keyof ReceiptSettingsForm>(field: K, value: ReceiptSettingsForm[K]) {
    setForm((current) => ({ ...current, [field]: value }));
  }

  const text =
    (field: Exclude<keyof ReceiptSettingsForm, 'logoUrl' | 'template'>) =>
    (event: ChangeEvent<HTMLInputElement>) =>
      change(field, field === 'prefix' ? event.target.value.toUpperCase() : event.target.value);

  async function chooseLogo(event: ChangeEvent<HTMLInputElement>) {
    const file = event.target.files?.[0];
    // The same file chosen again must still reach this handler.
    event.target.value = '';
    if (!file) return;
    const problem = logoProblem(file);
    if (problem !== null) {
      setLogoError(problem);
      return;
    }
    try {
      const url = await readDataUrl(file);
      if (!isLogoDataUrl(url)) throw new Error('The file is not a PNG, JPG or WebP image.');
      change('logoUrl', url);
      setLogoError(null);
    } catch (error) {
      console.warn('[receipts] could not read the logo:', error);
      setLogoError(errorMessage(error) || 'Could not read the logo file.');
    }
  }

  async function save() {
    if (saving) return;
    setSaving(true);
    try {
      await updateBusiness(businessId, changesFromForm(form));
      setSaveError(null);
      toast.show('Receipt settings saved. Branding and template preferences updated.', 'success');
      await load();
    } catch (error) {
      console.warn('[receipts] could not save the receipt settings:', error);
      setSaveError(errorMessage(error) || 'Could not save receipt settings.');
      toast.show('Save failed', 'error');
    } finally {
      setSaving(false);
    }
  }

  return (
    <Page title={TITLE} subtitle={SUBTITLE}>
      {loadError ? <Banner tone="error">{loadError}</Banner> : null}
      <div className="k-receipt-settings">
        <Card
          title="Business receipt details"
          subtitle={loading ? 'Loading settings...' : 'Changes are scoped to this store.'}
        >
          <form
            className="k-receipt-settings__form"
            aria-label="Business receipt details"
            onSubmit={(event) => {
              event.preventDefault();
              void save();
            }}
          >
            <LogoPicker
              logoUrl={form.logoUrl}
              error={logoError}
              onChoose={(event) => void chooseLogo(event)}
              onRemove={() => change('logoUrl', null)}
            />
            <div className="k-receipt-settings__fields">
              <div className="k-receipt-settings__wide">
                <Select
                  label="Receipt template"
                  value={form.template}
                  options={RECEIPT_LAYOUTS.map((info) => ({
                    value: info.key,
                    label: info.settingsLabel,
                  }))}
                  onChange={(event) => {
                    if (isReceiptLayout(event.target.value)) change('template', event.target.value);
                  }}
                />
              </div>
              <TextField label="Receipt prefix" value={form.prefix} onChange={text('prefix')} />
              <TextField
                label="Receipt phone"
                type="tel"
                value={form.phone}
                onChange={text('phone')}
              />
              <TextField
                label="Receipt email"
                type="email"
                value={form.email}
                onChange={text('email')}
              />
              <TextField
                label="TIN / tax number"
                value={form.taxNumber}
                onChange={text('taxNumber')}
              />
              <div className="k-receipt-settings__wide">
                <TextField
                  label="Receipt address"
                  value={form.address}
                  onChange={text('address')}
                />
              </div>
              <div className="k-receipt-settings__wide">
                <TextField
                  label="Slogan or message"
                  value={form.slogan}
                  onChange={text('slogan')}
                />
              </div>
              <div className="k-receipt-settings__wide">
                <TextField label="Footer note" value={form.footer} onChange={text('footer')} />
              </div>
            </div>
            {saveError ? <Banner tone="error">{saveError}</Banner> : null}
            <div className="k-receipt-settings__actions">
              <Button type="submit" loading={saving} disabled={loading}>
                {saving ? 'Saving...' : 'Save settings'}
              </Button>
            </div>
          </form>
        </Card>
        <Card
          title="Live preview"
          subtitle="Uses the currently selected template."
          footer={
            <Button variant="secondary" onClick={() => setPreviewOpen(true)}>
              Preview receipt
            </Button>
          }
        >
          <LiveReceiptPreview receipt={sample} />
        </Card>
      </div>
      <ReceiptPreviewDialog
        open={previewOpen}
        receipt={sample}
        onClose={() => setPreviewOpen(false)}
      />
    </Page>
  );
}

interface LogoPickerProps {
  logoUrl: string | null;
  error: string | null;
  onChoose: (event: ChangeEvent<HTMLInputElement>) => void;
  onRemove: () => void;
}

function LogoPicker({ logoUrl, error, onChoose, onRemove }: LogoPickerProps) {
  return (
    <div>
      <div className="k-receipt-settings__logo">
        <div className="k-receipt-settings__logo-box">
          {logoUrl ? <img src={logoUrl} alt="Receipt logo" /> : 'No logo'}
        </div>
        <label className="k-button k-button--secondary k-button--sm">
          <span>Upload logo</span>
          <input
            className="k-receipt-settings__file"
            type="file"
            accept="image/png,image/jpeg,image/webp"
            onChange={onChoose}
          />
        </label>
        {logoUrl ? (
          <Button size="sm" variant="ghost" onClick={onRemove}>
            Remove logo
          </Button>
        ) : null}
      </div>
      <p className="k-receipt-settings__hint">PNG/JPG, under 750 KB. Stored for offline use.</p>
      {error ? <Banner tone="error">{error}</Banner> : null}
    </div>
  );
}
