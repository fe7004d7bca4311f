// An amount field: the text as the person types it ("1.500", "2,50"), which the core reads.
// A text field with the decimal keyboard, so no browser reads it first or speaks over the
// core's message (its forms are noValidate), and the mouse wheel changes nothing.
import type { Ref } from 'preact';

interface Props {
  valor: string;
  onInput: (texto: string) => void;
  placeholder?: string;
  autoFocus?: boolean;
  etiqueta?: string;
  error?: string;
  refCampo?: Ref<HTMLInputElement>;
}

export function CampoMonto({ valor, onInput, placeholder = '0', autoFocus, etiqueta, error, refCampo }: Props) {
  return (
    <input
      ref={refCampo}
      type="text"
      inputMode="decimal"
      autoComplete="off"
      class={error ? 'campo-con-error' : undefined}
      value={valor}
      placeholder={placeholder}
      autoFocus={autoFocus}
      aria-label={etiqueta}
      aria-invalid={error ? true : undefined}
      title={error}
      onInput={(e) => onInput((e.currentTarget as HTMLInputElement).value)}
    />
  );
}
