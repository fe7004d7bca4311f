// Returns: find a downloaded sale by its folio, mark how much of each line comes back (the
// core caps each line at what is left to return), pick the method and queue the return.
import { useState } from 'preact/hooks';

import { enviar, nuevoId } from '../../puente/cliente';
import { fmt } from '../../rules/formato';
import { largos } from '../../rules/vocabulario';
import { useMensaje } from '../../inventario/vista';
import { useConsulta } from '../../shell/useConsulta';
import { useEnvio } from '../../shell/useEnvio';
import { useCajaAbierta, useMetodos } from './comun';
import { RechazadosDe } from '../../shell/Rechazados';
import './ventas.css';

export interface VentaElegible {
  id: string;
  folio: number;
  total: number;
}

export interface Linea {
  id: string;
  nombre: string;
  vendido: number;
  devuelto: number;
  disponible: number;
}

export function PantallaDevoluciones() {
  const [texto, setTexto] = useState('');
  const [venta, setVenta] = useState<VentaElegible | null>(null);
  const [cantidades, setCantidades] = useState<Record<string, string>>({});
  const [motivo, setMotivo] = useState('');
  const [metodo, setMetodo] = useState('efectivo');
  const { ocupado: guardando, correr } = useEnvio();
  const [pId, setPId] = useState(nuevoId);
  const [mensaje, mostrar] = useMensaje();
  const [esError, setEsError] = useState(false);

  const ventas = useConsulta('ventasParaDevolucion', { texto });
  const lineas = useConsulta('lineasDevolucion', { venta_id: venta?.id ?? '' });
  const porSubir = useConsulta('devolucionesPorSubir')[0]?.n ?? 0;
  const metodos = useMetodos(false);
  const caja = useCajaAbierta();

  function elegir(v: VentaElegible) {
    setVenta(v);
    setCantidades({});
  }

  // The text as typed: the core reads it and refuses more than is left to return.
  function cambiar(l: Linea, valor: string) {
    setCantidades({ ...cantidades, [l.id]: valor });
  }

  async function registrar() {
    if (!venta) return;
    await correr(async () => {
      await enviar('registrarDevolucion', { venta_id: venta.id, cantidades, motivo, metodo, pId });
      setVenta(null);
      setCantidades({});
      setMotivo('');
      setTexto('');
      setPId(nuevoId());
      setEsError(false);
      mostrar('Devolución guardada · se registra al reconectar ✓', 3000);
    }, (t) => {
      setEsError(true);
      mostrar(t, t === 'Elige cuánto devolver.' ? 2500 : 5000);
    });
  }

  return (
    <section class="contenido-seccion bo">
      <p class="bo-aviso">
        Busca la venta por su <b>número de boleta (folio)</b>, marca cuánto devolver de cada ítem y elige el método. Se
        registra en la nube al reconectar (solo ventas de los últimos 30 días).
      </p>
      <header class="bo-cabecera">
        <div>
          <h2>Devoluciones</h2>
          <p class="texto-suave">Devuelve ítems de una venta reciente.</p>
        </div>
        {porSubir > 0 && <span class="bo-insignia bo-ambar">{porSubir} por subir</span>}
      </header>
      <RechazadosDe tipos={['devolucion']} />
      <div class="bo-dos">
        <div class="bo-panel bo-lista-ventas">
          <input
            class="bo-campo"
            type="search"
            value={texto}
            placeholder="Buscar por folio…"
            aria-label="Buscar por folio"
            onInput={(e) => setTexto(e.currentTarget.value)}
          />
          <div class="bo-botones-lista">
            {ventas.length === 0 && <p class="texto-suave">Sin ventas.</p>}
            {ventas.map((v) => (
              <button
                key={v.id}
                type="button"
                class={`bo-fila-boton ${venta?.id === v.id ? 'bo-elegida' : ''}`}
                onClick={() => elegir(v)}
              >
                <span class="fuerte">#{v.folio}</span>
                <span>{fmt(v.total)}</span>
              </button>
            ))}
          </div>
        </div>
        <div class="bo-panel">
          {!venta ? (
            <p class="texto-suave">Elige una venta a la izquierda.</p>
          ) : (
            <form
              class="bo-form"
              noValidate
              onSubmit={(e) => {
                e.preventDefault();
                void registrar();
              }}
            >
              <h3>Venta #{venta.folio}</h3>
              {lineas.length === 0 ? (
                <p class="texto-suave">Sin ítems.</p>
              ) : (
                <table class="bo-tabla">
                  <thead>
                    <tr>
                      <th>Producto</th>
                      <th class="num">Vendido</th>
                      <th class="num">Devolver</th>
                    </tr>
                  </thead>
                  <tbody>
                    {lineas.map((l) => (
                      <tr key={l.id}>
                        <td>{l.nombre}</td>
                        <td class="num">
                          {l.vendido}
                          {l.devuelto > 0 && <div class="texto-suave bo-nota">ya devuelto {l.devuelto}</div>}
                        </td>
                        <td class="num">
                          <input
                            class="bo-campo bo-cantidad"
                            type="text"
                            inputMode="decimal"
                            autoComplete="off"
                            placeholder="0"
                            disabled={l.disponible <= 0}
                            aria-label={`Devolver ${l.nombre}`}
                            value={cantidades[l.id] ?? ''}
                            onInput={(e) => cambiar(l, e.currentTarget.value)}
                          />
                        </td>
                      </tr>
                    ))}
                  </tbody>
                </table>
              )}
              <div class="bo-fila-campos">
                <label class="bo-etiqueta">
                  <span>Método de devolución</span>
                  <select class="bo-campo" value={metodo} onChange={(e) => setMetodo(e.currentTarget.value)}>
                    {metodos.map((m) => (
                      <option key={m.clave} value={m.clave}>
                        {m.etiqueta}
                      </option>
                    ))}
                  </select>
                </label>
                <label class="bo-etiqueta">
                  <span>Motivo</span>
                  <input
                    class="bo-campo"
                    value={motivo}
                    maxLength={largos.texto}
                    placeholder="Opcional"
                    onInput={(e) => setMotivo(e.currentTarget.value)}
                  />
                </label>
              </div>
              {metodo === 'efectivo' && caja === null && (
                <p class="bo-alerta">Sin caja abierta: abre la caja para devolver en efectivo.</p>
              )}
              <button type="submit" class="bo-boton" disabled={guardando}>
                {guardando ? 'Guardando…' : 'Registrar devolución'}
              </button>
            </form>
          )}
          {mensaje && <p class={esError ? 'bo-mensaje bo-mensaje-error' : 'bo-mensaje'}>{mensaje}</p>}
        </div>
      </div>
    </section>
  );
}
