import type { FormHTMLAttributes, ReactNode } from 'react';
import './layout.css';

export interface StackProps {
  gap?: 'sm' | 'md' | 'lg';
  children: ReactNode;
}

/** Children one below the other with even spacing. */
export function Stack({ gap = 'md', children }: StackProps) {
  return <div className={`k-stack k-stack--${gap}`}>{children}</div>;
}

export interface FormGridProps {
  children: ReactNode;
}

/** Two columns of fields on wide screens, one on phones. */
export function FormGrid({ children }: FormGridProps) {
  return <div className="k-form-grid">{children}</div>;
}

/** A form whose fields are spaced like a Stack; native validation bubbles stay off. */
export function Form({ children, className, ...rest }: FormHTMLAttributes<HTMLFormElement>) {
  return (
    <form {...rest} noValidate className={`k-stack k-stack--md${className ? ` ${className}` : ''}`}>
      {children}
    </form>
  );
}
