// The receipt of a sale in a dialog: the three layouts to choose from, the document as it will
// print, and the ways out of the screen: the system print dialog or a PDF file.

import { useRef, useState } from 'react';
import { errorMessage } from '../../../lib/errors';
import { Banner, Button, Dialog } from '../../../ui';
import { savePdf } from '../../../ui/export/pdf';
import {
  buildReceiptPdf,
  RECEIPT_LAYOUTS,
  receiptDocument,
  receiptLayoutOf,
  receiptPdfFileName,
  type ReceiptData,
  type ReceiptLayout,
} from '..';
import { printReceiptDocument } from './print-receipt';
import './receipts.css';

export interface ReceiptPreviewDialogProps {
  open: boolean;
  /** The receipt to show; nothing is shown without one. */
  receipt: ReceiptData | null;
  onClose: () => void;
}

export function ReceiptPreviewDialog({ open, receipt, onClose }: ReceiptPreviewDialogProps) {
  if (!open || receipt === null) return null;
  return <OpenReceipt receipt={receipt} onClose={onClose} />;
}

function OpenReceipt({ receipt, onClose }: { receipt: ReceiptData; onClose: () => void }) {
  const [layout, setLayout] = useState<ReceiptLayout>(() => receiptLayoutOf(receipt));
  const [failure, setFailure] = useState<string | null>(null);
  // Another receipt handed in while open starts again from its own layout.
  const [shown, setShown] = useState(receipt);
  if (shown !== receipt) {
    setShown(receipt);
    setLayout(receiptLayoutOf(receipt));
    setFailure(null);
  }

  function savePdfFile() {
    try {
      savePdf(buildReceiptPdf(receipt, layout), receiptPdfFileName(receipt));
      setFailure(null);
    } catch (error) {
      console.warn('[receipts] could not make the PDF:', error);
      setFailure(errorMessage(error) || 'Could not create the PDF.');
    }
  }

  function print() {
    printReceiptDocument(receiptDocument(receipt, { layout, form: 'print' }));
  }

  return (
    <Dialog
      open
      size="lg"
      title="Receipt preview"
      description="Preview, print, or download a branded receipt."
      onClose={onClose}
    >
      <div className="k-receipt-dialog">
        <div className="k-receipt-dialog__toolbar">
          <div className="k-receipt-dialog__layouts" role="group" aria-label="Layout">
            {RECEIPT_LAYOUTS.map((info) => (
              <Button
                key={info.key}
                size="sm"
                variant={info.key === layout ? 'primary' : 'secondary'}
                aria-pressed={info.key === layout}
                onClick={() => setLayout(info.key)}
              >
                {info.buttonLabel}
              </Button>
            ))}
          </div>
          <div className="k-receipt-dialog__actions">
            <Button size="sm" variant="secondary" onClick={savePdfFile}>
              PDF
            </Button>
            <Button size="sm" onClick={print}>
              Print
            </Button>
          </div>
        </div>
        {failure ? <Banner tone="error">{failure}</Banner> : null}
        <ReceiptFrame html={receiptDocument(receipt, { layout, form: 'preview' })} />
      </div>
    </Dialog>
  );
}

/** The document in a frame of its own, so its styles and the page's never meet. */
function ReceiptFrame({ html }: { html: string }) {
  const frame = useRef<HTMLIFrameElement>(null);
  const [height, setHeight] = useState(480);

  function fitHeight() {
    const content = frame.current?.contentDocument?.documentElement;
    if (content) setHeight(content.scrollHeight);
  }

  return (
    <iframe
      ref={frame}
      className="k-receipt-dialog__frame"
      title="Receipt"
      // Scripts never run in the receipt; the page may still measure it.
      sandbox="allow-same-origin"
      srcDoc={html}
      style={{ height }}
      onLoad={fitHeight}
    />
  );
}
