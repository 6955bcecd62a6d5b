// The counter: build a cart by search or scanner, take full, part or no payment, and hand over a
// receipt. "/sales" is the full form; "/dispensing" the older one without payment details.

import { useCallback, useMemo, useRef, useState, type FormEvent } from 'react';
import { Link, useNavigate } from 'react-router';
import { dataSource, receiptFromSale, type ReceiptData, barcodeIndex } from '../../../data/facade';
import { useAuth, useBranchScope } from '../../../identity/auth';
import { errorMessage } from '../../../lib/errors';
import { withTimeout } from '../../../lib/with-timeout';
import {
  BarcodeInput,
  Banner,
  Button,
  Card,
  ConfirmDialog,
  EmptyState,
  Page,
  useToast,
} from '../../../ui';
import { AddPanel } from './AddPanel';
import {
  EMPTY_PAYMENT,
  SCAN_NOT_FOUND_QUESTION,
  checkPayment,
  createWithBarcodePath,
  outcomeMessage,
  saleKeyFor,
  scanIntoCart,
  scanNotFoundDescription,
  type CartLine,
  type CartMode,
  type PaymentState,
  type Sellable,
} from './cart';
import { CartPanel } from './CartPanel';
import {
  NO_ANSWER_MESSAGE,
  SALE_IN_DOUBT_MESSAGE,
  cartSaleInput,
  dropSavingCart,
  keepSavingCart,
  mayBeRecorded,
  readSavingCart,
  recordedLines,
  SALE_TIME_LIMIT_MS,
  SALE_TIMEOUT_MESSAGE,
  type SavingCart,
  type Seller,
} from './cart-save';
import { itemAsSellable, productAsSellable, sellableItems, sellableProducts } from './sale-lists';
import type { ReceiptPreview, SaleVariant } from './sale-variant';
import { useSaleData } from './use-sale-data';
import './sales.css';

const FALLBACK_FAILURE = 'Could not record sale.';

type Notice = { tone: 'error' | 'success'; text: string } | null;

function sessionStore(): Storage | null {
  try {
    return typeof sessionStorage === 'undefined' ? null : sessionStorage;
  } catch {
    return null;
  }
}

export interface SaleScreenProps {
  variant?: SaleVariant;
  /** The receipt dialog the shell hands in: the receipts area owns it. */
  ReceiptPreviewDialog: ReceiptPreview;
}

export function SaleScreen({ variant = 'sales', ReceiptPreviewDialog }: SaleScreenProps) {
  const { userProfile } = useAuth();
  if (userProfile?.role === 'master_admin') {
    return (
      <Page title="Record Sale">
        <EmptyState title="Sales recording is store-level only">
          System Admin can monitor stores, while each store handles its own sales.
        </EmptyState>
      </Page>
    );
  }
  if (!userProfile?.businessId) {
    return (
      <Page title="Record Sale">
        <EmptyState title="Sales unavailable">
          Assign this account to a store to record sales.
        </EmptyState>
      </Page>
    );
  }
  return (
    <SaleCounter
      variant={variant}
      businessId={userProfile.businessId}
      ReceiptPreviewDialog={ReceiptPreviewDialog}
    />
  );
}

function SaleCounter({
  variant,
  businessId,
  ReceiptPreviewDialog,
}: {
  variant: SaleVariant;
  businessId: string;
  ReceiptPreviewDialog: ReceiptPreview;
}) {
  const { user, userProfile } = useAuth();
  const scope = useBranchScope(businessId);
  const toast = useToast();
  const navigate = useNavigate();
  const full = variant === 'sales';
  const data = useSaleData(businessId, scope.filterBranchId, variant);

  const [mode, setMode] = useState<CartMode>(full ? 'item' : 'product');
  // A cart a reload left in doubt comes back frozen, under the key it was sent with.
  const [savingCart, setSavingCart] = useState<SavingCart | null>(() =>
    readSavingCart(sessionStore(), businessId),
  );
  const [lines, setLines] = useState<CartLine[]>(() => savingCart?.lines ?? []);
  const [payment, setPayment] = useState<PaymentState>(() => savingCart?.payment ?? EMPTY_PAYMENT);
  // Scans and additions made while a cart is frozen wait here for the next cart.
  const [nextLines, setNextLines] = useState<CartLine[]>([]);
  const [notice, setNotice] = useState<Notice>(() =>
    savingCart ? { tone: 'error', text: SALE_IN_DOUBT_MESSAGE } : null,
  );
  const [saving, setSaving] = useState(false);
  const [receipt, setReceipt] = useState<ReceiptData | null>(null);
  const [receiptOpen, setReceiptOpen] = useState(false);
  const [notFoundCode, setNotFoundCode] = useState<string | null>(null);
  const submitting = useRef(false);
  const scanField = useRef<HTMLInputElement | null>(null);
  const receiptButton = useRef<HTMLButtonElement | null>(null);

  // Built once per catalogue load, so a scan looks its code up instead of walking the lists.
  const barcodes = useMemo(
    () =>
      barcodeIndex(
        sellableProducts(data.products).map(productAsSellable),
        sellableItems(data.items).map(itemAsSellable),
      ),
    [data.items, data.products],
  );
  const catalogue = useMemo(() => {
    const byKey = new Map<string, Sellable>();
    for (const product of data.products)
      byKey.set(`product:${product.id}`, productAsSellable(product));
    for (const item of data.items) byKey.set(`item:${item.id}`, itemAsSellable(item));
    return byKey;
  }, [data.items, data.products]);

  const staffName = userProfile?.displayName ?? '';
  const staffUid = user?.uid ?? '';
  const seller: Seller = { businessId, branchId: scope.writeBranchId, staffName, staffUid };
  const branchName = scope.branches.find((branch) => branch.id === scope.writeBranchId)?.branchName;

  const focusScan = useCallback(() => {
    // After the render that cleared the field or closed a dialog.
    requestAnimationFrame(() => scanField.current?.focus());
  }, []);

  const frozen = savingCart !== null;
  const addLine = useCallback(
    (line: CartLine) => {
      if (frozen) setNextLines((current) => [...current, line]);
      else {
        setLines((current) => [...current, line]);
        setNotice(null);
      }
      focusScan();
    },
    [focusScan, frozen],
  );

  const logScanFailure = (code: string) => {
    dataSource
      .logActivity(businessId, 'edited', code, staffName, staffUid, {
        actionType: 'barcode_scan_failed',
        description: scanNotFoundDescription(code),
        branchId: full ? scope.writeBranchId : null,
      })
      .catch((error: unknown) => console.warn('[activity-log] scan not logged:', error));
  };

  const onScan = (code: string) => {
    if (!frozen) setNotice(null);
    const result = scanIntoCart(code, barcodes, frozen ? nextLines : lines, Date.now());
    if (result.kind === 'not-found') {
      logScanFailure(code);
      if (full) {
        setNotice({ tone: 'error', text: SCAN_NOT_FOUND_QUESTION });
        setNotFoundCode(code);
      } else {
        setNotice({ tone: 'error', text: `No product or item found for barcode ${code}.` });
      }
      return;
    }
    if (result.kind === 'refused') {
      setNotice({ tone: 'error', text: result.message });
      return;
    }
    if (frozen) {
      setNextLines(result.lines);
      return;
    }
    setLines(result.lines);
    if (full) setNotice({ tone: 'success', text: result.message });
  };

  const finishWithReceipt = (
    saved: CartLine[],
    paid: number,
    soldAtMs: number,
    state: PaymentState,
  ) => {
    const built = receiptFromSale({
      businessName: userProfile?.businessName ?? null,
      branchName: full ? (branchName ?? null) : null,
      clientName: state.clientName,
      soldAtMs,
      lines: saved,
      amountPaid: paid,
      paymentStatus: full ? state.status : 'paid',
      cashierName: staffName,
      business: data.business,
    });
    // The older form's receipt is a plain paid slip without number or payment lines.
    const plain = { receiptNumber: null, amountPaid: null, balance: null, paymentMethod: null };
    setReceipt(full ? built : { ...built, ...plain, branchName: null });
    requestAnimationFrame(() => receiptButton.current?.focus());
  };

  /** Unfreezes the counter: the waiting lines become the cart. */
  const releaseCart = (keep: readonly CartLine[]) => {
    dropSavingCart(sessionStore(), businessId);
    setSavingCart(null);
    setLines([...keep, ...nextLines]);
    setNextLines([]);
  };

  const freezeCart = (): SavingCart | null => {
    if (savingCart) return savingCart;
    const state: PaymentState = full
      ? payment
      : { ...EMPTY_PAYMENT, clientName: payment.clientName };
    const check = checkPayment(state, lines);
    if (!check.ok) {
      setNotice({ tone: 'error', text: check.message });
      return null;
    }
    const soldAtMs = Date.now();
    const cart: SavingCart = {
      saleKey: saleKeyFor(staffUid, soldAtMs),
      lines,
      payment: state,
      amountPaid: check.amountPaid,
      soldAtMs,
    };
    keepSavingCart(sessionStore(), businessId, cart);
    setSavingCart(cart);
    return cart;
  };

  const completeSale = async () => {
    if (submitting.current) return;
    const cart = freezeCart();
    if (cart === null) return;
    submitting.current = true;
    setSaving(true);
    setNotice(null);
    const itemOf = (line: CartLine) =>
      line.mode === 'service' ? null : (catalogue.get(`${line.mode}:${line.refId}`) ?? null);
    const sellerNow = full ? seller : { ...seller, branchId: null };
    try {
      const input = cartSaleInput(cart, sellerNow, itemOf);
      const record = dataSource.recordCartSale(input);
      const result = await (full
        ? withTimeout(record, SALE_TIME_LIMIT_MS, SALE_TIMEOUT_MESSAGE)
        : record);
      releaseCart([]);
      setPayment(EMPTY_PAYMENT);
      if (result.debt > 0) void data.reloadDebtors();
      finishWithReceipt(
        recordedLines(cart.lines, result),
        result.paid,
        cart.soldAtMs,
        cart.payment,
      );
      const text = outcomeMessage(cart.lines.length, []);
      setNotice({ tone: 'success', text });
      toast.show(`Sale recorded: ${cart.lines.length} item(s) sold.`, 'success');
    } catch (error) {
      const text = errorMessage(error) || FALLBACK_FAILURE;
      if (mayBeRecorded(error)) {
        // No answer: the cart stays frozen under its key, so trying again cannot sell it twice.
        console.warn('[sales] no answer for the sale; it may be recorded:', error);
        setNotice({ tone: 'error', text: `${NO_ANSWER_MESSAGE} ${SALE_IN_DOUBT_MESSAGE}` });
        toast.show(`Sale not confirmed: ${NO_ANSWER_MESSAGE}`, 'error');
      } else {
        // Refused: nothing was written, and the cart may be changed before trying again.
        releaseCart(cart.lines);
        setNotice({ tone: 'error', text: `Sale failed: ${text}` });
        toast.show(`Sale failed: ${text}`, 'error');
      }
    } finally {
      submitting.current = false;
      setSaving(false);
    }
  };

  /** Gives up a cart in doubt without recording it; a sale already recorded stays recorded. */
  const clearFrozenCart = () => {
    if (submitting.current) return;
    releaseCart([]);
    setPayment(EMPTY_PAYMENT);
    setNotice(null);
    focusScan();
  };

  const onSubmit = (event: FormEvent) => {
    event.preventDefault();
    void completeSale();
  };

  const skipReceipt = () => {
    setReceipt(null);
    focusScan();
  };

  const subtitle = full
    ? 'Add products, store items, or services to one transaction. Stock updates instantly.'
    : 'Sell batch products, store items, or services. Alternate units (e.g. bags/kg) supported where enabled.';

  return (
    <Page
      title="Record Sale"
      subtitle={subtitle}
      actions={
        <Link className="k-sale__help" to="/help/sales">
          Help: recording a sale
        </Link>
      }
    >
      <div className="k-sale">
        <AddPanel
          variant={variant}
          mode={mode}
          onModeChange={(next) => {
            setMode(next);
            setNotice(null);
          }}
          items={data.items}
          products={data.products}
          lines={frozen ? nextLines : lines}
          onAdd={addLine}
          onProblem={(text) => setNotice({ tone: 'error', text })}
          barcode={
            <BarcodeInput
              onScan={onScan}
              inputRef={scanField}
              autoFocus
              {...(full ? { buttonLabel: 'Add to cart' } : {})}
            />
          }
        />
        <form className="k-sale__cart" onSubmit={onSubmit} noValidate>
          <CartPanel
            full={full}
            lines={savingCart?.lines ?? lines}
            onRemove={(key) => {
              if (frozen) return;
              setLines((current) => current.filter((line) => line.key !== key));
              focusScan();
            }}
            payment={savingCart?.payment ?? payment}
            onPaymentChange={(next) => {
              if (!frozen) setPayment(next);
            }}
            debtors={data.debtors}
            saving={saving}
            frozen={frozen}
          />
          {notice ? (
            <Banner tone={notice.tone === 'error' ? 'error' : 'success'}>{notice.text}</Banner>
          ) : null}
          {frozen && !saving ? (
            <Button variant="ghost" onClick={clearFrozenCart}>
              Clear this cart without recording it
            </Button>
          ) : null}
          {nextLines.length > 0 ? (
            <p className="k-sale__next" role="status">
              {`${String(nextLines.length)} item(s) waiting for the next sale.`}
            </p>
          ) : null}
          {receipt ? (
            <Card className="k-sale__receipt" level={3} title="Receipt ready">
              <div className="k-sale__receipt-actions">
                <Button ref={receiptButton} onClick={() => setReceiptOpen(true)}>
                  Preview / Print last receipt
                </Button>
                <Button variant="ghost" onClick={skipReceipt}>
                  Skip for now
                </Button>
              </div>
            </Card>
          ) : null}
        </form>
      </div>
      <ReceiptPreviewDialog
        open={receiptOpen}
        receipt={receipt}
        onClose={() => setReceiptOpen(false)}
      />
      <ConfirmDialog
        open={notFoundCode !== null}
        title="Barcode not found"
        message={SCAN_NOT_FOUND_QUESTION}
        confirmLabel="Create product"
        cancelLabel="Not now"
        tone="primary"
        onConfirm={() => {
          const code = notFoundCode ?? '';
          setNotFoundCode(null);
          void navigate(createWithBarcodePath(code));
        }}
        onCancel={() => {
          setNotFoundCode(null);
          focusScan();
        }}
      />
    </Page>
  );
}
