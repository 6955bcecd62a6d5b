// The public screens through which people get into the program.

export { AuthCallbackScreen } from './AuthCallbackScreen';
export { ForgotPasswordScreen } from './ForgotPasswordScreen';
export { LegalPage } from './LegalPage';
export { LEGAL_PAGES } from './legal-text';
export { LoginScreen } from './LoginScreen';
export { ResetPasswordScreen } from './ResetPasswordScreen';
export { SetupScreen } from './SetupScreen';
export { SignupScreen } from './SignupScreen';
