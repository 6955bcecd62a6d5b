import { TextField, type TextFieldProps } from './TextField';

export type EmailFieldProps = Omit<TextFieldProps, 'label' | 'type'> & {
  label?: TextFieldProps['label'];
};

/** An e-mail address input: the right keyboard on phones, autofill, and a required mark. */
export function EmailField({ label = 'Email', ...input }: EmailFieldProps) {
  return (
    <TextField
      name="email"
      autoComplete="email"
      inputMode="email"
      placeholder="Email address"
      required
      {...input}
      label={label}
      type="email"
    />
  );
}
