// Lots by expiry: the day counts and marks come from the core with the lots' dates.
import { useConsulta } from '../shell/useConsulta';
import './inventario.css';

export interface FilaVencimiento {
  id: string;
  nombre: string;
  numero_lote: string | null;
  fecha: string;
  dias: number | null;
  aviso: 'vencido' | 'pronto' | '';
  cantidad: number;
}

export function PantallaVencimientos() {
  const filas = useConsulta('vencimientos');
  return (
    <section class="contenido-seccion inv inv-llena">
      <header class="inv-cabecera">
        <div>
          <h1>Vencimientos</h1>
          <p class="texto-suave">Lotes con fecha de vencimiento, del más próximo al más lejano.</p>
        </div>
      </header>
      <div class="tabla-marco tabla-llena">
        <table class="tabla">
          <thead>
            <tr>
              <th>Producto</th>
              <th>Lote</th>
              <th>Vence</th>
              <th class="num">Cantidad</th>
            </tr>
          </thead>
          <tbody>
            {filas.length === 0 && (
              <tr>
                <td colSpan={4} class="tabla-vacia">
                  No hay lotes con vencimiento.
                </td>
              </tr>
            )}
            {filas.map((f) => (
              <tr key={f.id}>
                <td class="fuerte">{f.nombre}</td>
                <td>{f.numero_lote || '—'}</td>
                <td class={f.aviso === 'vencido' ? 'fuerte tono-rojo' : f.aviso === 'pronto' ? 'tono-ambar' : 'texto-suave'}>
                  {f.fecha || '—'}
                  {f.aviso === 'vencido' && ' · vencido'}
                  {f.aviso === 'pronto' && ` · en ${f.dias} día(s)`}
                </td>
                <td class="num">{f.cantidad}</td>
              </tr>
            ))}
          </tbody>
        </table>
      </div>
    </section>
  );
}
