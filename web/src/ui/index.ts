// The shared components every screen is built from.
import './theme.css';

export { Badge, type BadgeProps, type Tone } from './Badge';
export { Banner, type BannerProps, type BannerTone } from './Banner';
export { Brand, BrandMark } from './Brand';
export { applyBusinessTheme, CLINIC_THEME_CLASS } from './business-theme';
export { Button, type ButtonProps, type ButtonVariant } from './Button';
export { Card, type CardProps } from './Card';
export { Checkbox, type CheckboxProps } from './Checkbox';
export { Dialog, type DialogProps } from './Dialog';
export { EmailField, type EmailFieldProps } from './EmailField';
export { EmptyState, type EmptyStateProps } from './EmptyState';
export { Field, type FieldControlProps, type FieldProps } from './Field';
export { LinkButton, type LinkButtonProps } from './LinkButton';
export { Page, type PageProps } from './Page';
export { brandPalette, type BrandPalette } from './palette';
export { PASSWORD_MIN_LENGTH, PasswordField, type PasswordFieldProps } from './PasswordField';
export { PublicHeading, PublicPage, type PublicPageProps } from './PublicPage';
export { Select, type SelectOption, type SelectProps } from './Select';
export { Spinner, type SpinnerProps } from './Spinner';
export { Form, FormGrid, Stack } from './Stack';
export { Table, type TableColumn, type TableProps } from './Table';
export { TextField, type TextFieldProps } from './TextField';
export { ToastProvider, useToast, type ToastTone } from './Toast';
export { WaitScreen, type WaitScreenProps } from './WaitScreen';
