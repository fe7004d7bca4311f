// The physical count: each line keeps the stock of the moment it was added, as the backend has
// it then (the core brings the product's lots down again); the core queues every difference in
// one go, or none, and a second press queues nothing new. A count whose "Sistema" moved before
// it was saved is refused: those lines take the new stock and are counted again.
import { useLayoutEffect, useRef, useState } from 'preact/hooks';

import { enviar, nuevoId } from '../puente/cliente';
import { redondear } from '../rules/formato';
import { valorTecleado } from '../rules/tecleado';
import { useEnvio } from '../shell/useEnvio';
import { SelectorProducto, type ProductoElegido } from './SelectorProducto';
import { stockSinSincronizar, textoSinSincronizar, useMensaje } from './vista';
import { RechazadosDe } from '../shell/Rechazados';
import './inventario.css';

export interface LineaConteo {
  producto_id: string;
  nombre: string;
  actual: number;
  /** What of `actual` the downloaded lots do not hold yet (the inventory list counts it after the sync). */
  sinSincronizar: number | null;
  contado: string;
  pId: string;
  porPeso: boolean;
}

// The difference of a line as the core will queue it (kilograms by weight, units otherwise:
// "1.500" is fifteen hundred units); null while nothing readable is typed.
function diferencia(l: LineaConteo): number | null {
  const contado = valorTecleado(l.contado, l.porPeso ? 'cantidad' : 'unidades');
  return contado === null ? null : redondear(contado) - l.actual;
}

// The line with the stock the core read for it; a count typed against another stock goes.
function conBase(l: LineaConteo, p: ProductoElegido): LineaConteo {
  if (p.stock === l.actual) return { ...l, sinSincronizar: stockSinSincronizar(p) };
  return { ...l, actual: p.stock, sinSincronizar: stockSinSincronizar(p), contado: '' };
}

export function PantallaConteoDiario() {
  const [busqueda, setBusqueda] = useState('');
  const [lineas, setLineas] = useState<LineaConteo[]>([]);
  const [mensaje, mostrar] = useMensaje();
  const { ocupado: guardando, error, setError, correr } = useEnvio();
  // The product just picked: its count field takes the focus, so what is typed next is its count.
  const aContar = useRef<string | null>(null);
  const tabla = useRef<HTMLTableSectionElement>(null);
  useLayoutEffect(() => {
    const id = aContar.current;
    if (id === null) return;
    aContar.current = null;
    tabla.current?.querySelector<HTMLInputElement>(`input[data-producto="${CSS.escape(id)}"]`)?.focus();
  });
  const k = lineas.filter((l) => {
    const d = diferencia(l);
    return d !== null && d !== 0;
  }).length;

  // The base of these lines, read again by the core in one go (a failure leaves them as they are).
  async function rebasar(productos: string[]) {
    try {
      const bases = await enviar('baseConteo', { productos });
      setLineas((ls) =>
        ls.map((l) => {
          const p = bases.find((b) => b.id === l.producto_id);
          return p ? conBase(l, p) : l;
        }),
      );
    } catch {
      // the line keeps the stock it showed; saving says what is wrong
    }
  }

  async function guardar() {
    await correr(async () => {
      const r = await enviar('registrarConteo', { lineas });
      setLineas([]);
      mostrar(`${r.guardados} ajuste(s) guardados · se aplican al sincronizar ✓`, 3500);
    }, (t) => {
      if (t === 'No hay diferencias para guardar.') {
        mostrar(t, 2500);
        return;
      }
      setError(t);
      // A stock that moved shows its new figure, and its count is typed again.
      void rebasar(lineas.map((l) => l.producto_id));
    });
  }

  return (
    <section class="contenido-seccion inv">
      <header class="inv-cabecera">
        <div>
          <h1>Conteo diario</h1>
          <p class="texto-suave">Cuenta físicamente y escribe lo real; las diferencias se guardan como ajustes.</p>
        </div>
      </header>
      <RechazadosDe tipos={['ajuste']} />
      <div class="panel">
        <SelectorProducto
          texto={busqueda}
          onTexto={setBusqueda}
          placeholder="Buscar producto a contar…"
          onElegir={(p) => {
            setBusqueda('');
            aContar.current = p.id;
            if (lineas.some((l) => l.producto_id === p.id)) return;
            setLineas((ls) => [
              ...ls,
              { producto_id: p.id, nombre: p.nombre, actual: p.stock, sinSincronizar: stockSinSincronizar(p), contado: '', pId: nuevoId(), porPeso: p.porPeso },
            ]);
            void rebasar([p.id]);
          }}
        />
        <div class="tabla-marco">
          <table class="tabla">
            <thead>
              <tr>
                <th>Producto</th>
                <th class="num">Sistema</th>
                <th class="num">Contado</th>
                <th class="num">Dif.</th>
              </tr>
            </thead>
            <tbody ref={tabla}>
              {lineas.length === 0 && (
                <tr>
                  <td colSpan={4} class="tabla-vacia">
                    Busca productos arriba para contarlos.
                  </td>
                </tr>
              )}
              {lineas.map((l, i) => {
                const d = diferencia(l);
                return (
                  <tr key={l.producto_id}>
                    <td class="fuerte">{l.nombre}</td>
                    <td class="num">
                      {l.actual}
                      {l.sinSincronizar !== null && <small class="texto-suave"> ({textoSinSincronizar(l.sinSincronizar)})</small>}
                    </td>
                    <td class="num">
                      <input
                        class="entrada-tabla"
                        type="text"
                        inputMode={l.porPeso ? 'decimal' : 'numeric'}
                        autoComplete="off"
                        value={l.contado}
                        data-producto={l.producto_id}
                        aria-label={`Contado de ${l.nombre}`}
                        onInput={(e) => {
                          const contado = e.currentTarget.value;
                          setLineas((ls) => ls.map((x, j) => (j === i ? { ...x, contado } : x)));
                        }}
                      />
                    </td>
                    <td class={`num fuerte ${d === null ? 'texto-tenue' : d === 0 ? 'tono-verde' : 'tono-ambar'}`}>
                      {d === null ? '—' : d > 0 ? `+${d}` : String(d)}
                    </td>
                  </tr>
                );
              })}
            </tbody>
          </table>
        </div>
        {mensaje && <p class="mensaje-ok">{mensaje}</p>}
        {error && <p class="error-form">{error}</p>}
        <button type="button" class="boton boton-primario" disabled={k === 0 || guardando} onClick={guardar}>
          Guardar conteo ({k})
        </button>
      </div>
    </section>
  );
}
