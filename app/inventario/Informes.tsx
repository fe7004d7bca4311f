// The read-only stock reports: replenishment, price list, prices under margin, product
// movements and slow movers. Rows, states and money come computed from the core.
import { useState } from 'preact/hooks';

import { fmt } from '../rules/formato';
import { useConsulta } from '../shell/useConsulta';
import { SelectorProducto, type ProductoElegido } from './SelectorProducto';
import './inventario.css';

function Cabecera({ titulo, children }: { titulo: string; children?: preact.ComponentChildren }) {
  return (
    <header class="inv-cabecera">
      <div>
        <h1>{titulo}</h1>
        {children}
      </div>
    </header>
  );
}

function FilaVacia({ columnas, texto }: { columnas: number; texto: string }) {
  return (
    <tr>
      <td colSpan={columnas} class="tabla-vacia">
        {texto}
      </td>
    </tr>
  );
}

export interface Reposicion {
  n: number;
  filas: { id: string; nombre: string; stock_minimo: number; stock: number; cero: boolean; sugerido: number }[];
}

export function PantallaReposicion() {
  const r = useConsulta('reposicion') ?? { n: 0, filas: [] };
  return (
    <section class="contenido-seccion inv">
      <Cabecera titulo="Reposición">
        <p class="texto-suave">{r.n} producto(s) en o bajo el stock mínimo.</p>
      </Cabecera>
      <div class="tabla-marco">
        <table class="tabla">
          <thead>
            <tr>
              <th>Producto</th>
              <th class="num">Stock</th>
              <th class="num">Mínimo</th>
              <th class="num">Sugerido comprar</th>
            </tr>
          </thead>
          <tbody>
            {r.filas.length === 0 && <FilaVacia columnas={4} texto="Todo con stock suficiente. ✅" />}
            {r.filas.map((f) => (
              <tr key={f.id}>
                <td class="fuerte">{f.nombre}</td>
                <td class={`num fuerte ${f.cero ? 'tono-rosa' : 'tono-ambar'}`}>{f.stock}</td>
                <td class="num">{f.stock_minimo}</td>
                <td class="num fuerte tono-verde">{f.sugerido}</td>
              </tr>
            ))}
          </tbody>
        </table>
      </div>
    </section>
  );
}

export interface ListaPrecios {
  n: number;
  filas: { id: string; nombre: string; categoria: string | null; codigo_barras: string | null; stock: number; precio: number }[];
}

export function PantallaListadoPrecios() {
  const [texto, setTexto] = useState('');
  const r = useConsulta('listaPrecios', { texto }) ?? { n: 0, filas: [] };
  return (
    <section class="contenido-seccion inv inv-llena">
      <Cabecera titulo="Listado de precios">
        <p class="texto-suave">{r.n.toLocaleString('es-CL')} productos activos · precio y stock actual.</p>
      </Cabecera>
      <input
        class="campo-busqueda"
        type="search"
        value={texto}
        placeholder="Buscar por nombre, código o categoría…"
        aria-label="Buscar por nombre, código o categoría"
        onInput={(e) => setTexto(e.currentTarget.value)}
      />
      <div class="tabla-marco tabla-llena">
        <table class="tabla">
          <thead>
            <tr>
              <th>Producto</th>
              <th>Categoría</th>
              <th>Código</th>
              <th class="num">Stock</th>
              <th class="num">Precio</th>
            </tr>
          </thead>
          <tbody>
            {r.filas.length === 0 && <FilaVacia columnas={5} texto="Sin resultados." />}
            {r.filas.map((f) => (
              <tr key={f.id}>
                <td class="fuerte">{f.nombre}</td>
                <td>{f.categoria ?? '—'}</td>
                <td class="texto-suave">{f.codigo_barras || '—'}</td>
                <td class="num">{f.stock}</td>
                <td class="num">{fmt(f.precio)}</td>
              </tr>
            ))}
          </tbody>
        </table>
      </div>
    </section>
  );
}

export interface PreciosMargen {
  bajoCosto: number;
  filas: { id: string; nombre: string; costoIva: number; precio: number; ganancia: number; bajoCosto: boolean; sugerido: number }[];
}

export function PantallaPreciosMargen() {
  const r = useConsulta('preciosMargen');
  const filas = r?.filas ?? [];
  return (
    <section class="contenido-seccion inv">
      <Cabecera titulo="Precios bajo costo o margen">
        <p class="texto-suave">
          Productos con menos de 10% de ganancia sobre el costo con IVA.
          {r && r.bajoCosto > 0 && <strong class="tono-rosa"> {r.bajoCosto} se venden BAJO el costo.</strong>}
        </p>
      </Cabecera>
      {r && filas.length === 0 ? (
        <p class="mensaje-ok">✓ Todos los productos con costo conocido tienen al menos 10% de ganancia.</p>
      ) : (
        <div class="tabla-marco">
          <table class="tabla">
            <thead>
              <tr>
                <th>Producto</th>
                <th class="num">Costo c/IVA</th>
                <th class="num">Precio actual</th>
                <th class="num">Ganancia</th>
                <th class="num">Sugerido</th>
              </tr>
            </thead>
            <tbody>
              {filas.map((f) => (
                <tr key={f.id} class={f.bajoCosto ? 'fila-rosa' : ''}>
                  <td class="fuerte">{f.nombre}</td>
                  <td class="num">{fmt(f.costoIva)}</td>
                  <td class="num">{fmt(f.precio)}</td>
                  <td class={`num fuerte ${f.bajoCosto ? 'tono-rosa' : 'tono-ambar'}`}>
                    {f.ganancia}%{f.bajoCosto ? ' · bajo costo' : ''}
                  </td>
                  <td class="num fuerte tono-verde">{fmt(f.sugerido)}</td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      )}
    </section>
  );
}

export interface Movimiento {
  id: string;
  fecha: string | null;
  movimiento: string;
  entra: string | null;
  sale: string | null;
  motivo: string | null;
  responsable: string | null;
}

function fechaCl(iso: string | null): string {
  if (!iso) return '—';
  const d = new Date(iso);
  if (Number.isNaN(d.getTime())) return '—';
  return d.toLocaleString('es-CL', { day: 'numeric', month: 'short', hour: '2-digit', minute: '2-digit' });
}

export function PantallaMovimientosProducto() {
  const [texto, setTexto] = useState('');
  const [producto, setProducto] = useState<ProductoElegido | null>(null);
  const filas = useConsulta('movimientos', { producto_id: producto?.id ?? '' });
  return (
    <section class="contenido-seccion inv">
      <Cabecera titulo="Movimientos de producto">
        <p class="texto-suave">Entradas y salidas de un producto (últimos 30 días sincronizados).</p>
      </Cabecera>
      <SelectorProducto
        texto={texto}
        onTexto={setTexto}
        placeholder="Buscar producto…"
        onElegir={(p) => {
          setProducto(p);
          setTexto('');
        }}
      />
      {producto && <h3 class="producto-elegido">{producto.nombre}</h3>}
      <div class="tabla-marco">
        <table class="tabla">
          <thead>
            <tr>
              <th>Fecha</th>
              <th>Movimiento</th>
              <th class="num">Entra</th>
              <th class="num">Sale</th>
              <th>Motivo</th>
              <th>Responsable</th>
            </tr>
          </thead>
          <tbody>
            {!producto && <FilaVacia columnas={6} texto="Busca un producto arriba." />}
            {producto && filas.length === 0 && <FilaVacia columnas={6} texto="Sin movimientos en los últimos 30 días." />}
            {producto &&
              filas.map((m) => (
                <tr key={m.id}>
                  <td>{fechaCl(m.fecha)}</td>
                  <td>{m.movimiento}</td>
                  <td class="num tono-verde">{m.entra ?? ''}</td>
                  <td class="num tono-rosa">{m.sale ?? ''}</td>
                  <td>{m.motivo || '—'}</td>
                  <td>{m.responsable || '—'}</td>
                </tr>
              ))}
          </tbody>
        </table>
      </div>
    </section>
  );
}

export interface BajaRotacion {
  capital: number;
  filas: { id: string; nombre: string; stock: number; vendidas: number; precio: number; capital: number }[];
}

export function PantallaBajaRotacion() {
  const r = useConsulta('bajaRotacion') ?? { capital: 0, filas: [] };
  return (
    <section class="contenido-seccion inv">
      <Cabecera titulo="Baja rotación">
        <p class="texto-suave">
          Productos con stock que vendieron 2 o menos en los <strong>últimos 30 días</strong> (capital detenido:{' '}
          {fmt(r.capital)}). Ordenado por lo que tienes "dormido".
        </p>
      </Cabecera>
      <div class="tabla-marco">
        <table class="tabla">
          <thead>
            <tr>
              <th>Producto</th>
              <th class="num">Stock</th>
              <th class="num">Vendidas 30d</th>
              <th class="num">Precio</th>
              <th class="num">Capital detenido</th>
            </tr>
          </thead>
          <tbody>
            {r.filas.length === 0 && (
              <FilaVacia columnas={5} texto="Sin productos de baja rotación (o falta sincronizar movimientos)." />
            )}
            {r.filas.map((f) => (
              <tr key={f.id}>
                <td class="fuerte">{f.nombre}</td>
                <td class="num fuerte tono-ambar">{f.stock}</td>
                <td class="num">{f.vendidas}</td>
                <td class="num">{fmt(f.precio)}</td>
                <td class="num">{fmt(f.capital)}</td>
              </tr>
            ))}
          </tbody>
        </table>
      </div>
    </section>
  );
}
