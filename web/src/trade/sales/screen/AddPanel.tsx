// The left panel: mode buttons, the scanner field, the search, the item chooser with its unit
// and quantity, or the service fields; Enter in any field adds the line.

import { useId, useState, type FormEvent, type ReactNode } from 'react';
import { formatMoney } from '../../../platform/money';
import { Button, Card, Select, TextField } from '../../../ui';
import {
  type Product,
  type StockItem,
  getSellableUnitNames,
  getSmallestUnitName,
  getUnitSellingPrice,
  hasMultipleUnits,
  quantityStep,
} from '../../../data/facade';
import {
  addItemLine,
  addServiceLine,
  balanceAt,
  remainingStock,
  type CartLine,
  type CartMode,
  type Sellable,
} from './cart';
import {
  catalogueServices,
  chooserLabel,
  itemAsSellable,
  keptChoice,
  productAsSellable,
  searchItems,
  searchProducts,
  searchServices,
  sellableItems,
  sellableProducts,
} from './sale-lists';
import type { SaleVariant } from './sale-variant';

const MODE_LABELS: Record<CartMode, string> = {
  product: 'Batch Product',
  item: 'Store Item',
  service: 'Service/Labour',
};

/** Line keys carry the time they were added. */
function clock(): number {
  return Date.now();
}

export interface AddPanelProps {
  variant: SaleVariant;
  mode: CartMode;
  onModeChange: (mode: CartMode) => void;
  items: readonly StockItem[];
  products: readonly Product[];
  lines: readonly CartLine[];
  onAdd: (line: CartLine) => void;
  onProblem: (message: string) => void;
  barcode: ReactNode;
}

function listedRows(
  mode: CartMode,
  items: readonly StockItem[],
  products: readonly Product[],
  search: string,
): Sellable[] {
  if (mode === 'product')
    return searchProducts(sellableProducts(products), search).map(productAsSellable);
  if (mode === 'service')
    return searchServices(catalogueServices(items), search).map(itemAsSellable);
  return searchItems(sellableItems(items), search).map(itemAsSellable);
}

export function AddPanel(props: AddPanelProps) {
  const { variant, mode, onModeChange, items, products, lines, onAdd, onProblem, barcode } = props;
  const full = variant === 'sales';
  const modes: CartMode[] = full ? ['item', 'service'] : ['product', 'item', 'service'];
  const [search, setSearch] = useState('');
  const [chosenId, setChosenId] = useState('');
  const [unitChoice, setUnitChoice] = useState('');
  const [quantityText, setQuantityText] = useState('1');
  const [serviceName, setServiceName] = useState('');
  const [serviceFee, setServiceFee] = useState('');
  const [serviceId, setServiceId] = useState('');
  const quantityId = useId();

  const rows = mode === 'service' ? [] : listedRows(mode, items, products, search);
  const services = mode === 'service' ? listedRows('service', items, products, search) : [];
  const effectiveId = keptChoice(
    chosenId,
    rows.map((row) => row.id),
    true,
  );
  const chosen = rows.find((row) => row.id === effectiveId) ?? null;
  const chosenServiceId = keptChoice(
    serviceId,
    services.map((row) => row.id),
    false,
  );
  const chosenService = services.find((row) => row.id === chosenServiceId) ?? null;

  const unitOptions = chosen ? getSellableUnitNames(chosen) : [];
  const unit = chosen
    ? unitOptions.includes(unitChoice)
      ? unitChoice
      : (unitOptions[0] ?? getSmallestUnitName(chosen))
    : '';
  const step =
    chosen && (hasMultipleUnits(chosen) || quantityStep(chosen, unit) === 0.01) ? 0.01 : 1;

  const addDisabled =
    mode === 'service'
      ? (serviceName.trim() === '' && !chosenService) ||
        (serviceFee.trim() === '' && !chosenService)
      : chosen === null;

  const submit = (event: FormEvent) => {
    event.preventDefault();
    const now = clock();
    const result =
      mode === 'service'
        ? addServiceLine(
            serviceName,
            serviceFee,
            chosenService ? { name: chosenService.name, price: chosenService.basePrice } : null,
            now,
          )
        : addItemLine(chosen, mode, unit || null, quantityText, lines, now);
    if (!result.ok) {
      onProblem(result.message);
      return;
    }
    onAdd(result.line);
    if (mode === 'service') {
      setServiceName('');
      setServiceFee('');
      setServiceId('');
    } else {
      setQuantityText('1');
    }
  };

  const emptyText =
    mode === 'product' ? 'No products match your search.' : 'No store items match your search.';

  return (
    <Card
      className="k-sale__add"
      title="Add to sale"
      subtitle="Pick an item, set the quantity, then add it to the cart."
    >
      <div className="k-sale__modes" role="group" aria-label="Sale mode">
        {modes.map((candidate) => (
          <Button
            key={candidate}
            size="sm"
            variant={candidate === mode ? 'primary' : 'secondary'}
            aria-pressed={candidate === mode}
            onClick={() => onModeChange(candidate)}
          >
            {MODE_LABELS[candidate]}
          </Button>
        ))}
      </div>
      {full ? barcode : null}
      <form className="k-sale__add-form" onSubmit={submit} noValidate>
        <TextField
          label="Search"
          type="search"
          value={search}
          placeholder={
            full
              ? 'Search item by name, category, unit...'
              : 'Search item by name, category, barcode, unit...'
          }
          onChange={(event) => setSearch(event.target.value)}
        />
        {full ? null : barcode}
        {mode === 'service' ? (
          <ServiceFields
            services={services}
            chosenServiceId={chosenServiceId}
            onChoose={(id) => {
              setServiceId(id);
              const picked = services.find((row) => row.id === id);
              setServiceName(picked?.name ?? '');
              setServiceFee(picked ? String(picked.basePrice) : '');
            }}
            name={serviceName}
            fee={serviceFee}
            onName={setServiceName}
            onFee={setServiceFee}
          />
        ) : (
          <>
            {rows.length === 0 ? (
              <p className="k-sale__empty-list">{emptyText}</p>
            ) : (
              <Select
                label={mode === 'product' ? 'Product' : 'Store item'}
                value={effectiveId}
                onChange={(event) => {
                  setChosenId(event.target.value);
                  setUnitChoice('');
                }}
                options={rows.map((row) => ({ value: row.id, label: chooserLabel(row) }))}
              />
            )}
            <div className="k-sale__qty-row">
              {unitOptions.length > 1 ? (
                <Select
                  label="Unit"
                  value={unit}
                  onChange={(event) => setUnitChoice(event.target.value)}
                  options={unitOptions.map((name) => ({ value: name, label: name }))}
                />
              ) : null}
              <TextField
                id={quantityId}
                label="Quantity"
                type="number"
                inputMode="decimal"
                min={step}
                step={step}
                value={quantityText}
                onChange={(event) => setQuantityText(event.target.value)}
              />
            </div>
            {chosen ? (
              <p className="k-sale__unit-info">
                Unit price: {formatMoney(getUnitSellingPrice(chosen, chosen.basePrice, unit))} per{' '}
                {unit} | Available: {balanceAt(chosen, remainingStock(chosen, mode, lines))}
              </p>
            ) : null}
          </>
        )}
        <Button type="submit" disabled={addDisabled} block>
          Add to cart
        </Button>
      </form>
    </Card>
  );
}

interface ServiceFieldsProps {
  services: readonly Sellable[];
  chosenServiceId: string;
  onChoose: (id: string) => void;
  name: string;
  fee: string;
  onName: (value: string) => void;
  onFee: (value: string) => void;
}

function ServiceFields(props: ServiceFieldsProps) {
  const { services, chosenServiceId, onChoose, name, fee, onName, onFee } = props;
  return (
    <>
      {services.length > 0 ? (
        <Select
          label="Catalogue service"
          value={chosenServiceId}
          onChange={(event) => onChoose(event.target.value)}
          options={[
            { value: '', label: 'Custom service' },
            ...services.map((service) => ({
              value: service.id,
              label: `${service.name} (${formatMoney(service.basePrice)})`,
            })),
          ]}
        />
      ) : null}
      <TextField
        label="Service name"
        value={name}
        placeholder="Service name (e.g. delivery, installation, labour)"
        onChange={(event) => onName(event.target.value)}
      />
      <TextField
        label="Service fee"
        type="number"
        inputMode="decimal"
        min={0}
        value={fee}
        placeholder="Service fee"
        onChange={(event) => onFee(event.target.value)}
      />
      <p className="k-sale__note">
        Services are added to the sale total and recorded in reports without affecting stock levels.
      </p>
    </>
  );
}
