// The quick-add form for stock items and services: basic details, the alternate sell unit with
// its price, the retail sub-unit ladder and the less used options. The parent owns the form
// state and the save.

import { useId, useState, type FormEvent } from 'react';
import { getBusinessTypeProfile } from '../../../platform/business-types';
import {
  BarcodeInput,
  Button,
  Card,
  Checkbox,
  Form,
  FormGrid,
  Select,
  TextField,
  type SelectOption,
} from '../../../ui';
import { getUnitChoices, isMeasuredUnit, roundPrice, type ItemUnit } from '../../../data/facade';
import {
  CUSTOM_UNIT,
  asProduct,
  asService,
  chosenUnit,
  nameLabel,
  namePlaceholder,
  type ItemForm,
} from '../item-form';
import { typedNumber } from '../sub-units';
import { submitLabel } from './inventory-view';
import { SubUnitsEditor } from './SubUnitsEditor';

export interface ItemFormCardProps {
  form: ItemForm;
  onForm: (change: (form: ItemForm) => ItemForm) => void;
  units: readonly ItemUnit[];
  onUnits: (units: ItemUnit[]) => void;
  businessType: string;
  currencyCode: string;
  editing: boolean;
  saving: boolean;
  supplierNames: readonly string[];
  newId: () => string;
  onSubmit: () => void;
  onCancel: () => void;
  /** Whether the form is expanded; opening an item for editing expands it. */
  open: boolean;
  onOpen: (open: boolean) => void;
}

function unitOptions(businessType: string, placeholder: string): SelectOption[] {
  return [
    { value: '', label: placeholder },
    ...getUnitChoices(businessType).map((name) => ({ value: name, label: name })),
    { value: CUSTOM_UNIT, label: 'Custom unit' },
  ];
}

/** The selling unit's price derived from the main one: 0 until the conversion is usable. */
export function autoAlternatePrice(form: ItemForm): number {
  const rate = typedNumber(form.conversionRate);
  if (!Number.isFinite(rate) || rate <= 0) return 0;
  return roundPrice((Number(form.sellingPrice) || 0) / rate);
}

export function ItemFormCard(props: ItemFormCardProps) {
  const { form, onForm, businessType, currencyCode, editing, saving } = props;
  const { open } = props;
  const [advancedOpen, setAdvancedOpen] = useState(false);
  const suppliersId = useId();
  const profile = getBusinessTypeProfile(businessType);
  const isService = form.type === 'service';
  const set =
    <K extends keyof ItemForm>(field: K) =>
    (value: ItemForm[K]) =>
      onForm((current) => ({ ...current, [field]: value }));
  const mainUnit = chosenUnit(form.unit, form.customUnit);
  const fractional = form.alternateEnabled || isMeasuredUnit(mainUnit);
  const options = unitOptions(businessType, 'Select unit');

  function submit(event: FormEvent) {
    event.preventDefault();
    if (!saving) props.onSubmit();
  }

  return (
    <Card
      title="Quick add"
      subtitle="A simplified form for stock items and services."
      actions={
        <Button type="button" variant="ghost" size="sm" onClick={() => props.onOpen(!open)}>
          {open ? 'Collapse' : 'Expand'}
        </Button>
      }
    >
      {open ? (
        <Form onSubmit={submit} aria-label="Item form">
          <div className="k-inventory__types" role="group" aria-label="Item type">
            <Button
              type="button"
              size="sm"
              variant={isService ? 'secondary' : 'primary'}
              aria-pressed={!isService}
              onClick={() => onForm((current) => asProduct(current, businessType))}
            >
              Product / Stock Item
            </Button>
            <Button
              type="button"
              size="sm"
              variant={isService ? 'primary' : 'secondary'}
              aria-pressed={isService}
              onClick={() => {
                onForm(asService);
                props.onUnits([]);
              }}
            >
              Service
            </Button>
          </div>
          <div>
            <p className="k-inventory__label">Basic details</p>
            <p className="k-field__hint">
              Start with the fields staff need every day. Advanced stock details stay tucked away
              below.
            </p>
          </div>
          <FormGrid>
            <TextField
              label={nameLabel(form.type, businessType)}
              required
              value={form.name}
              placeholder={namePlaceholder(form.type, businessType)}
              onChange={(event) => set('name')(event.target.value)}
            />
            {isService ? null : (
              <Select
                label="Pricing mode"
                value={form.pricingMode}
                options={[
                  { value: 'auto', label: 'Auto-calculate from main selling price' },
                  { value: 'manual', label: 'Manual prices' },
                ]}
                onChange={(event) => {
                  const manual = event.target.value === 'manual';
                  onForm((current) => ({
                    ...current,
                    pricingMode: manual ? 'manual' : 'auto',
                    alternateOverridden: manual ? true : current.alternateOverridden,
                  }));
                }}
              />
            )}
            {isService ? null : (
              <TextField
                label="Quantity"
                required
                type="number"
                min={0}
                step={fractional ? 0.01 : 1}
                value={form.quantity}
                onChange={(event) => set('quantity')(event.target.value)}
              />
            )}
            {isService ? null : (
              <TextField
                label="Low stock threshold"
                type="number"
                min={0}
                step={fractional ? 0.01 : 1}
                placeholder="Alert below this quantity"
                value={form.threshold}
                onChange={(event) => set('threshold')(event.target.value)}
              />
            )}
            {isService ? null : (
              <Select
                label="Unit"
                required
                value={form.unit}
                options={options}
                onChange={(event) => set('unit')(event.target.value)}
              />
            )}
            {!isService && form.unit === CUSTOM_UNIT ? (
              <TextField
                label="Custom unit"
                required
                placeholder="e.g. bundle"
                value={form.customUnit}
                onChange={(event) => set('customUnit')(event.target.value)}
              />
            ) : null}
            {isService ? null : (
              <TextField
                label={`Buying price (${currencyCode})`}
                type="number"
                min={0}
                step={0.01}
                value={form.buyingPrice}
                onChange={(event) => set('buyingPrice')(event.target.value)}
              />
            )}
            <TextField
              label={`${isService ? 'Service fee' : 'Selling price'} (${currencyCode})`}
              required
              type="number"
              min={0}
              step={0.01}
              value={form.sellingPrice}
              onChange={(event) => set('sellingPrice')(event.target.value)}
            />
            {!isService && profile.expiryApplies ? (
              <TextField
                label="Expiry date"
                type="date"
                value={form.expiryDate}
                onChange={(event) => set('expiryDate')(event.target.value)}
              />
            ) : null}
          </FormGrid>
          {isService ? null : (
            <div className="k-inventory__barcode">
              <BarcodeInput
                label="Barcode"
                buttonLabel="Use barcode"
                onScan={(code) => set('barcode')(code)}
              />
              <p className="k-inventory__barcode-value" aria-live="polite">
                {form.barcode ? (
                  <>
                    Barcode: <strong>{form.barcode}</strong>{' '}
                    <Button
                      type="button"
                      variant="link"
                      size="sm"
                      onClick={() => set('barcode')('')}
                    >
                      Clear barcode
                    </Button>
                  </>
                ) : (
                  'No barcode'
                )}
              </p>
            </div>
          )}
          {isService ? null : <AlternateUnitFields {...props} />}
          {isService ? null : (
            <details className="k-inventory__section">
              <summary>Advanced Units / Retail Sub-Units</summary>
              <p className="k-field__hint">
                Add smaller retail levels below the alternate sell unit.
              </p>
              <SubUnitsEditor
                form={form}
                units={props.units}
                onChange={props.onUnits}
                newId={props.newId}
              />
            </details>
          )}
          <details
            className="k-inventory__section"
            open={advancedOpen}
            onToggle={(event) => setAdvancedOpen(event.currentTarget.open)}
          >
            <summary>Advanced Options</summary>
            <FormGrid>
              {isService ? null : (
                <TextField
                  label="Supplier"
                  list={suppliersId}
                  placeholder="Choose or enter a supplier"
                  hint="Reference only. Use Suppliers > Record Purchase to update stock and the supplier ledger together."
                  value={form.supplier}
                  onChange={(event) => set('supplier')(event.target.value)}
                />
              )}
              <datalist id={suppliersId}>
                {props.supplierNames.map((name) => (
                  <option key={name} value={name} />
                ))}
              </datalist>
              {isService ? null : (
                <TextField
                  label="Batch / lot number"
                  value={form.batchNumber}
                  onChange={(event) => set('batchNumber')(event.target.value)}
                />
              )}
              {!isService && !profile.expiryApplies ? (
                <TextField
                  label="Expiry date"
                  disabled
                  value="No expiry / Not applicable"
                  readOnly
                />
              ) : null}
              <TextField
                label="Notes"
                placeholder="Internal notes"
                value={form.notes}
                onChange={(event) => set('notes')(event.target.value)}
              />
            </FormGrid>
          </details>
          <div className="k-inventory__row-actions">
            {editing ? (
              <Button type="button" variant="secondary" onClick={props.onCancel}>
                Cancel
              </Button>
            ) : null}
            <Button type="submit" loading={saving} disabled={saving}>
              {saving ? 'Saving...' : submitLabel(isService, editing)}
            </Button>
          </div>
        </Form>
      ) : null}
    </Card>
  );
}

function AlternateUnitFields({ form, onForm, businessType, onUnits }: ItemFormCardProps) {
  const set =
    <K extends keyof ItemForm>(field: K) =>
    (value: ItemForm[K]) =>
      onForm((current) => ({ ...current, [field]: value }));
  const auto = form.pricingMode === 'auto';
  const overridden = !auto || form.alternateOverridden;
  const autoPrice = autoAlternatePrice(form);
  const mainUnit = chosenUnit(form.unit, form.customUnit);
  return (
    <div className="k-stack k-stack--sm">
      <Checkbox
        label="Alternate sell unit"
        hint="Use when stock is kept in one unit but sold in another."
        checked={form.alternateEnabled}
        onChange={(event) => {
          const enabled = event.target.checked;
          set('alternateEnabled')(enabled);
          if (!enabled) onUnits([]);
        }}
      />
      {form.alternateEnabled ? (
        <FormGrid>
          <Select
            label="Selling unit"
            required
            value={form.alternateUnit}
            options={unitOptions(businessType, 'Select selling unit')}
            onChange={(event) => set('alternateUnit')(event.target.value)}
          />
          {form.alternateUnit === CUSTOM_UNIT ? (
            <TextField
              label="Custom selling unit"
              required
              placeholder="e.g. bottle"
              value={form.customAlternateUnit}
              onChange={(event) => set('customAlternateUnit')(event.target.value)}
            />
          ) : null}
          <TextField
            label="Conversion"
            required
            type="number"
            min={0.0001}
            step={0.0001}
            placeholder={`1 ${mainUnit || 'base unit'} equals`}
            hint="If 1 carton contains 24 bottles, enter 24."
            value={form.conversionRate}
            onChange={(event) => set('conversionRate')(event.target.value)}
          />
          <div className="k-stack k-stack--sm">
            <TextField
              label={auto ? 'Final selling-unit price' : 'Selling-unit price'}
              type="number"
              min={0}
              step={0.01}
              readOnly={!overridden}
              placeholder={auto ? undefined : 'Price per selling unit'}
              value={overridden ? form.alternatePrice : String(autoPrice)}
              hint={auto ? `Auto price: ${String(autoPrice)}` : undefined}
              onChange={(event) => set('alternatePrice')(event.target.value)}
            />
            {auto ? (
              <Checkbox
                label="Override price"
                checked={form.alternateOverridden}
                onChange={(event) => {
                  const on = event.target.checked;
                  onForm((current) => ({
                    ...current,
                    alternateOverridden: on,
                    alternatePrice: on
                      ? String(autoAlternatePrice(current))
                      : current.alternatePrice,
                  }));
                }}
              />
            ) : null}
            {overridden ? (
              <p className="k-field__hint">
                This unit has a custom price and was not automatically changed.
              </p>
            ) : null}
          </div>
        </FormGrid>
      ) : null}
    </div>
  );
}
