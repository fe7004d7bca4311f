// The records of the receipts as the core hands them to the screens: a sale's ticket (the
// post-sale dialog, the WhatsApp text) and the customer display's record. Screens print by
// naming the sale or the close, never by handing a record back.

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
