// The multi-currency checkout's form and the view the core returns for it. The dialog keeps
// what is typed and chosen; every amount, label and colour comes back from the core.
import type { TemaMetodo } from '../rules/vocabulario';

export type Moneda = 'COP' | 'USD' | 'VES';

export interface FilaFormulario {
  monto: string;
  metodo: string;
  referencia: string;
}

export interface FormularioMulti {
  metodo: string;
  referencia: string;
  /** Empty after a change of method: the core takes the method's first offered currency. */
  monedaPago: string;
  monedaVuelto: 'COP' | 'USD';
  recibido: string;
  billeteUno: boolean;
  domicilio: boolean;
  combinado: Record<Moneda, FilaFormulario>;
}

export const formularioInicial = (): FormularioMulti => ({
  metodo: 'efectivo',
  referencia: '',
  monedaPago: 'COP',
  monedaVuelto: 'COP',
  recibido: '',
  billeteUno: false,
  domicilio: false,
  combinado: {
    COP: { monto: '', metodo: 'efectivo', referencia: '' },
    USD: { monto: '', metodo: 'efectivo', referencia: '' },
    VES: { monto: '', metodo: 'efectivo', referencia: '' },
  },
});

interface ClaveEtiqueta {
  clave: string;
  etiqueta: string;
}

export interface VistaCobroMulti {
  metodo: string;
  metodos: (ClaveEtiqueta & { numero: number; tema: TemaMetodo })[];
  cabecera: { titulo: string; monto: string; faltaTasa: boolean; detalle: string | null };
  conDomicilio: boolean;
  billeteUno: boolean;
  simple: {
    monedas: ClaveEtiqueta[];
    moneda: Moneda;
    billetes: boolean;
    totalTitulo: string;
    totalTexto: string;
    faltaTasa: boolean;
    efectivo: {
      etiqueta: string;
      rapidos: { etiqueta: string; valor: string; elegido: boolean }[];
      vacio: boolean;
      error: string | null;
      vuelto: { etiqueta: string; texto: string; falta: boolean };
      vueltoEn: boolean;
      monedaVuelto: 'COP' | 'USD';
    } | null;
    otro: {
      texto: string;
      referencia: { requerida: boolean; invalida: boolean; etiqueta: string | null; placeholder: string };
    } | null;
  } | null;
  combinado: {
    esteTicket: string;
    filas: {
      moneda: Moneda;
      etiqueta: string;
      metodos: ClaveEtiqueta[];
      metodo: string;
      billetes: boolean;
      referencia: boolean;
      referenciaInvalida: boolean;
      falta: { texto: string; valor: string } | null;
      error: string | null;
    }[];
    cubierto: string;
    vuelto: { etiqueta: string; texto: string; falta: boolean };
  } | null;
  banner: { texto: string; tema: TemaMetodo };
  confirmar: { habilitado: boolean; etiqueta: string };
}

/** The form as the core reads it, named as a multi-currency checkout. */
export type FormularioCoreMulti = FormularioMulti & { modo: 'multi' };
export const formularioCore = (f: FormularioMulti): FormularioCoreMulti => ({ modo: 'multi', ...f });

/**
 * What the form becomes once the core has evaluated it: a method, currency or row method that
 * is no longer offered is replaced by the one the core took, so what is charged is what was
 * shown. Returns the same object when nothing changes.
 */
export function adoptar(f: FormularioMulti, v: VistaCobroMulti): FormularioMulti {
  let nuevo = f;
  if (v.metodo !== f.metodo) nuevo = { ...nuevo, metodo: v.metodo };
  if (v.simple && v.simple.moneda !== f.monedaPago) nuevo = { ...nuevo, monedaPago: v.simple.moneda };
  for (const fila of v.combinado?.filas ?? []) {
    if (fila.metodo !== nuevo.combinado[fila.moneda].metodo)
      nuevo = {
        ...nuevo,
        combinado: { ...nuevo.combinado, [fila.moneda]: { ...nuevo.combinado[fila.moneda], metodo: fila.metodo } },
      };
  }
  return nuevo;
}

/**
 * Whether the view on screen is the one of this form's method and currency: until it is, the
 * cashier has not seen what would be charged, and nothing is.
 */
export function muestraFormulario(f: FormularioMulti, v: VistaCobroMulti): boolean {
  return v.metodo === f.metodo && (!v.simple || v.simple.moneda === f.monedaPago);
}

/**
 * Whether a change of the form enters what is paid (an amount received, a quick amount, a
 * bill, an amount of a combined row): from then on no digit changes how the customer pays.
 */
export function entraPago(cambio: Partial<FormularioMulti>, fila?: Partial<FilaFormulario>): boolean {
  return Boolean(cambio.recibido) || cambio.billeteUno !== undefined || Boolean(fila?.monto);
}

/**
 * Where the focus is, as the dialog's keys care: a field, a select list or a text area (keys
 * are typed there), a method button, another button (one of the payment in progress:
 * currency, bill, quick amount, change, the dialog's own), or anything else (the dialog).
 */
export type FocoCobro = 'input' | 'select' | 'textarea' | 'metodo' | 'boton' | 'otro';
export type AccionCobro =
  | { tipo: 'cerrar' }
  | { tipo: 'confirmar' }
  | { tipo: 'metodo'; indice: number }
  | { tipo: 'alCampo' }
  | null;

/**
 * The dialog's keys: Escape closes; Enter and F2 confirm unless a select list or text area has
 * the focus, and Enter on a button the cashier reached with the keyboard presses that button
 * (as in every dialog: "Exacto" fills the amount, then the next Enter confirms). A digit typed
 * in a field is the field's. Outside the fields, a digit from 1 to the number of method buttons
 * chooses that button's method, but only before anything paid was entered (`comenzado`) and
 * not from a button of the payment in progress: a key never changes how the customer pays once
 * the cashier has begun entering what is paid. Any other digit goes to the payment's field.
 */
export function accionTeclaCobro(key: string, foco: FocoCobro, nMetodos: number, comenzado: boolean): AccionCobro {
  if (key === 'Escape') return { tipo: 'cerrar' };
  if (key === 'Enter' && (foco === 'boton' || foco === 'metodo')) return null;
  if (key === 'Enter' || key === 'F2') return foco === 'select' || foco === 'textarea' ? null : { tipo: 'confirmar' };
  if (foco === 'input' || foco === 'select' || foco === 'textarea' || !/^\d$/.test(key)) return null;
  const n = Number(key);
  if (!comenzado && foco !== 'boton' && n >= 1 && n <= nMetodos) return { tipo: 'metodo', indice: n - 1 };
  return { tipo: 'alCampo' };
}

export function focoDe(el: Element | null): FocoCobro {
  if (el instanceof HTMLSelectElement) return 'select';
  if (el instanceof HTMLTextAreaElement) return 'textarea';
  if (el instanceof HTMLInputElement) return 'input';
  if (el instanceof HTMLButtonElement) return el.hasAttribute('data-metodo') ? 'metodo' : 'boton';
  return 'otro';
}
