// A numeric amount field that ignores the mouse wheel: a scroll over the dialog must never
// change a count or a fund.
import type { Ref } from 'preact';

interface Props {
  valor: string;
  onInput: (texto: string) => void;
  placeholder?: string;
  enteros?: boolean;
  autoFocus?: boolean;
  requerido?: boolean;
  etiqueta?: string;
  error?: string;
  refCampo?: Ref<HTMLInputElement>;
}

export function CampoMonto({ valor, onInput, placeholder = '0', enteros = true, autoFocus, requerido, etiqueta, error, refCampo }: Props) {
  return (
    <input
      ref={refCampo}
      type="number"
      inputMode={enteros ? 'numeric' : 'decimal'}
      min={0}
      step={enteros ? 1 : 'any'}
      class={error ? 'campo-con-error' : undefined}
      value={valor}
      placeholder={placeholder}
      autoFocus={autoFocus}
      required={requerido}
      aria-label={etiqueta}
      aria-invalid={error ? true : undefined}
      title={error}
      onInput={(e) => onInput((e.currentTarget as HTMLInputElement).value)}
      onWheel={(e) => (e.currentTarget as HTMLInputElement).blur()}
    />
  );
}
