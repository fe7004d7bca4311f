// The day's sales: the sales of one local day as this device knows them (queued ones marked
// "por subir" until their copy comes down), their tickets again as copies, and the change of a
// sale's payment method while its cash session is open. The core lists the rows, builds the
// tickets and applies the change; this dialog holds the chosen day, the info line and the form.
import { MessageCircle, Printer } from 'lucide-preact';
import { useEffect, useState } from 'preact/hooks';

import { AvisoImpresion } from '../output/AvisoImpresion';
import { imprimirVenta, tieneAviso } from '../output/impresion';
import type { TicketVenta } from '../output/registros';
import { useImpresion } from '../output/useImpresion';
import { enviar, nuevoId } from '../puente/cliente';
import { fmt } from '../rules/formato';
import { largos } from '../rules/vocabulario';
import { Dialogo } from '../shell/Dialogo';
import { textoError } from '../shell/estadoSync';
import { useConsulta } from '../shell/useConsulta';
import { useEnvio } from '../shell/useEnvio';
import './ventas-cotizaciones.css';

interface OpcionMetodo {
  metodo: string;
  etiqueta: string;
  referencia: boolean;
  tema: { fondo: string; borde: string; texto: string; solido: string };
}
export interface CambioPosible {
  titulo: string;
  metodo: string;
  etiqueta: string;
  moneda: string | null;
  opciones: OpcionMetodo[];
}
export interface FilaVentaDia {
  key: string;
  hora: string;
  horaTexto: string;
  folio: number | null;
  total: number;
  porSubir: boolean;
  devuelto: number;
  unidades: number;
  pago: string;
  cambio: CambioPosible | null;
}
export interface VentasDelDia {
  dia: string;
  hoy: string;
  esHoy: boolean;
  filas: FilaVentaDia[];
  cantidad: number;
  neto: number;
  devuelto: number;
}

/** The local date as YYYY-MM-DD. */
export function fechaLocal(d: Date): string {
  const dos = (n: number) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${dos(d.getMonth() + 1)}-${dos(d.getDate())}`;
}

/** At least four digits anywhere in the text, as the core checks it. */
export const referenciaCompleta = (texto: string) => (texto.match(/\d/g) ?? []).length >= 4;

export function DialogoVentasDelDia(props: { onClose: () => void; onWhatsApp: (ticket: TicketVenta) => void }) {
  const [fecha, setFecha] = useState(() => fechaLocal(new Date()));
  const [datos] = useConsulta('ventasDelDia', { fecha });
  const [info, setInfo] = useState<string | null>(null);
  const [cambio, setCambio] = useState<{ key: string; cambio: CambioPosible } | null>(null);
  const impresion = useImpresion();
  const hoy = datos?.hoy ?? fechaLocal(new Date());

  const ticketDe = async (fila: FilaVentaDia): Promise<TicketVenta | null> => {
    try {
      return await enviar('ticketDeVenta', { key: fila.key });
    } catch (e) {
      setInfo(textoError(e));
      return null;
    }
  };

  return (
    <Dialogo titulo="Ventas del día" onClose={props.onClose} ancho={760}>
      <div class="ventas-dia">
        <div class="cabeza-ventas-dia">
          <input
            type="date"
            class="fecha-ventas-dia"
            aria-label="Día"
            max={hoy}
            value={fecha}
            onInput={(e) => {
              const v = e.currentTarget.value;
              if (v && v <= hoy) setFecha(v);
            }}
          />
          <div class="resumen-ventas-dia">
            <span>
              {datos?.cantidad ?? 0} venta(s) · <strong>{fmt(datos?.neto ?? 0)}</strong>
            </span>
            {(datos?.devuelto ?? 0) > 0 && <small>devuelto {fmt(datos!.devuelto)}</small>}
          </div>
        </div>
        {info && (
          <p class="info-ventas-dia" role="status">
            {info}
          </p>
        )}
        <AvisoImpresion estado={impresion} />
        <div class="filas-ventas-dia">
          {!datos || datos.filas.length === 0 ? (
            <p class="vacio-cotizacion">{!datos || datos.esHoy ? 'Sin ventas hoy.' : 'Sin ventas ese día.'}</p>
          ) : (
            datos.filas.map((f) => (
              <div key={f.key} class="fila-venta-dia" data-venta={f.key}>
                <span class="hora-venta-dia">{f.horaTexto}</span>
                <span class={`folio-venta-dia${f.porSubir ? ' por-subir' : ''}`}>
                  {f.porSubir ? 'por subir' : f.folio !== null ? `#${f.folio}` : '—'}
                </span>
                <span class="pago-venta-dia" title={f.pago}>
                  {f.unidades > 0 ? `${fmt(f.unidades)} u. · ` : ''}
                  {f.pago}
                </span>
                <span class="total-venta-dia">
                  {f.devuelto > 0 ? <s>{fmt(f.total)}</s> : fmt(f.total)}
                  {f.devuelto > 0 && <small>↩ devuelto {fmt(f.devuelto)}</small>}
                </span>
                <span class="acciones-venta-dia">
                  {f.cambio && (
                    <button
                      type="button"
                      class="boton-texto cambiar-metodo"
                      onClick={() => setCambio({ key: f.key, cambio: f.cambio! })}
                    >
                      Cambiar método
                    </button>
                  )}
                  <button
                    type="button"
                    class="boton-icono-venta whatsapp"
                    title="Enviar por WhatsApp"
                    aria-label="Enviar por WhatsApp"
                    onClick={() =>
                      void ticketDe(f).then((t) => {
                        if (t) props.onWhatsApp({ ...t, copia: false });
                      })
                    }
                  >
                    <MessageCircle size={16} />
                  </button>
                  <button
                    type="button"
                    class="boton boton-secundario reimprimir-venta"
                    disabled={impresion.imprimiendo}
                    onClick={() =>
                      void impresion.imprimir(() => imprimirVenta(f.key, { copia: true })).then((r) => {
                        if (tieneAviso(r)) setInfo(r.aviso);
                      })
                    }
                  >
                    <Printer size={15} /> Reimprimir
                  </button>
                </span>
              </div>
            ))
          )}
        </div>
        <div class="botones-dialogo">
          <button type="button" class="boton boton-secundario" onClick={props.onClose}>
            Cerrar
          </button>
        </div>
      </div>
      {cambio && (
        <DialogoCambiarMetodo
          ventaKey={cambio.key}
          cambio={cambio.cambio}
          onListo={(mensaje) => {
            setCambio(null);
            setInfo(mensaje);
          }}
          onClose={() => setCambio(null)}
        />
      )}
    </Dialogo>
  );
}

function DialogoCambiarMetodo(props: {
  ventaKey: string;
  cambio: CambioPosible;
  onListo: (mensaje: string) => void;
  onClose: () => void;
}) {
  const { cambio } = props;
  // One change id while this dialog is open: a retry after a lost answer is the same change.
  const [pId] = useState(nuevoId);
  const [nuevo, setNuevo] = useState<OpcionMetodo | null>(null);
  const [ref, setRef] = useState('');
  const { ocupado: enviando, error, correr, setError } = useEnvio();
  const listo = nuevo !== null && (!nuevo.referencia || referenciaCompleta(ref)) && !enviando;

  useEffect(() => setError(''), [nuevo]);

  const aplicar = async () => {
    if (!listo || !nuevo) return;
    await correr(async () => {
      const r = await enviar('cambiarMetodoVenta', {
        key: props.ventaKey,
        metodo: nuevo.metodo,
        referencia: ref.trim(),
        pId,
      });
      props.onListo(r.mensaje);
    });
  };

  return (
    <Dialogo titulo={`Cambiar método · ${cambio.titulo}`} onClose={props.onClose} ancho={420}>
      <form
        class="cambiar-metodo-form"
        noValidate
        onSubmit={(e) => {
          e.preventDefault();
          void aplicar();
        }}
      >
        <p class="texto-dialogo">
          Hoy figura como <strong>{cambio.etiqueta}</strong>. Queda registrado quién lo cambia y le llega un aviso al dueño.
        </p>
        {cambio.opciones.length === 0 ? (
          <p class="vacio-cotizacion">No hay otro método para esa moneda.</p>
        ) : (
          <div class="metodos-cambio">
            {cambio.opciones.map((o) => {
              const elegido = nuevo?.metodo === o.metodo;
              return (
                <button
                  key={o.metodo}
                  type="button"
                  class={`metodo-cambio${elegido ? ' elegido' : ''}`}
                  aria-pressed={elegido}
                  style={
                    elegido
                      ? { background: o.tema.solido, borderColor: o.tema.solido, color: '#fff' }
                      : { background: o.tema.fondo, borderColor: o.tema.borde, color: o.tema.texto }
                  }
                  onClick={() => setNuevo(o)}
                >
                  {o.etiqueta}
                </button>
              );
            })}
          </div>
        )}
        {nuevo?.referencia && (
          <input
            key={nuevo.metodo}
            type="text"
            inputMode="numeric"
            autoFocus
            autoComplete="off"
            class={`referencia-cambio${referenciaCompleta(ref) ? '' : ' incompleta'}`}
            placeholder="Referencia (últimos 4 dígitos o más) · obligatoria"
            aria-label="Referencia"
            value={ref}
            maxLength={largos.referencia}
            onInput={(e) => setRef(e.currentTarget.value)}
          />
        )}
        {error && (
          <p class="error-cotizacion" role="alert">
            {error}
          </p>
        )}
        <div class="botones-dialogo">
          <button type="button" class="boton boton-secundario" onClick={props.onClose}>
            Cancelar
          </button>
          <button type="submit" class="boton boton-primario" disabled={!listo}>
            {enviando ? 'Cambiando…' : nuevo ? `Cambiar a ${nuevo.etiqueta}` : 'Elige el método correcto'}
          </button>
        </div>
      </form>
    </Dialogo>
  );
}
