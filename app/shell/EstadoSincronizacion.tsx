// The sidebar's status box: online dot and unsent count, the forced sync, the last sync,
// the version line, the cash boxes and records that did not upload, and their repairs.
import { KeyRound, RefreshCw } from 'lucide-preact';
import { useState } from 'preact/hooks';

import { fmt } from '../rules/formato';
import { Confirmar } from './Dialogo';
import { fechaRechazo, horaUltimaSync, type EstadoSync } from './estadoSync';

export interface FilaRechazada {
  que: string;
  error: string;
  creada_at: string;
}

export interface CajaPorSubir {
  id: string;
  estado: string;
  error?: string | null;
  cierre_forzado?: number | null;
}

export interface CajaActual {
  id: string;
  esMia: boolean;
}

interface Props {
  enLinea: boolean;
  porSubir: number;
  sync: EstadoSync;
  version: string;
  productos: number;
  ventas: number;
  rechazadas: FilaRechazada[];
  cajasPorSubir: CajaPorSubir[];
  caja: CajaActual | null;
  onSincronizar: () => void;
  onReintentar: () => void;
  onReasignar: (sesionId: string) => void;
  onForzarCierre: (cajaId: string) => void;
  onClave: () => void;
}

const textos = {
  forzar: '¿Subir el cierre igual? Lo rechazado de ese turno quedará fuera de ese cierre y tendrás que corregirlo aparte.',
  reasignar:
    'Hay ventas de un turno que ya se cerró. ¿Registrarlas en la caja abierta ahora? Su dinero quedará contado en ESTE turno.',
};

export function EstadoSincronizacion(p: Props) {
  const [confirmar, setConfirmar] = useState<{ texto: string; accion: () => void } | null>(null);
  const hora = horaUltimaSync(p.sync.ultimaSync);
  const cajas = p.cajasPorSubir.filter((c) => c.error || c.estado === 'cerrada');
  const hayCerrada = p.rechazadas.some((r) => r.error.toLowerCase().includes('cerrada'));

  return (
    <div class="estado-sync">
      <div class="estado-linea">
        <span class={p.enLinea ? 'punto-estado en-linea' : 'punto-estado sin-conexion'} />
        <span class="estado-texto">{p.enLinea ? 'Datos al día' : 'Sin conexión'}</span>
        <span class="pildora">Por subir: {p.porSubir}</span>
      </div>
      <button type="button" class="boton-barra" disabled={p.sync.sincronizando} onClick={p.onSincronizar}>
        <RefreshCw size={15} class={p.sync.sincronizando ? 'gira' : ''} />
        {p.sync.sincronizando ? 'Sincronizando…' : 'Sincronizar ahora'}
      </button>
      {hora && <p class="estado-detalle">Actualizado {hora}</p>}
      <p class="estado-detalle">
        v{p.version || '—'} · {fmt(p.productos)} prod · {fmt(p.ventas)} ventas
      </p>

      {cajas.length > 0 && (
        <div class="caja-aviso aviso-ambar">
          {cajas.map((c) => (
            <p key={c.id}>
              · {c.estado === 'cerrada' ? 'Cierre de caja por subir' : 'Caja por subir'}
              {c.error ? ': ' + c.error : ''}
              {c.estado === 'cerrada' && c.error && c.cierre_forzado !== 1 && (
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
        <div class="caja-aviso aviso-rosa">
          <p>
            <strong>{p.rechazadas.length} sin subir: la nube la(s) rechazó.</strong>
          </p>
          {p.rechazadas.slice(0, 3).map((r, i) => (
            <p key={i} class="fila-rechazada">
              · {r.que} {fechaRechazo(r.creada_at)}: {r.error}
            </p>
          ))}
          <p>Siguen guardadas aquí y se reintentan solas. Las demás ventas suben normal.</p>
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
          <button type="button" class="boton-barra" disabled={p.sync.sincronizando} onClick={p.onReintentar}>
            Reintentar ahora
          </button>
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
