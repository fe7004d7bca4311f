// The screens' side of the charge, held by the main shell (see estadoVenta): it asks the
// core whether a checkout may open, shows the dialog, hands the typed form to `cobrar` and
// shows the answer (the message, the post-sale dialog of the visual look, the WhatsApp offer,
// a failed print with its retry). Everything that decides or writes is the core's.
import { MessageCircle } from 'lucide-preact';
import type { JSX } from 'preact';
import { useEffect, useRef, useState } from 'preact/hooks';

import { DialogoWhatsApp } from '../output/DialogoWhatsApp';
import { imprimirVenta } from '../output/impresion';
import type { TicketVenta } from '../output/registros';
import type { EstadoImpresion } from '../output/useImpresion';
import { enHost, enviar, on } from '../puente/cliente';
import { textoError } from '../shell/estadoSync';
import {
  esCobro,
  esCobroHecho,
  type FormularioSimple,
  type ImpresionVenta,
  type PropsCobro,
} from './cobro';
import type { FormularioCoreMulti } from './cobroMulti';
import { DialogoCobro } from './DialogoCobro';
import { DialogoPostVenta } from './DialogoPostVenta';

/** How long the WhatsApp offer of the last sale stays. */
export const OFERTA_WHATSAPP_MS = 20_000;

interface Opciones {
  avisar: (texto: string, ms?: number) => void;
  impresion: EstadoImpresion;
  carritoVacio: boolean;
  pais: string;
  enLinea: boolean;
  /** The signed-in user's profile name, when known. */
  atendio: string | null;
  /** Whether the sale screen is on screen: its post-sale and WhatsApp dialogs show only there. */
  enVenta: boolean;
}

export interface Cobro {
  /**
   * The charge gate; `abrirCaja` opens the opening dialog when the core asks for it. Ends
   * once the core answered and what it said is set to show.
   */
  abrir: (abrirCaja: () => void) => Promise<void>;
  abierto: boolean;
  /** Whether one of its dialogs is open or set to open now, before the next render shows it. */
  abiertoAhora: () => boolean;
  dialogos: JSX.Element;
  botonOferta: JSX.Element | null;
}

type Abierto =
  | { tipo: 'cobro'; apertura: PropsCobro }
  | { tipo: 'postVenta'; ventaId: string; ticket: TicketVenta }
  | { tipo: 'whatsapp' };

export function useCobro({ avisar, impresion, carritoVacio, pais, enLinea, atendio, enVenta }: Opciones): Cobro {
  const [abierto, setAbiertoEstado] = useState<Abierto | null>(null);
  // What is set to show, at once: the sale screen holds a scan typed behind a dialog until it closes.
  const abiertoYa = useRef<Abierto | null>(null);
  const setAbierto = (a: Abierto | null) => {
    abiertoYa.current = a;
    setAbiertoEstado(a);
  };
  const [oferta, setOferta] = useState<{ ticket: TicketVenta; telefono: string } | null>(null);
  const [whatsapp, setWhatsapp] = useState<{ ticket: TicketVenta; telefono: string } | null>(null);
  const relojOferta = useRef<ReturnType<typeof setTimeout>>();
  const ultimaVenta = useRef<string | null>(null);

  useEffect(() => () => clearTimeout(relojOferta.current), []);
  // The offer goes as soon as the next cart gets a line.
  useEffect(() => {
    if (!carritoVacio) setOferta(null);
  }, [carritoVacio]);

  // The classic screen's print, told when it failed; "Reintentar" prints the same ticket.
  useEffect(
    () =>
      on('impresionVenta', (d) => {
        const e = d as ImpresionVenta | null;
        const venta = ultimaVenta.current;
        if (!e || e.impreso || !venta || venta !== e.ventaId) return;
        let primera = true;
        void impresion.imprimir(async () => {
          if (!primera) return imprimirVenta(venta);
          primera = false;
          return { impreso: false, error: e.error ?? 'No se pudo imprimir el ticket' };
        });
      }),
    [impresion.imprimir],
  );

  const abrir = (abrirCaja: () => void) => {
    if (abiertoYa.current) return Promise.resolve();
    return enviar('abrirCobro')
      .then((a) => {
        if (esCobro(a)) setAbierto({ tipo: 'cobro', apertura: a });
        else if ('mensaje' in a) {
          avisar(a.mensaje, a.ms ?? 3500);
          if (a.abrirCaja) abrirCaja();
        }
      })
      .catch((e) => avisar(textoError(e), 3500));
  };

  const cobrar = (apertura: PropsCobro, formulario: FormularioSimple | FormularioCoreMulti) => {
    // The dialog closes first; the core drops a second answer while this one runs.
    setAbierto(null);
    enviar('cobrar', { version: apertura.version, formulario })
      .then((r) => {
        if (!esCobroHecho(r)) return;
        ultimaVenta.current = r.ventaId;
        avisar(r.mensaje, 3500);
        clearTimeout(relojOferta.current);
        setOferta({ ticket: r.ticket, telefono: r.telefono });
        relojOferta.current = setTimeout(() => setOferta(null), OFERTA_WHATSAPP_MS);
        if (r.postVenta) setAbierto({ tipo: 'postVenta', ventaId: r.ventaId, ticket: r.ticket });
        // Outside the program the core prints nothing: the classic screen opens the page's print.
        else if (!enHost) void imprimirVenta(r.ventaId);
      })
      .catch((e) => avisar(textoError(e) || 'No se pudo guardar la venta local.', 3500));
  };

  const cerrar = () => setAbierto(null);
  const abrirWhatsApp = (datos: { ticket: TicketVenta; telefono: string }) => {
    clearTimeout(relojOferta.current);
    setOferta(null);
    setWhatsapp(datos);
    setAbierto({ tipo: 'whatsapp' });
  };

  const dialogos = (
    <>
      {abierto?.tipo === 'cobro' && (
        <DialogoCobro
          apertura={abierto.apertura}
          onPick={(f) => cobrar(abierto.apertura, f)}
          onClose={cerrar}
        />
      )}
      {enVenta && abierto?.tipo === 'postVenta' && (
        <DialogoPostVenta
          ticket={abierto.ticket}
          atendio={atendio}
          enLinea={enLinea}
          onNoImprimir={cerrar}
          onWhatsApp={() => abrirWhatsApp({ ticket: abierto.ticket, telefono: oferta?.telefono ?? '' })}
          onImprimir={() => {
            const ventaId = abierto.ventaId;
            cerrar();
            void impresion.imprimir(() => imprimirVenta(ventaId));
          }}
        />
      )}
      {enVenta && abierto?.tipo === 'whatsapp' && whatsapp && (
        <DialogoWhatsApp
          ticket={whatsapp.ticket}
          telefonoInicial={whatsapp.telefono}
          pais={pais === 'VE' ? 'VE' : 'CL'}
          onClose={cerrar}
        />
      )}
    </>
  );

  // Shown by the screen only while the cart is empty.
  const botonOferta =
    oferta && carritoVacio ? (
      <button type="button" class="boton boton-secundario oferta-whatsapp" onClick={() => abrirWhatsApp(oferta)}>
        <MessageCircle size={16} /> Enviar ticket por WhatsApp
      </button>
    ) : null;

  return { abrir, abierto: abierto !== null, abiertoAhora: () => abiertoYa.current !== null, dialogos, botonOferta };
}
