// The records the receipts print, as the screens hand them to the core (`imprimirTicket`,
// `imprimirCierre`, …). The core checks every field; these types keep the callers honest.

export interface LineaTicket {
  nombre: string;
  cantidad: number;
  precio: number;
}

export interface TicketVenta {
  negocio?: string | null;
  fecha: string;
  numero: string;
  folio?: number | null;
  lineas: LineaTicket[];
  total: number;
  refUsd?: string | null;
  detallePago?: string | null;
  direccion?: string | null;
  rut?: string | null;
  comprobante?: string;
  domicilio?: boolean;
  moneda: string;
  mensaje?: string | null;
  logoUrl?: string | null;
  cliente?: string | null;
  formaPago?: string | null;
  pagoCon?: number | null;
  cambio?: number | null;
  voucher?: string | null;
  /** Absent counts as true. */
  abrirCajon?: boolean;
  copia?: boolean;
}

export interface ReporteCierre {
  negocio?: string | null;
  rut?: string | null;
  logoUrl?: string | null;
  apertura: string;
  cierre: string;
  cajero: string;
  ciego: boolean;
  numVentas: number;
  totalVentas: number;
  items: { nombre: string; cantidad: number; subtotal: number; mayoreo: boolean }[];
  mayoreoTotal: number;
  domicilios: number;
  fondo: number;
  entradas: number;
  salidas: number;
  efectivo: { moneda: string; esperado: number; contado: number; dif: number }[];
  electronico: { moneda: string; metodo: string; monto: number }[];
  declarado: { moneda: string; metodo: string; esperado: number; declarado: number; dif: number }[];
  motivo?: string | null;
}

/** The customer display's record; every amount is a ready text. */
export interface EstadoPantallaCliente {
  negocio: string;
  logoUrl?: string | null;
  lineas: { nombre: string; cantidad: string; total: string }[];
  total: string;
  ref?: string | null;
  estado: 'venta' | 'gracias' | 'espera';
  vuelto?: string | null;
  /** Set by the core when it is published. */
  ts?: number;
}
