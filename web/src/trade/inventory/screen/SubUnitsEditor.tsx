// The retail sub-unit ladder below the alternate sell unit: the hierarchy as it stands, one
// row per added level (name, barcode, step to its parent, price) and the add and remove buttons.

import { useState } from 'react';
import { Button, Checkbox, TextField } from '../../../ui';
import {
  buildUnitPriceLadder,
  formatQuantity,
  unitDisplayName,
  type ItemUnit,
} from '../../../data/facade';
import type { ItemForm } from '../item-form';
import {
  addSubUnit,
  canAddSubUnit,
  removeSmallestSubUnit,
  setStepRatio,
  setUnitOverride,
  setUnitPrice,
  setUnitText,
  stepRatiosOf,
  typedNumber,
} from '../sub-units';

export interface SubUnitsEditorProps {
  form: ItemForm;
  units: readonly ItemUnit[];
  onChange: (units: ItemUnit[]) => void;
  newId: () => string;
}

/** Text typed into a step or price field, kept until the field is left. */
type Buffers = Record<string, string>;

function bufferKey(form: ItemForm, units: readonly ItemUnit[]): string {
  return [
    units.length,
    form.unit,
    form.customUnit,
    form.alternateUnit,
    form.customAlternateUnit,
    form.conversionRate,
    form.sellingPrice,
    form.pricingMode,
  ].join('|');
}

export function SubUnitsEditor({ form, units, onChange, newId }: SubUnitsEditorProps) {
  const selling = Number(form.sellingPrice) || 0;
  const ladder = buildUnitPriceLadder(units, selling, form.pricingMode);
  const ratios = stepRatiosOf(ladder);
  const auto = form.pricingMode === 'auto';
  // Edit buffers belong to one shape of the ladder; any change of it starts them afresh.
  const key = bufferKey(form, units);
  const [buffers, setBuffers] = useState<{ key: string; values: Buffers }>({ key, values: {} });
  const values = buffers.key === key ? buffers.values : {};

  function buffer(name: string, text: string) {
    setBuffers({ key, values: { ...values, [name]: text } });
  }

  function dropBuffer(name: string) {
    const rest = Object.fromEntries(Object.entries(values).filter(([entry]) => entry !== name));
    setBuffers({ key, values: rest });
  }

  function leaveStep(index: number) {
    const typed = values[`step-${String(index)}`];
    dropBuffer(`step-${String(index)}`);
    if (typed === undefined) return;
    const rebuilt = setStepRatio(units, index, typedNumber(typed));
    if (rebuilt !== null) onChange(rebuilt);
  }

  function leavePrice(index: number) {
    const typed = values[`price-${String(index)}`];
    dropBuffer(`price-${String(index)}`);
    if (typed !== undefined) onChange(setUnitPrice(units, index, typed));
  }

  const addable = canAddSubUnit(form);
  return (
    <div className="k-inventory__subunits">
      <div className="k-inventory__hierarchy" aria-label="Unit hierarchy">
        <p className="k-inventory__label">Unit hierarchy</p>
        {ladder.length === 0 ? (
          <p className="k-field__hint">
            Optional. Box to Bar continues working without advanced units.
          </p>
        ) : (
          <ul>
            {ladder.map((unit, index) => (
              <li key={unit.id} style={{ paddingInlineStart: `${String(index * 18)}px` }}>
                {index > 0 ? '|-- ' : ''}
                {unit.unitName.trim() === '' ? 'New sub-unit' : unitDisplayName(unit)}
              </li>
            ))}
          </ul>
        )}
      </div>
      {ladder.slice(2).map((unit, offset) => {
        const index = offset + 2;
        const parent = ladder[index - 1];
        const parentName = parent?.unitName.trim() || 'parent unit';
        const priceEditable = !auto || unit.isPriceOverridden;
        const step = String(index);
        return (
          <fieldset key={unit.id} className="k-inventory__subunit">
            <legend>{unit.unitName.trim() || 'New sub-unit'}</legend>
            <TextField
              label="Sub-unit name"
              required
              value={unit.unitName}
              placeholder={index === 2 ? 'Half Bar' : 'Quarter Bar'}
              onChange={(event) =>
                onChange(setUnitText(units, index, 'unitName', event.target.value))
              }
            />
            <TextField
              label="Unit barcode"
              value={unit.barcode ?? ''}
              placeholder="Optional"
              onChange={(event) =>
                onChange(setUnitText(units, index, 'barcode', event.target.value))
              }
            />
            <TextField
              label={`1 ${parentName} equals`}
              required
              type="number"
              min={0.000001}
              step={0.000001}
              value={values[`step-${step}`] ?? String(ratios[index - 1] ?? '')}
              onChange={(event) => buffer(`step-${step}`, event.target.value)}
              onBlur={() => leaveStep(index)}
            />
            <TextField
              label={auto ? 'Final selling price' : 'Selling price'}
              required
              type="number"
              min={0}
              step={0.01}
              readOnly={!priceEditable}
              value={values[`price-${step}`] ?? String(unit.finalSellingPrice ?? unit.sellingPrice)}
              onChange={(event) => buffer(`price-${step}`, event.target.value)}
              onBlur={() => leavePrice(index)}
              hint={
                auto ? `Auto price: ${formatQuantity(unit.autoCalculatedPrice ?? 0)}` : undefined
              }
            />
            {auto ? (
              <Checkbox
                label="Override price"
                checked={unit.isPriceOverridden}
                onChange={(event) =>
                  onChange(
                    setUnitOverride(
                      units,
                      index,
                      event.target.checked,
                      unit.finalSellingPrice ?? unit.sellingPrice,
                    ),
                  )
                }
              />
            ) : null}
          </fieldset>
        );
      })}
      {addable ? null : (
        <p className="k-field__hint">
          Enable and complete Alternate sell unit first, then add retail sub-units here.
        </p>
      )}
      <div className="k-inventory__row-actions">
        <Button
          type="button"
          variant="secondary"
          size="sm"
          disabled={!addable}
          onClick={() => onChange(addSubUnit(units, form, newId))}
        >
          Add sub-unit
        </Button>
        {ladder.length > 2 ? (
          <Button
            type="button"
            variant="ghost"
            size="sm"
            onClick={() => onChange(removeSmallestSubUnit(units))}
          >
            Remove smallest sub-unit
          </Button>
        ) : null}
      </div>
    </div>
  );
}
