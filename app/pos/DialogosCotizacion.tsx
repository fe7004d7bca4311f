// The quote dialogs of the sale screen: save the cart as a quote, and the open quotes with
// their search, WhatsApp, void and "Cobrar" (load into the cart). The core builds, saves,
// merges and prices every quote; these forms hold only what is typed.
import { MessageCircle, Save, Trash2 } from 'lucide-preact';
import { useState } from 'preact/hooks';

import { fmt } from '../rules/formato';
import { largos } from '../rules/vocabulario';
import { Confirmar, Dialogo } from '../shell/Dialogo';
import { useConsulta } from '../shell/useConsulta';
import { useEnvio } from '../shell/useEnvio';
import './ventas-cotizaciones.css';

/** One open quote as the core lists it. */
export interface FilaCotizacion {
  id: string;
  numero: string | null;
  cliente_nombre: string | null;
  cliente_telefono: string | null;
  nota: string | null;
  total: number;
  unidades: number;
  creada: string;
  vence: string;
  vigente: boolean;
  whatsapp: string;
}

export interface DatosCotizacion {
  nombre: string;
  telefono: string;
  nota: string;
}

export function DialogoGuardarCotizacion(props: {
  total: number;
  nombreInicial: string;
  telefonoInicial: string;
  notaInicial: string;
  /** Saves the quote; rejects with the failure to show. */
  onGuardar: (datos: DatosCotizacion) => Promise<unknown>;
  onClose: () => void;
}) {
  const [nombre, setNombre] = useState(props.nombreInicial);
  const [telefono, setTelefono] = useState(props.telefonoInicial);
  const [nota, setNota] = useState(props.notaInicial);
  const { ocupado: guardando, error, correr } = useEnvio();

  const guardar = () => correr(() => props.onGuardar({ nombre, telefono, nota }));

  return (
    <Dialogo titulo=" Guardar cotización" onClose={props.onClose} ancho={420}>
      <form
        class="dialogo-cotizacion"
        noValidate
        onSubmit={(e) => {
          e.preventDefault();
          void guardar();
        }}
      >
        <p class="texto-dialogo">Total {fmt(props.total)}. El precio vale 7 días; se cobra completo al retirar.</p>
        <label class="campo">
          <span>Cliente</span>
          <input
            type="text"
            autoFocus
            autoComplete="off"
            placeholder="Nombre del cliente"
            value={nombre}
            maxLength={largos.nombre}
            onInput={(e) => setNombre(e.currentTarget.value)}
          />
        </label>
        <label class="campo">
          <span>Celular (para mandarla por WhatsApp)</span>
          <input
            type="tel"
            inputMode="tel"
            autoComplete="off"
            placeholder="Opcional"
            value={telefono}
            maxLength={largos.referencia}
            onInput={(e) => setTelefono(e.currentTarget.value)}
          />
        </label>
        <label class="campo">
          <span>Nota</span>
          <input
            type="text"
            autoComplete="off"
            placeholder="Ej. retira el sábado"
            value={nota}
            maxLength={largos.texto}
            onInput={(e) => setNota(e.currentTarget.value)}
          />
        </label>
        {error && (
          <p class="error-cotizacion" role="alert">
            {error}
          </p>
        )}
        <div class="botones-dialogo">
          <button type="button" class="boton boton-secundario" onClick={props.onClose}>
            Cancelar
          </button>
          <button type="submit" class="boton boton-primario" disabled={guardando}>
            <Save size={16} /> {guardando ? 'Guardando…' : 'Guardar'}
          </button>
        </div>
      </form>
    </Dialogo>
  );
}

/** "¿Anular la cotización #12 de Ana?", each part only when the quote has it. */
export function preguntaAnular(c: Pick<FilaCotizacion, 'numero' | 'cliente_nombre'>): string {
  return `¿Anular la cotización${c.numero ? ` #${c.numero}` : ''}${c.cliente_nombre ? ` de ${c.cliente_nombre}` : ''}?`;
}

export function DialogoCotizaciones(props: {
  onCobrar: (c: FilaCotizacion) => void;
  /** Voids the quote; rejects with the failure to show. */
  onAnular: (c: FilaCotizacion) => Promise<unknown>;
  onWhatsApp: (c: FilaCotizacion) => void;
  onClose: () => void;
}) {
  const [busqueda, setBusqueda] = useState('');
  const cotizaciones = useConsulta('cotizacionesAbiertas', { busqueda });
  const [anular, setAnular] = useState<FilaCotizacion | null>(null);
  const { error, correr, setError } = useEnvio();

  return (
    <Dialogo titulo={`Cotizaciones abiertas (${cotizaciones.length})`} onClose={props.onClose} ancho={620}>
      <div class="lista-cotizaciones">
        <input
          type="search"
          class="buscar-cotizacion"
          autoFocus
          autoComplete="off"
          placeholder="Buscar por cliente o número"
          aria-label="Buscar cotización"
          value={busqueda}
          onInput={(e) => setBusqueda(e.currentTarget.value)}
        />
        <div class="filas-cotizacion">
          {cotizaciones.length === 0 ? (
            <p class="vacio-cotizacion">No hay cotizaciones abiertas. Arma la venta y toca «Guardar cotización».</p>
          ) : (
            cotizaciones.map((c) => (
              <div key={c.id} class="fila-cotizacion" data-cotizacion={c.id}>
                <div class="datos-cotizacion">
                  <strong>
                    {c.numero ? `#${c.numero} · ` : ''}
                    {c.cliente_nombre || 'Sin nombre'}
                  </strong>
                  <small>
                    {fmt(c.unidades)} u. · {c.creada} ·{' '}
                    {c.vigente ? (
                      <span class="vigente">vale hasta {c.vence}</span>
                    ) : (
                      <span class="vencida">vencida (precios de hoy)</span>
                    )}
                    {c.nota ? ` · ${c.nota}` : ''}
                  </small>
                </div>
                <strong class="total-cotizacion">{fmt(c.total)}</strong>
                <div class="acciones-cotizacion">
                  <button
                    type="button"
                    class="boton-icono-venta whatsapp"
                    title="Enviar por WhatsApp"
                    aria-label="Enviar por WhatsApp"
                    onClick={() => props.onWhatsApp(c)}
                  >
                    <MessageCircle size={16} />
                  </button>
                  <button
                    type="button"
                    class="boton-icono-venta peligro"
                    title="Anular"
                    aria-label="Anular"
                    onClick={() => {
                      setError('');
                      setAnular(c);
                    }}
                  >
                    <Trash2 size={16} />
                  </button>
                  <button type="button" class="boton boton-primario" onClick={() => props.onCobrar(c)}>
                    Cobrar
                  </button>
                </div>
              </div>
            ))
          )}
        </div>
        {error && (
          <p class="error-cotizacion" role="alert">
            {error}
          </p>
        )}
        <div class="botones-dialogo">
          <button type="button" class="boton boton-secundario" onClick={props.onClose}>
            Cerrar
          </button>
        </div>
      </div>
      {anular && (
        <Confirmar
          titulo="Anular cotización"
          texto={preguntaAnular(anular)}
          aceptar="Anular"
          onAceptar={() => void correr(() => props.onAnular(anular))}
          onClose={() => setAnular(null)}
        />
      )}
    </Dialogo>
  );
}

/** The quote linked to the cart, as the core's cart record carries it. */
export interface CotizacionEnlazada {
  id: string;
  numero: string | null;
  cliente_nombre: string | null;
  cliente_telefono: string | null;
  nota: string | null;
  vigente: boolean;
}

export function cotizacionEnlazada(registro: unknown): CotizacionEnlazada | null {
  const c = (registro as { cotizacion?: unknown } | null)?.cotizacion;
  if (!c || typeof c !== 'object' || typeof (c as CotizacionEnlazada).id !== 'string') return null;
  return c as CotizacionEnlazada;
}

/** "Cotización #12 · Ana · precio cotizado", each part only when the quote has it. */
export function textoBannerCotizacion(c: CotizacionEnlazada): string {
  return `Cotización${c.numero ? ` #${c.numero}` : ''}${c.cliente_nombre ? ` · ${c.cliente_nombre}` : ''} · ${
    c.vigente ? 'precio cotizado' : 'vencida: precios de hoy'
  }`;
}

/** The blue banner of a cart loaded from a quote; "soltar" unlinks it and keeps the lines. */
export function BannerCotizacion(props: { cotizacion: CotizacionEnlazada; onSoltar: () => void }) {
  return (
    <div class="banner-cotizacion" data-cotizacion-enlazada={props.cotizacion.id}>
      <span>{textoBannerCotizacion(props.cotizacion)}</span>
      <button type="button" class="enlace" onClick={props.onSoltar}>
        soltar
      </button>
    </div>
  );
}
