// The shop's calendar day is the one on the wall of the shop: the machine's local day, never
// the UTC date, which differs from it for hours of every day east or west of Greenwich.

function pad(n: number): string {
  return String(n).padStart(2, '0');
}

/** The local calendar day of a time as "YYYY-MM-DD"; empty for a time that cannot be read. */
export function localDayKey(time: string | number | Date | null | undefined): string {
  if (time === null || time === undefined || time === '') return '';
  const date = new Date(time);
  if (Number.isNaN(date.getTime())) return '';
  return `${String(date.getFullYear())}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
}

/** Whether a time falls on the same local calendar day as `day`. */
export function isSameLocalDay(
  time: string | number | Date | null | undefined,
  day: Date,
): boolean {
  const key = localDayKey(time);
  return key !== '' && key === localDayKey(day);
}

/** The local calendar day `offset` days from `day` (negative for earlier), at local midnight. */
export function localDayShift(day: Date, offset: number): Date {
  return new Date(day.getFullYear(), day.getMonth(), day.getDate() + offset);
}
