// What the core's cash summary (`resumenCaja`) and close evaluation hand the screens.
export interface CajaAbierta {
  id: string;
  cajero_id: string | null;
  apertura_monto: number;
  apertura_at: string;
  origen: 'local' | 'nube';
}

export interface MovimientoCaja {
  id: string;
  tipo: 'entrada' | 'salida';
  monto: string;
  motivo: string | null;
  created_at: string | null;
}

export interface CajaPorSubirFila {
  id: string;
  estado: string;
  apertura_at?: string;
  error?: string | null;
  cierre_forzado?: number | null;
}

export interface Referencia {
  moneda: string;
  metodo: string;
  monto: number;
  referencia: string | null;
  folio: string | null;
  hora: string;
}

/**
 * The cash summary. In a blind count (`ciego`) the core leaves out every figure that tells what
 * the drawer should hold: the takings per method, the sales' cash, the expected cash, the refunds
 * and the cash and electronic takings per currency.
 */
export interface ResumenCaja {
  caja: CajaAbierta | null;
  uid: string | null;
  rol: string | null;
  duenoNombre: string;
  esMia: boolean;
  porMetodo?: Record<string, number>;
  nVentas: number;
  movs: MovimientoCaja[];
  entradas: number;
  salidas: number;
  fondo: number;
  efectivoVentas?: number;
  esperado?: number;
  devoluciones?: number;
  /** Electronic takings of the session per currency and method (no zero rows). */
  electronico?: { moneda: string; metodo: string; monto: number }[];
  /** The shift's cash per currency, without the fund; the pesos with cash in and out. */
  efectivoTurno?: { moneda: string; monto: number }[];
  porSubir: CajaPorSubirFila[];
  multiMoneda: boolean;
  ciego: boolean;
}

export interface FilaEfectivoCierre {
  moneda: string;
  etiqueta: string;
  esperado?: number;
  vacio: boolean;
  dif?: number;
}

export interface FilaElectronicaCierre extends FilaEfectivoCierre {
  clave: string;
  metodo: string;
  nombre: string;
  referencias: Referencia[];
}

export interface EvaluacionCierre {
  multiMoneda: boolean;
  ciego: boolean;
  moneda: string;
  fondo: number;
  efectivoVentas?: number;
  entradas: number;
  salidas: number;
  esperado?: number;
  turno: {
    ventaProductos: number;
    mayoreoTotal: number;
    domicilios: number;
    items: { nombre: string; cantidad: number; subtotal: number; mayoreo: boolean }[];
    recibido: { moneda: string; etiqueta: string; neto: number }[];
  };
  simple?: { vacio: boolean; dif: number };
  efectivo?: FilaEfectivoCierre[];
  electronicoFilas?: FilaElectronicaCierre[];
  errores: Record<string, string>;
  valido: boolean;
  hayDiferencia?: boolean;
  pideMotivo: boolean;
  diferencia?: number;
}

export interface ResultadoCierre {
  ciego: boolean;
  esperado: number | null;
  contado: number;
  diferencia: number | null;
  porMoneda: { moneda: string; esperado: number; contado: number; dif: number }[] | null;
}

/** es-CO "15/06, 09:30"-style time of an ISO instant. */
export function horaCorta(iso: string | null | undefined, conFecha = true): string {
  if (!iso) return '';
  const d = new Date(iso);
  if (Number.isNaN(d.getTime())) return '';
  return d.toLocaleString(
    'es-CO',
    conFecha
      ? { day: '2-digit', month: '2-digit', hour: '2-digit', minute: '2-digit' }
      : { hour: '2-digit', minute: '2-digit' },
  );
}
