// What the sale screen keeps while the cashier visits another section, held by the main shell
// for as long as it is mounted: the cart record the core pushes, the texts typed in the
// screen's fields, its message line, the print state and the charge (the checkout, the
// post-sale dialog and the WhatsApp offer of the last sale). The checkout shows over whatever
// section is on screen; the post-sale dialog and the offer's WhatsApp dialog belong to the
// sale screen and show again when the cashier comes back to it.
import { createContext, type ComponentChildren } from 'preact';
import { useCallback, useContext, useEffect, useRef, useState } from 'preact/hooks';

import { useImpresion, type EstadoImpresion } from '../output/useImpresion';
import { enviar } from '../puente/cliente';
import { AvisoDialogo, type AvisoNumerado } from '../shell/Dialogo';
import { Shell } from '../shell/contextoShell';
import { useEvento } from '../shell/useConsulta';
import { useCobro, type Cobro } from './useCobro';
import { carritoVacio, leerRegistro } from './vender';

/** What is typed in the sale screen's fields. */
export interface TextosVenta {
  codigo: string;
  busqueda: string;
  rut: string;
  /** The manual price being typed on one line. */
  precioManual: { lineaId: string; texto: string } | null;
}

export const textosVaciosVenta: TextosVenta = { codigo: '', busqueda: '', rut: '', precioManual: null };

export interface EstadoVenta {
  /** The core's cart record as last pushed (null until the first one). */
  crudo: unknown;
  textos: TextosVenta;
  fijarTextos: (cambio: Partial<TextosVenta>) => void;
  /** The message line under the totals: one text at a time, for its own time. */
  mensaje: string | null;
  /** The same, numbered, for the dialogs: each shows only what was said after it opened. */
  aviso: AvisoNumerado | null;
  /** `alDialogo`: said for the dialog the same action opens, which shows it too. */
  avisar: (texto: string, ms?: number, alDialogo?: boolean) => void;
  /** Takes `texto` off the message line when it still shows there (what it said was answered). */
  retirar: (texto: string) => void;
  impresion: EstadoImpresion;
  cobro: Cobro;
}

export const VentaShell = createContext<EstadoVenta | null>(null);

interface Props {
  /** Whether the sale screen is the section on screen. */
  enVenta: boolean;
  children: ComponentChildren;
}

export function EstadoVentaShell({ enVenta, children }: Props) {
  const shell = useContext(Shell);
  const crudo = useEvento('carrito', null, () => enviar('carritoActual'));
  const carrito = leerRegistro(crudo) ?? carritoVacio;
  const [textos, setTextos] = useState<TextosVenta>(textosVaciosVenta);
  const fijarTextos = useCallback((cambio: Partial<TextosVenta>) => setTextos((t) => ({ ...t, ...cambio })), []);

  const [aviso, setAviso] = useState<AvisoNumerado | null>(null);
  const avisos = useRef(0);
  const relojMensaje = useRef<ReturnType<typeof setTimeout>>();
  const avisar = useCallback((texto: string, ms = 2500, alDialogo = false) => {
    clearTimeout(relojMensaje.current);
    setAviso({ texto, n: ++avisos.current, alDialogo });
    relojMensaje.current = setTimeout(() => setAviso(null), ms);
  }, []);
  const retirar = useCallback((texto: string) => setAviso((a) => (a?.texto === texto ? null : a)), []);
  const mensaje = aviso?.texto ?? null;
  useEffect(() => () => clearTimeout(relojMensaje.current), []);

  const impresion = useImpresion();
  const cobro = useCobro({
    avisar,
    impresion,
    carritoVacio: carrito.lineas.length === 0,
    pais: carrito.funciones.pais,
    enLinea: shell?.enLinea ?? true,
    atendio: shell?.usuarioNombre || null,
    enVenta,
  });

  return (
    <VentaShell.Provider value={{ crudo, textos, fijarTextos, mensaje, aviso, avisar, retirar, impresion, cobro }}>
      {children}
      {/* What is said while a charge's dialog is open shows inside it, never under its backdrop. */}
      <AvisoDialogo.Provider value={aviso}>{cobro.dialogos}</AvisoDialogo.Provider>
    </VentaShell.Provider>
  );
}
