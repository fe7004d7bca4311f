// The sidebar's status box: what the last pass said and the unsent count, the forced sync,
// the last sync, the version line, what did not upload (cash boxes, refused rows, a former
// business's records) with their repairs, and what failed of what the user asked for. The
// refused rows wait for a person: each is sent again or discarded here, or where its kind is
// listed.
import { KeyRound, LogIn, RefreshCw, X } from 'lucide-preact';
import { useState } from 'preact/hooks';

import { fmt } from '../rules/formato';
import { Confirmar } from './Dialogo';
import { horaUltimaSync, titularEstado, type EstadoSync } from './estadoSync';
import { ListaRechazos, type FilaRechazada } from './Rechazados';

export interface CajaPorSubir {
  id: string;
  estado: string;
  error?: string | null;
  puede_forzar?: number | null;
}

export interface CajaActual {
  id: string;
  esMia: boolean;
}

interface Props {
  enLinea: boolean;
  porSubir: number | null; // null while it can't be read
  otroNegocio: number;
  sync: EstadoSync;
  version: string;
  productos: number;
  ventas: number | null;
  rechazadas: FilaRechazada[];
  cajasPorSubir: CajaPorSubir[];
  caja: CajaActual | null;
  aviso: string | null;
  onCerrarAviso: () => void;
  onSincronizar: () => void;
  onReintentar: () => void;
  onReasignar: (sesionId: string) => void;
  onForzarCierre: (cajaId: string) => void;
  onEntrar: () => void;
  onClave: () => void;
}

const textos = {
  forzar: '¿Subir el cierre igual? Lo rechazado de ese turno quedará fuera de ese cierre y tendrás que corregirlo aparte.',
  reasignar:
    'Hay ventas rechazadas porque su caja ya se cerró. ¿Registrarlas en tu caja abierta ahora? Su dinero quedará contado en ESTE turno: si su efectivo quedó en el cajón del turno cerrado, pásalo a este cajón.',
};

export function EstadoSincronizacion(p: Props) {
  const [confirmar, setConfirmar] = useState<{ texto: string; accion: () => void } | null>(null);
  const hora = horaUltimaSync(p.sync.ultimaSync);
  const titular = titularEstado(p.sync, p.enLinea, p.porSubir);
  const hayCerrada = p.rechazadas.some((r) => r.caja_cerrada === 1);
  const hayReintentable = p.rechazadas.some((r) => r.puede_reintentar);
  const sinSesion = p.sync.estado === 'sesionVencida' || p.sync.estado === 'sinSesion';
  // The reason shows whenever the title is not green (the window's own offline report has none),
  // unless all it says is what the refused box below lists.
  const soloRechazos = p.sync.estado === 'sinSubir' && p.rechazadas.length > 0 && p.sync.sinSubir === p.rechazadas.length;
  const motivo = titular.tono !== 'verde' && p.enLinea && !sinSesion && !soloRechazos ? p.sync.motivo : null;

  return (
    <div class="estado-sync" data-estado={p.sync.estado}>
      <div class="estado-linea">
        <span class={'punto-estado ' + titular.tono} />
        <span class="estado-texto">{titular.texto}</span>
        <span class="pildora">Por subir: {p.porSubir === null ? '—' : p.porSubir}</span>
      </div>
      {motivo && <p class="estado-motivo">{motivo}</p>}

      {sinSesion && (
        <div class="caja-aviso aviso-ambar aviso-sesion" role="status">
          <p>{p.sync.motivo}</p>
          <button type="button" class="boton-barra boton-aviso" onClick={p.onEntrar}>
            <LogIn size={15} /> Entrar de nuevo
          </button>
        </div>
      )}

      {p.aviso && (
        <div class="caja-aviso aviso-rosa aviso-accion" role="alert">
          <p>{p.aviso}</p>
          <button type="button" class="cerrar-aviso" aria-label="Cerrar aviso" onClick={p.onCerrarAviso}>
            <X size={14} />
          </button>
        </div>
      )}

      <button type="button" class="boton-barra" disabled={p.sync.sincronizando} onClick={p.onSincronizar}>
        <RefreshCw size={15} class={p.sync.sincronizando ? 'gira' : ''} />
        {p.sync.sincronizando ? 'Sincronizando…' : 'Sincronizar ahora'}
      </button>
      {hora && <p class="estado-detalle">Actualizado {hora}</p>}
      <p class="estado-detalle">
        v{p.version || '—'} · {fmt(p.productos)} prod · {p.ventas === null ? '—' : fmt(p.ventas)} ventas
      </p>

      {p.cajasPorSubir.length > 0 && (
        <div class="caja-aviso aviso-ambar">
          {p.cajasPorSubir.map((c) => (
            <p key={c.id}>
              · {c.estado === 'cerrada' ? 'Cierre de caja por subir' : 'Caja por subir'}
              {c.error ? ': ' + c.error : ''}
              {c.puede_forzar === 1 && (
                <>
                  {' '}
                  <button
                    type="button"
                    class="enlace-barra"
                    onClick={() => setConfirmar({ texto: textos.forzar, accion: () => p.onForzarCierre(c.id) })}
                  >
                    Subir cierre igual
                  </button>
                </>
              )}
            </p>
          ))}
        </div>
      )}

      {p.rechazadas.length > 0 && (
        <div class="caja-aviso aviso-rosa caja-rechazos">
          <p>
            <strong>
              {p.rechazadas.length === 1
                ? '1 registro rechazado por la nube'
                : `${p.rechazadas.length} registros rechazados por la nube`}
            </strong>
            {p.rechazadas.length === 1 ? ': no se reintenta solo.' : ': no se reintentan solos.'}
          </p>
          <ListaRechazos filas={p.rechazadas} compacta />
          {p.caja && p.caja.esMia && hayCerrada && (
            <button
              type="button"
              class="boton-barra"
              onClick={() => {
                const id = p.caja!.id;
                setConfirmar({ texto: textos.reasignar, accion: () => p.onReasignar(id) });
              }}
            >
              Pasar a la caja actual
            </button>
          )}
          {hayReintentable && (
            <button type="button" class="boton-barra" disabled={p.sync.sincronizando} onClick={p.onReintentar}>
              Reintentar ahora
            </button>
          )}
        </div>
      )}

      {p.otroNegocio > 0 && (
        <div class="caja-aviso aviso-ambar aviso-otro-negocio">
          <p>
            <strong>
              {p.otroNegocio} {p.otroNegocio === 1 ? 'registro' : 'registros'} de otro negocio sin subir
            </strong>
            : entra con ese negocio para subirlos.
          </p>
        </div>
      )}

      {p.sync.errorSync && (
        <div class="caja-aviso aviso-ambar">
          <p>
            <strong>Por qué hay 0 productos:</strong> {p.sync.errorSync}
          </p>
        </div>
      )}

      <button type="button" class="boton-barra" onClick={p.onClave}>
        <KeyRound size={15} /> Clave de entrada
      </button>

      {confirmar && (
        <Confirmar texto={confirmar.texto} onAceptar={confirmar.accion} onClose={() => setConfirmar(null)} />
      )}
    </div>
  );
}
