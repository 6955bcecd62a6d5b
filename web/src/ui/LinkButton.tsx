import { Link, type LinkProps } from 'react-router';
import type { ButtonVariant } from './Button';
import './button.css';

export interface LinkButtonProps extends LinkProps {
  variant?: ButtonVariant;
  size?: 'sm' | 'md' | 'lg';
  block?: boolean;
}

/** Navigation that looks like a button, for actions that only go somewhere else. */
export function LinkButton({
  variant = 'secondary',
  size = 'md',
  block = false,
  className,
  ...link
}: LinkButtonProps) {
  const classes = ['k-button', `k-button--${variant}`, `k-button--${size}`];
  if (block) classes.push('k-button--block');
  if (className) classes.push(className);
  return <Link {...link} className={classes.join(' ')} />;
}
