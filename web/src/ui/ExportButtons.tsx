import { Button } from './Button';

export interface ExportButtonsProps {
  onCsv: () => void;
  onPdf: () => void;
}

/** A page header's pair of download buttons: the list as a spreadsheet file and as a PDF. */
export function ExportButtons({ onCsv, onPdf }: ExportButtonsProps) {
  return (
    <>
      <Button variant="secondary" onClick={onCsv}>
        Excel / CSV
      </Button>
      <Button variant="secondary" onClick={onPdf}>
        PDF
      </Button>
    </>
  );
}
