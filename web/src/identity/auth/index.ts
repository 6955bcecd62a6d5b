// The authentication context: who is signed in, their profile and role, the branch scope,
// and the guard around protected screens.

export { AuthProvider, type AuthProviderProps } from './AuthProvider';
export { useAuth } from './context';
export { RouteGuard, DeactivatedPanel, type RouteGuardProps } from './RouteGuard';
export { leavesSignIn } from './guard-decision';
export { StartRedirect } from './StartRedirect';
export { RememberRoute, useRememberRoute } from './RememberRoute';
export { useBranchScope, useSelectedBranch, getBranchScope } from './branch-hooks';
export { computeBranchScope, mainBranchIdOf } from './branch-scope';
export {
  getSelectedBranchId,
  setSelectedBranchId,
  subscribeSelectedBranch,
} from './selected-branch';
export {
  DEFAULT_ROLE,
  PERMISSIONS,
  ROLE_KEYS,
  hasPermission,
  isBranchBoundRole,
  isRoleKey,
  isStoreAdmin,
  roleLabel,
  type Permission,
  type RoleKey,
  SCREEN_ROLES,
  mayOpenRoute,
  screenRoles,
} from './roles';
export { DEFAULT_ROUTE, isPublicAuthRoute, rememberedRoute } from './routes';
export { takeLogoutReason } from './stored-state';
export { DEACTIVATED_MESSAGE, REVOKED_MESSAGE } from './profile-decision';
export { AUTH_REFRESH_EVENT, SETUP_ALMOST_COMPLETE, UNABLE_TO_SIGN_IN } from './auth-controller';
export { registerAuthSyncHooks, type AuthSyncHooks } from './sync-hooks';
export { STAFF_CREATE_MESSAGES } from './staff-user';
export type {
  AuthContextValue,
  AuthState,
  AuthUser,
  BranchScope,
  NewStaffUser,
  UserProfile,
} from './types';
