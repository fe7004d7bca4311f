// The catalogue's working view: four figures, the filtered list and the product editor.
// Every figure and row comes computed from the core; this screen keeps what is typed.
import { Package, Plus, Search } from 'lucide-preact';
import { useContext, useState } from 'preact/hooks';

import { fmt } from '../rules/formato';
import { Shell } from '../shell/contextoShell';
import { useConsulta } from '../shell/useConsulta';
import { DialogoProducto } from './DialogoProducto';
import { RechazadosDe } from '../shell/Rechazados';
import './inventario.css';

export interface FilaInventario {
  id: string;
  nombre: string;
  codigo_barras: string | null;
  categoria: string | null;
  stock: number;
  costo: number;
  precio: number;
  margen: number;
  estado: 'Agotado' | 'Stock bajo' | 'En stock';
}
interface Resumen {
  productos: number;
  valorCosto: number;
  stockBajo: number;
  agotados: number;
}
export interface PaginaInventario {
  resumen: Resumen;
  filas: FilaInventario[];
  hay: number;
}

const ESTADOS = ['Todos', 'En stock', 'Stock bajo', 'Agotado'];
const TONO: Record<string, string> = { Agotado: 'rosa', 'Stock bajo': 'ambar', 'En stock': 'verde' };

export function PantallaInventario() {
  const shell = useContext(Shell);
  const conFinanzas = shell ? shell.acceso.dueno : true;
  const [texto, setTexto] = useState('');
  const [estado, setEstado] = useState('Todos');
  const [editando, setEditando] = useState<string | null>(null);
  const [nuevo, setNuevo] = useState(false);
  const pagina = useConsulta('inventario', { texto, estado });
  const r = pagina?.resumen ?? { productos: 0, valorCosto: 0, stockBajo: 0, agotados: 0 };
  const filas = pagina?.filas ?? [];

  return (
    <section class="contenido-seccion inv">
      <header class="inv-cabecera">
        <div>
          <h1>Inventario</h1>
          <p class="texto-suave">{r.productos} productos</p>
        </div>
        <button type="button" class="boton boton-primario" onClick={() => setNuevo(true)}>
          <Plus size={18} aria-hidden="true" /> Nuevo producto
        </button>
      </header>
      <RechazadosDe tipos={['producto', 'categoria']} />

      <div class="inv-cifras">
        <Cifra etiqueta="Productos" valor={String(r.productos)} pie="activos" tono="gris" />
        {conFinanzas && <Cifra etiqueta="Valor a costo" valor={fmt(r.valorCosto)} pie="lo que te costó" tono="verde" />}
        <Cifra etiqueta="Stock bajo" valor={String(r.stockBajo)} pie="requieren reposición" tono="ambar" />
        <Cifra etiqueta="Agotados" valor={String(r.agotados)} pie="sin existencias" tono="rosa" />
      </div>

      <div class="inv-filtros">
        <label class="buscador buscador-ancho">
          <Search size={16} aria-hidden="true" />
          <input
            type="search"
            value={texto}
            placeholder="Buscar por nombre, categoría o código de barras"
            aria-label="Buscar por nombre, categoría o código de barras"
            onInput={(e) => setTexto(e.currentTarget.value)}
          />
        </label>
        <select class="selector-estado" value={estado} onChange={(e) => setEstado(e.currentTarget.value)} aria-label="Estado">
          {ESTADOS.map((e) => (
            <option key={e}>{e}</option>
          ))}
        </select>
      </div>

      <div class="tabla-marco">
        <table class="tabla">
          <thead>
            <tr>
              <th class="col-icono" aria-label="Ícono" />
              <th>Producto</th>
              <th>Categoría</th>
              <th>SKU</th>
              <th class="num">Stock</th>
              <th class="num">Costo</th>
              <th class="num">Precio</th>
              <th class="num">Margen</th>
              <th>Estado</th>
            </tr>
          </thead>
          <tbody>
            {filas.length === 0 && (
              <tr>
                <td colSpan={9} class="tabla-vacia">
                  No hay productos para estos filtros.
                </td>
              </tr>
            )}
            {filas.map((f) => (
              <tr key={f.id} class="fila-clic" onClick={() => setEditando(f.id)}>
                <td class="col-icono">
                  <span class="icono-producto">
                    <Package size={16} aria-hidden="true" />
                  </span>
                </td>
                <td class="fuerte">{f.nombre}</td>
                <td>{f.categoria ?? '—'}</td>
                <td class="texto-suave">{f.codigo_barras || '—'}</td>
                <td class={`num fuerte tono-${f.estado === 'En stock' ? 'normal' : TONO[f.estado]}`}>{f.stock}</td>
                <td class="num">{fmt(f.costo)}</td>
                <td class="num">{fmt(f.precio)}</td>
                <td class="num">{f.margen}%</td>
                <td>
                  <span class={`pildora-estado pildora-${TONO[f.estado]}`}>{f.estado}</span>
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      </div>

      {(nuevo || editando) && (
        <DialogoProducto
          id={editando}
          onClose={() => {
            setNuevo(false);
            setEditando(null);
          }}
        />
      )}
    </section>
  );
}

function Cifra({ etiqueta, valor, pie, tono }: { etiqueta: string; valor: string; pie: string; tono: string }) {
  return (
    <div class={`cifra cifra-${tono}`}>
      <span class="cifra-etiqueta">{etiqueta}</span>
      <span class="cifra-valor">{valor}</span>
      <span class="cifra-pie">{pie}</span>
    </div>
  );
}
