// The organisation operations side by side: the local variants (desktop mode, each write
// leaving a change in the sync queue) and the cloud variants (web mode and the sync push),
// under the same names and with the same arguments and results.

import {
  getActivityLogsCloud,
  getActivityLogsLocal,
  logActivityCloud,
  logActivityLocal,
} from './activity-log';
import {
  getAllBranchesCloud,
  getAllBranchesLocal,
  getBranchesCloud,
  getBranchesLocal,
} from './branches';
import {
  createBusinessCloud,
  createBusinessLocal,
  getBusinessCloud,
  getBusinessesCloud,
  getBusinessesLocal,
  getBusinessLocal,
  updateBusinessCloud,
  updateBusinessLocal,
} from './businesses';
import { markSystemInitializedCloud, markSystemInitializedLocal } from './system-flag';
import {
  createUserProfileCloud,
  createUserProfileLocal,
  deleteUserProfileCloud,
  deleteUserProfileLocal,
  getUserProfileByUidCloud,
  getUserProfileByUidLocal,
  getUsersCloud,
  getUsersLocal,
  updateUserProfileCloud,
  updateUserProfileLocal,
} from './users';

export { isSystemInitializedLocal as isSystemInitialized } from './system-flag';
export {
  BRANCH_NOT_FOUND,
  MAIN_BRANCH_STAYS,
  branchCodeFor,
  createBranch,
  deactivateBranch,
  isMainBranchCode,
  updateBranch,
} from './branches';
export type { BranchChanges, NewBranchFields } from './branches';
export { USER_PAGE_SIZE, listUsers, setUserStatus } from './users';
export type { UserListFilter, UserListPage } from './users';
export { BUSINESS_PAGE_SIZE, listBusinesses } from './business-directory';
export type { BusinessListFilter, BusinessListPage } from './business-directory';
export type { LogActivityOptions } from './activity-log';
export type { BusinessChanges, NewBusinessFields } from './businesses';
export type { NewUserProfileFields, UserProfileChanges } from './users';
export type { ActivityEntry, Branch, Business, UserProfile } from './records';

export const localOrganisation = {
  getBusinesses: getBusinessesLocal,
  getBusiness: getBusinessLocal,
  createBusiness: createBusinessLocal,
  updateBusiness: updateBusinessLocal,
  getBranches: getBranchesLocal,
  getAllBranches: getAllBranchesLocal,
  getUsers: getUsersLocal,
  getUserProfileByUid: getUserProfileByUidLocal,
  createUserProfile: createUserProfileLocal,
  updateUserProfile: updateUserProfileLocal,
  deleteUserProfile: deleteUserProfileLocal,
  markSystemInitialized: markSystemInitializedLocal,
  logActivity: logActivityLocal,
  getActivityLogs: getActivityLogsLocal,
};

export type OrganisationOperations = typeof localOrganisation;

// Typed as the local set, so a variant whose arguments or result drift apart fails to compile.
export const cloudOrganisation: OrganisationOperations = {
  getBusinesses: getBusinessesCloud,
  getBusiness: getBusinessCloud,
  createBusiness: createBusinessCloud,
  updateBusiness: updateBusinessCloud,
  getBranches: getBranchesCloud,
  getAllBranches: getAllBranchesCloud,
  getUsers: getUsersCloud,
  getUserProfileByUid: getUserProfileByUidCloud,
  createUserProfile: createUserProfileCloud,
  updateUserProfile: updateUserProfileCloud,
  deleteUserProfile: deleteUserProfileCloud,
  markSystemInitialized: markSystemInitializedCloud,
  logActivity: logActivityCloud,
  getActivityLogs: getActivityLogsCloud,
};
