// The pharmacy registers: controlled medicines with their stock, compounded orders and
// prescriptions. They only read what the sync copied down; the records are kept in the web
// back office, as each screen says.
import type { ComponentChildren } from 'preact';

import { fmt } from '../rules/formato';
import { useConsulta } from '../shell/useConsulta';
import { estadoMagistral, fechaCL, oGuion } from './textos';
import './farmacia.css';

export interface FilaControlado {
  id: string;
  nombre: string | null;
  codigo_barras: string | null;
  con_saldo: number;
  stock_entero: number;
}
export interface FilaMagistral {
  id: string;
  folio: number | null;
  descripcion: string | null;
  cliente_nombre: string | null;
  estado: string | null;
  fecha_entrega: string | null;
  precio: number;
  saldo: number;
  debe: number;
}
export interface FilaReceta {
  id: string;
  created_at: string | null;
  medico: string | null;
  nombre_paciente: string | null;
  rut_paciente: string | null;
  numero_receta: string | null;
  retenida: number;
  folio: number | null;
}

export function Encabezado({ titulo, children }: { titulo: string; children: ComponentChildren }) {
  return (
    <header class="encabezado-registro">
      <h1>{titulo}</h1>
      <p class="texto-suave">{children}</p>
    </header>
  );
}

/** A table with its header; with no rows, one row across it with the empty text. */
export function Tabla({ columnas, vacio, children }: { columnas: string[]; vacio: string; children: ComponentChildren[] }) {
  return (
    <div class="marco-tabla">
      <table class="tabla-registro">
        <thead>
          <tr>
            {columnas.map((c) => (
              <th key={c}>{c}</th>
            ))}
          </tr>
        </thead>
        <tbody>
          {children.length > 0 ? (
            children
          ) : (
            <tr>
              <td class="celda-vacia" colSpan={columnas.length}>
                {vacio}
              </td>
            </tr>
          )}
        </tbody>
      </table>
    </div>
  );
}

export function PantallaControlados() {
  const filas = useConsulta('controlados');
  return (
    <section class="contenido-seccion registro" data-seccion="controlados">
      <Encabezado titulo="Controlados (Ley 20.000)">
        Medicamentos marcados como <strong>controlados</strong> y su stock actual. El libro de entradas/salidas con
        receta se ve en la web (con internet).
      </Encabezado>
      <Tabla columnas={['Producto', 'Código', 'Saldo', 'Stock']} vacio="No hay productos marcados como controlados.">
        {filas.map((f) => (
          <tr key={f.id}>
            <td class="celda-fuerte">{oGuion(f.nombre)}</td>
            <td class="monoespaciado">{oGuion(f.codigo_barras)}</td>
            <td>
              {f.con_saldo === 0 ? (
                <span class="insignia-tono tono-gris">Sin saldo</span>
              ) : (
                <span class="insignia-tono tono-verde">Con saldo</span>
              )}
            </td>
            <td class="numero">{f.stock_entero}</td>
          </tr>
        ))}
      </Tabla>
    </section>
  );
}

export function PantallaMagistrales() {
  const filas = useConsulta('pedidosMagistrales');
  return (
    <section class="contenido-seccion registro" data-seccion="magistrales">
      <Encabezado titulo="Pedidos magistrales">
        Preparados a pedido y su estado. Crear/editar pedidos se hace en la web (con internet).
      </Encabezado>
      <Tabla
        columnas={['Folio', 'Preparado', 'Cliente', 'Entrega', 'Precio', 'Saldo', 'Estado']}
        vacio="Sin pedidos magistrales."
      >
        {filas.map((f) => {
          const estado = estadoMagistral(f.estado);
          return (
            <tr key={f.id}>
              <td class="monoespaciado">#{f.folio ?? ''}</td>
              <td class="celda-fuerte">{oGuion(f.descripcion)}</td>
              <td>{oGuion(f.cliente_nombre)}</td>
              <td class="sin-corte">{fechaCL(f.fecha_entrega)}</td>
              <td class="numero">{fmt(f.precio)}</td>
              <td class={f.debe ? 'numero saldo-debe' : 'numero saldo-pagado'}>{fmt(f.saldo)}</td>
              <td>
                <span class={`insignia-tono tono-${estado.tono}`}>{estado.etiqueta}</span>
              </td>
            </tr>
          );
        })}
      </Tabla>
    </section>
  );
}

export function PantallaRecetas() {
  const filas = useConsulta('recetas');
  return (
    <section class="contenido-seccion registro" data-seccion="recetas">
      <Encabezado titulo="Recetas">
        Recetas registradas en las ventas. La foto de la receta se ve en la web (con internet).
      </Encabezado>
      <Tabla
        columnas={['Fecha', 'Médico', 'Paciente', 'RUT', 'N° receta', 'Tipo', 'Boleta']}
        vacio="Sin recetas registradas."
      >
        {filas.map((f) => (
          <tr key={f.id}>
            <td class="sin-corte">{fechaCL(f.created_at)}</td>
            <td>{oGuion(f.medico)}</td>
            <td class="celda-fuerte">{oGuion(f.nombre_paciente)}</td>
            <td class="monoespaciado">{oGuion(f.rut_paciente)}</td>
            <td class="sin-corte">{oGuion(f.numero_receta)}</td>
            <td>
              {f.retenida === 0 ? (
                <span class="texto-suave">Normal</span>
              ) : (
                <span class="insignia-tono tono-ambar">Retenida</span>
              )}
            </td>
            <td class="monoespaciado">{f.folio != null ? `#${f.folio}` : '—'}</td>
          </tr>
        ))}
      </Tabla>
    </section>
  );
}
