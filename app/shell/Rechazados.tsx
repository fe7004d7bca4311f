// What the backend refused, as the sidebar and every screen that lists its kind show it: what it
// was, its amount, the backend's reason, and the two ways to settle it: send it again (an
// explicit choice; nothing refused is sent again by itself) or discard it, after reading what
// discarding leaves. The core gives every figure and text; these parts only lay them out.
import { useState } from 'preact/hooks';

import { enviar } from '../puente/cliente';
import { fmt } from '../rules/formato';
import { Confirmar } from './Dialogo';
import { fechaRechazo } from './estadoSync';
import { textoError } from './fallos';
import { useConsulta } from './useConsulta';

export interface FilaRechazada {
  id: string;
  tipo: string; // venta, or the record's kind
  que: string;
  monto: number | null;
  unidades: number | null; // a stock adjustment's change
  motivo: string; // the backend's reason, in the owner's words
  error: string; // as the backend wrote it
  creada_at: string;
  caja_cerrada: number; // a sale refused because its cash session was closed
  puede_reintentar: boolean; // false for a cash refund already settled as a cash-out
  al_descartar: string; // what discarding it leaves
  seccion: string | null;
}

/** The amount or the units, as the row shows them beside what it was. */
export function cifraRechazo(r: FilaRechazada): string | null {
  if (r.monto !== null) return fmt(r.monto);
  if (r.unidades !== null) return `${r.unidades > 0 ? '+' : ''}${fmt(r.unidades)} u.`;
  return null;
}

export function FilaRechazo({ r }: { r: FilaRechazada }) {
  const [confirmar, setConfirmar] = useState(false);
  const [ocupado, setOcupado] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const cifra = cifraRechazo(r);
  const hacer = (pedido: Promise<unknown>, que: string) => {
    setOcupado(true);
    setError(null);
    pedido.catch((e) => setError(`${que}: ${textoError(e)}`)).finally(() => setOcupado(false));
  };
  return (
    <li class="rechazo">
      <div class="rechazo-cabeza">
        <span class="rechazo-que">{r.que}</span>
        {cifra && <span class="rechazo-cifra">{cifra}</span>}
      </div>
      <div class="rechazo-motivo">
        {fechaRechazo(r.creada_at)} · {r.motivo}
      </div>
      <div class="rechazo-acciones">
        {r.puede_reintentar && (
          <button
            type="button"
            class="enlace-barra"
            disabled={ocupado}
            onClick={() => hacer(enviar('reintentarRechazado', { id: r.id }), 'No se pudo reintentar')}
          >
            Reintentar
          </button>
        )}
        <button type="button" class="enlace-barra" disabled={ocupado} onClick={() => setConfirmar(true)}>
          Descartar
        </button>
      </div>
      {error && (
        <p class="rechazo-error" role="alert">
          {error}
        </p>
      )}
      {confirmar && (
        <Confirmar
          titulo="Descartar lo rechazado"
          texto={`¿Descartar «${r.que}${cifra ? ' · ' + cifra : ''}»? ${r.al_descartar}`}
          aceptar="Descartar"
          onAceptar={() => hacer(enviar('descartarRechazado', { id: r.id }), 'No se pudo descartar')}
          onClose={() => setConfirmar(false)}
        />
      )}
    </li>
  );
}

/** The refused records of these kinds, where the screen lists its own; nothing when there are none. */
export function RechazadosDe({ tipos }: { tipos: string[] }) {
  const filas = useConsulta('rechazados').filter((r) => tipos.includes(r.tipo));
  if (filas.length === 0) return null;
  return (
    <div class="caja-aviso aviso-rosa rechazos-seccion" role="region" aria-label="Rechazado por la nube">
      <p>
        <strong>
          {filas.length === 1 ? '1 rechazado por la nube' : `${filas.length} rechazados por la nube`}: no se reintentan
          solos.
        </strong>{' '}
        Reinténtalos cuando esté corregido, o descártalos.
      </p>
      <ul class="lista-rechazos">
        {filas.map((r) => (
          <FilaRechazo key={r.id} r={r} />
        ))}
      </ul>
    </div>
  );
}
