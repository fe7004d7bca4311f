// After a charge on the visual look: what was sold and how, then whether to print. "No
// imprimir" holds the focus, so an Enter pressed out of habit prints nothing; the arrows
// move between the three buttons. A press on the backdrop does nothing (the cashier must
// choose), Escape is "No imprimir".
import { MessageCircle, Printer } from 'lucide-preact';
import { useRef } from 'preact/hooks';

import type { TicketVenta } from '../output/registros';
import { dineroTicket } from '../rules/formato';
import { Dialogo } from '../shell/Dialogo';
import './cobro.css';

interface Props {
  ticket: TicketVenta;
  atendio: string | null;
  enLinea: boolean;
  onNoImprimir: () => void;
  onWhatsApp: () => void;
  onImprimir: () => void;
}

export function DialogoPostVenta({ ticket, atendio, enLinea, onNoImprimir, onWhatsApp, onImprimir }: Props) {
  const botones = useRef<(HTMLButtonElement | null)[]>([]);
  const flechas = (e: KeyboardEvent) => {
    if (e.key !== 'ArrowLeft' && e.key !== 'ArrowRight') return false;
    const i = botones.current.findIndex((b) => b === document.activeElement);
    const siguiente = Math.min(2, Math.max(0, (i < 0 ? 0 : i) + (e.key === 'ArrowRight' ? 1 : -1)));
    botones.current[siguiente]?.focus();
    return true;
  };

  const filas: [string, string][] = [['Total', dineroTicket(ticket.total, ticket.moneda)]];
  if (ticket.formaPago) filas.push(['Pago', ticket.formaPago]);
  if (ticket.detallePago) filas.push(['', ticket.detallePago]);
  if (ticket.cambio != null && ticket.cambio > 0) filas.push(['Vuelto', dineroTicket(ticket.cambio, ticket.moneda)]);
  if (ticket.voucher) filas.push(['Referencia', ticket.voucher]);
  if (ticket.cliente) filas.push(['Cliente', ticket.cliente]);
  if (atendio) filas.push(['Atendió', atendio]);

  return (
    <Dialogo
      titulo="Venta completada"
      conTitulo={false}
      ancho={460}
      cierraConFondo={false}
      onClose={onNoImprimir}
      onTecla={flechas}
    >
      <div class="cobro">
        <p class="post-venta-titulo">¡Venta completada! ✓</p>
        <dl class="cobro-resumen">
          {filas.map(([dt, dd], i) => (
            <div key={i}>
              <dt>{dt}</dt>
              <dd>{dd}</dd>
            </div>
          ))}
          {ticket.domicilio && <p>🏍️ A domicilio</p>}
        </dl>
        <p class="post-venta-nota">
          {enLinea ? 'El folio llega al sincronizar.' : 'Sin internet: la venta sube sola al volver.'}
        </p>
        <p class="post-venta-pregunta">¿Imprimir el ticket?</p>
        <div class="post-venta-botones">
          <button ref={(b) => {
              botones.current[0] = b;
            }} type="button" class="boton boton-secundario" autoFocus onClick={onNoImprimir}>
            No imprimir
          </button>
          <button ref={(b) => {
              botones.current[1] = b;
            }} type="button" class="boton boton-secundario" onClick={onWhatsApp}>
            <MessageCircle size={16} /> WhatsApp
          </button>
          <button ref={(b) => {
              botones.current[2] = b;
            }} type="button" class="boton boton-primario" onClick={onImprimir}>
            <Printer size={16} /> Imprimir
          </button>
        </div>
      </div>
    </Dialogo>
  );
}
