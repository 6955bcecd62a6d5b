// Who an activity entry is meant for: the platform operator's own entries (system scope) are
// kept apart from a store's. The rule is shared by writing an entry, reading the log and the
// pull, which keeps each user's copy to the entries meant for them.

type Row = Record<string, unknown>;

/** SQLite keeps booleans as 0/1; the cloud store as true/false. */
export function asBoolean(value: unknown): boolean {
  return value === true || value === 1 || value === '1' || value === 'true';
}

export interface ActivityClassification {
  scope: 'system' | 'business';
  visibilityScope: 'master_admin' | 'business';
  isMasterAdminAction: boolean;
  platformAdminOnly: boolean;
  actorRole: string | null;
}

function lowerText(value: unknown): string {
  return typeof value === 'string' ? value.trim().toLowerCase() : '';
}

function isSystemActionType(actionType: unknown): boolean {
  const lower = lowerText(actionType);
  return lower.startsWith('master_admin_') || lower.startsWith('system_');
}

/** Whether a new entry is meant for the platform operator only, and who acted. */
export function classifyActivity(
  userRole: string | null | undefined,
  actionType: string,
  actorRole?: string | null,
): ActivityClassification {
  const system = lowerText(userRole) === 'master_admin' || isSystemActionType(actionType);
  return {
    scope: system ? 'system' : 'business',
    visibilityScope: system ? 'master_admin' : 'business',
    isMasterAdminAction: system,
    platformAdminOnly: system,
    actorRole: actorRole ?? userRole ?? null,
  };
}

/** False for entries meant for the platform operator only. */
export function isBusinessVisible(entry: Row): boolean {
  const system =
    entry.scope === 'system' ||
    entry.visibilityScope === 'master_admin' ||
    asBoolean(entry.isMasterAdminAction) ||
    asBoolean(entry.platformAdminOnly) ||
    lowerText(entry.userRole) === 'master_admin' ||
    lowerText(entry.actorRole) === 'master_admin' ||
    isSystemActionType(entry.actionType);
  return !system;
}
