// The checks a service sale passes before anything is written, in either mode.

export const SERVICE_NAME_REQUIRED = 'Service name is required.';
export const SERVICE_FEE_INVALID = 'Service fee must be a positive number.';
export const SERVICE_ROW_FAILED = 'Could not create the service catalog row.';

/** The service name, trimmed; raises the unprefixed message of the first check that fails. */
export function checkService(serviceName: unknown, fee: unknown): string {
  const name = typeof serviceName === 'string' ? serviceName.trim() : '';
  if (name === '') throw new Error(SERVICE_NAME_REQUIRED);
  if (typeof fee !== 'number' || !Number.isFinite(fee) || fee <= 0) {
    throw new Error(SERVICE_FEE_INVALID);
  }
  return name;
}
