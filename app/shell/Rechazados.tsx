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

interface FilaProps {
  r: FilaRechazada;
  compacta: boolean;
  ocupado: boolean;
  error: string | null;
  onReintentar: () => void;
  onDescartar: () => void;
}

// In the sidebar (compacta) its time is in the row's tooltip, to keep the list short.
function FilaRechazo({ r, compacta, ocupado, error, onReintentar, onDescartar }: FilaProps) {
  const cifra = cifraRechazo(r);
  return (
    <li class="rechazo" title={compacta ? fechaRechazo(r.creada_at) : undefined}>
      <div class="rechazo-cabeza">
        <span class="rechazo-que">{r.que}</span>
        {cifra && <span class="rechazo-cifra">{cifra}</span>}
      </div>
      <div class="rechazo-motivo">{compacta ? r.motivo : `${fechaRechazo(r.creada_at)} · ${r.motivo}`}</div>
      <div class="rechazo-acciones">
        {r.puede_reintentar && (
          <button type="button" class="enlace-barra" disabled={ocupado} onClick={onReintentar}>
            Reintentar
          </button>
        )}
        <button type="button" class="enlace-barra" disabled={ocupado} onClick={onDescartar}>
          Descartar
        </button>
      </div>
      {error && (
        <p class="rechazo-error" role="alert">
          {error}
        </p>
      )}
    </li>
  );
}

/**
 * Refused records, each with its two actions. The confirmation of a discard opens outside the
 * list, which scrolls and fades at its edge.
 */
export function ListaRechazos({ filas, compacta = false }: { filas: FilaRechazada[]; compacta?: boolean }) {
  const [descartar, setDescartar] = useState<FilaRechazada | null>(null);
  const [ocupados, setOcupados] = useState<Record<string, boolean>>({});
  const [errores, setErrores] = useState<Record<string, string>>({});
  const hacer = (id: string, pedido: Promise<unknown>, que: string) => {
    setOcupados((o) => ({ ...o, [id]: true }));
    setErrores(({ [id]: _, ...resto }) => resto);
    pedido
      .catch((e) => setErrores((x) => ({ ...x, [id]: `${que}: ${textoError(e)}` })))
      .finally(() => setOcupados(({ [id]: _, ...resto }) => resto));
  };
  const cifra = descartar && cifraRechazo(descartar);
  return (
    <>
      <ul class="lista-rechazos">
        {filas.map((r) => (
          <FilaRechazo
            key={r.id}
            r={r}
            compacta={compacta}
            ocupado={!!ocupados[r.id]}
            error={errores[r.id] ?? null}
            onReintentar={() => hacer(r.id, enviar('reintentarRechazado', { id: r.id }), 'No se pudo reintentar')}
            onDescartar={() => setDescartar(r)}
          />
        ))}
      </ul>
      {descartar && (
        <Confirmar
          titulo="Descartar lo rechazado"
          texto={`¿Descartar «${descartar.que}${cifra ? ' · ' + cifra : ''}»? ${descartar.al_descartar}`}
          aceptar="Descartar"
          onAceptar={() =>
            hacer(descartar.id, enviar('descartarRechazado', { id: descartar.id }), 'No se pudo descartar')
          }
          onClose={() => setDescartar(null)}
        />
      )}
    </>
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
          {filas.length === 1
            ? '1 rechazado por la nube: no se reintenta solo.'
            : `${filas.length} rechazados por la nube: no se reintentan solos.`}
        </strong>{' '}
        {filas.length === 1 ? 'Reinténtalo' : 'Reinténtalos'} cuando esté corregido, o{' '}
        {filas.length === 1 ? 'descártalo' : 'descártalos'}.
      </p>
      <ListaRechazos filas={filas} />
    </div>
  );
}
