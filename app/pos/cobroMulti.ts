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

export type FocoCobro = 'input' | 'select' | 'textarea' | 'boton' | 'otro';
export type AccionCobro = { tipo: 'cerrar' } | { tipo: 'confirmar' } | { tipo: 'metodo'; indice: number } | null;

/**
 * The dialog's keys: Escape closes; Enter and F2 confirm unless a select list or text area has
 * the focus, and Enter on a button the cashier reached with the keyboard presses that button
 * (as in every dialog: "Exacto" fills the amount, then the next Enter confirms); with the focus
 * in any field nothing else; otherwise a digit from 1 to the number of method buttons chooses
 * that button.
 */
export function accionTeclaCobro(key: string, foco: FocoCobro, nMetodos: number): AccionCobro {
  if (key === 'Escape') return { tipo: 'cerrar' };
  if (key === 'Enter' && foco === 'boton') return null;
  if (key === 'Enter' || key === 'F2') return foco === 'select' || foco === 'textarea' ? null : { tipo: 'confirmar' };
  if (foco !== 'otro' && foco !== 'boton') return null;
  if (/^[1-9]$/.test(key) && Number(key) <= nMetodos) return { tipo: 'metodo', indice: Number(key) - 1 };
  return null;
}

export function focoDe(el: Element | null): FocoCobro {
  if (el instanceof HTMLSelectElement) return 'select';
  if (el instanceof HTMLTextAreaElement) return 'textarea';
  if (el instanceof HTMLInputElement) return 'input';
  if (el instanceof HTMLButtonElement) return 'boton';
  return 'otro';
}
