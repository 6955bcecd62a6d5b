// The counter: build a cart by search or scanner, take full, part or no payment, and hand over a
// receipt. "/sales" is the full form; "/dispensing" the older one without payment details.

import { useCallback, useMemo, useRef, useState, type FormEvent } from 'react';
import { Link, useNavigate } from 'react-router';
import { dataSource } from '../../../data/facade';
import { useAuth, useBranchScope } from '../../../identity/auth';
import { errorMessage } from '../../../lib/errors';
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
import { receiptFromSale, type ReceiptData } from '../../receipts';
import { ReceiptPreviewDialog } from '../../receipts/screen';
import { barcodeIndex } from '../../units';
import { AddPanel } from './AddPanel';
import {
  EMPTY_PAYMENT,
  SCAN_NOT_FOUND_QUESTION,
  checkPayment,
  createWithBarcodePath,
  failureText,
  outcomeMessage,
  paidOfSaved,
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
  SALE_TIME_LIMIT_MS,
  logSavedLines,
  recordSaleDebt,
  savedTotalOf,
  sendLines,
  type DebtRequest,
  type Seller,
} from './complete-sale';
import { itemAsSellable, productAsSellable, sellableItems, sellableProducts } from './sale-lists';
import { useSaleData } from './use-sale-data';
import './sales.css';

export type SaleVariant = 'sales' | 'dispensing';

const FALLBACK_FAILURE = 'Could not record sale.';

type Notice = { tone: 'error' | 'success'; text: string } | null;

/** A debt that failed after its lines were sold: tried again without selling them twice. */
interface PendingDebt {
  seller: Seller;
  request: DebtRequest;
  saved: CartLine[];
  soldAtMs: number;
}

export function SaleScreen({ variant = 'sales' }: { variant?: SaleVariant }) {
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
  return <SaleCounter variant={variant} businessId={userProfile.businessId} />;
}

function SaleCounter({ variant, businessId }: { variant: SaleVariant; businessId: string }) {
  const { user, userProfile } = useAuth();
  const scope = useBranchScope(businessId);
  const toast = useToast();
  const navigate = useNavigate();
  const full = variant === 'sales';
  const data = useSaleData(businessId, scope.filterBranchId, variant);

  const [mode, setMode] = useState<CartMode>(full ? 'item' : 'product');
  const [lines, setLines] = useState<CartLine[]>([]);
  const [payment, setPayment] = useState<PaymentState>(EMPTY_PAYMENT);
  const [notice, setNotice] = useState<Notice>(null);
  const [saving, setSaving] = useState(false);
  const [receipt, setReceipt] = useState<ReceiptData | null>(null);
  const [receiptOpen, setReceiptOpen] = useState(false);
  const [notFoundCode, setNotFoundCode] = useState<string | null>(null);
  const [pendingDebt, setPendingDebt] = useState<PendingDebt | null>(null);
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

  const addLine = useCallback(
    (line: CartLine) => {
      setLines((current) => [...current, line]);
      setNotice(null);
      focusScan();
    },
    [focusScan],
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
    setNotice(null);
    const result = scanIntoCart(code, barcodes, lines, Date.now());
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
    setLines(result.lines);
    if (full) setNotice({ tone: 'success', text: result.message });
  };

  const resetAfterSale = () => {
    setPayment(EMPTY_PAYMENT);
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

  const completeSale = async () => {
    if (submitting.current) return;
    const state: PaymentState = full
      ? payment
      : { ...EMPTY_PAYMENT, clientName: payment.clientName };
    const check = checkPayment(state, lines);
    if (!check.ok) {
      setNotice({ tone: 'error', text: check.message });
      return;
    }
    submitting.current = true;
    setSaving(true);
    setNotice(null);
    const soldAtMs = Date.now();
    const saleKey = saleKeyFor(staffUid, soldAtMs);
    const sending = lines;
    let saved: CartLine[] = [];
    try {
      const limit = full ? SALE_TIME_LIMIT_MS : null;
      const client = state.clientName.trim();
      const outcome = await sendLines(dataSource, seller, sending, client, saleKey, limit);
      saved = outcome.saved;
      const { failures } = outcome;
      logSavedLines(dataSource, full ? seller : { ...seller, branchId: null }, saved, (line) =>
        line.mode === 'service' ? null : (catalogue.get(`${line.mode}:${line.refId}`) ?? null),
      );
      if (saved.length > 0) {
        const savedTotal = savedTotalOf(saved);
        const paid = paidOfSaved(state.status, check.amountPaid, savedTotal);
        if (full && paid < savedTotal) {
          const request = { saleKey, payment: state, total: savedTotal, paid };
          try {
            await recordSaleDebt(dataSource, seller, data.debtors, request);
          } catch (error) {
            // The lines are sold: they leave the cart so a second press cannot sell them again,
            // and the debt waits to be recorded under the same keys.
            console.warn('[sales] debt not recorded:', error);
            setLines((current) => current.filter((line) => !saved.includes(line)));
            setPendingDebt({ seller, request, saved, soldAtMs });
            throw error;
          }
          void data.reloadDebtors();
        }
        finishWithReceipt(saved, paid, soldAtMs, state);
      }
      const text = outcomeMessage(saved.length, failures);
      if (failures.length === 0) {
        setNotice({ tone: 'success', text });
        toast.show(`Sale recorded: ${saved.length} item(s) sold.`, 'success');
        setLines([]);
        resetAfterSale();
      } else {
        setNotice({ tone: 'error', text });
        const title = saved.length > 0 ? 'Partial sale' : 'Sale failed';
        toast.show(`${title}: ${failureText(failures)}`, 'error');
        const failedKeys = new Set(failures.map((failure) => failure.key));
        setLines((current) => current.filter((line) => failedKeys.has(line.key)));
        focusScan();
      }
    } catch (error) {
      const text = errorMessage(error) || FALLBACK_FAILURE;
      setNotice({ tone: 'error', text });
      toast.show(`Sale failed: ${text}`, 'error');
    } finally {
      submitting.current = false;
      setSaving(false);
    }
  };

  const retryDebt = async () => {
    if (!pendingDebt || submitting.current) return;
    submitting.current = true;
    setSaving(true);
    try {
      await recordSaleDebt(dataSource, pendingDebt.seller, data.debtors, pendingDebt.request);
      void data.reloadDebtors();
      const { saved, request, soldAtMs } = pendingDebt;
      finishWithReceipt(saved, request.paid, soldAtMs, request.payment);
      setPendingDebt(null);
      setNotice({ tone: 'success', text: outcomeMessage(saved.length, []) });
      resetAfterSale();
    } catch (error) {
      console.warn('[sales] debt not recorded again:', error);
      setNotice({ tone: 'error', text: errorMessage(error) || FALLBACK_FAILURE });
    } finally {
      submitting.current = false;
      setSaving(false);
    }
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
          lines={lines}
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
            lines={lines}
            onRemove={(key) => {
              setLines((current) => current.filter((line) => line.key !== key));
              focusScan();
            }}
            payment={payment}
            onPaymentChange={setPayment}
            debtors={data.debtors}
            saving={saving}
          />
          {notice ? (
            <Banner tone={notice.tone === 'error' ? 'error' : 'success'}>{notice.text}</Banner>
          ) : null}
          {pendingDebt ? (
            <Button variant="secondary" onClick={() => void retryDebt()} loading={saving}>
              Record the debt again
            </Button>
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
