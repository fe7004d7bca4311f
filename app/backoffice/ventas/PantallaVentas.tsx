// Sales list: the queued sales, then the newest downloaded ones, each sale once, with the
// state the core gives it; the sales the backend refused on top, each with its two actions.
import { fmt } from '../../rules/formato';
import { etiquetaMetodo } from '../../rules/vocabulario';
import { fechaHoraCo } from '../../inventario/vista';
import { useConsulta } from '../../shell/useConsulta';
import { RechazadosDe } from '../../shell/Rechazados';
import './ventas.css';

export interface FilaVenta {
  id: string;
  folio: number | null;
  total: number;
  fecha: string;
  metodo: string;
  error: string | null;
  insignia: 'rechazada' | 'por_subir' | 'anulada' | 'registrada';
}

export interface Resumen {
  n: number;
  total: number;
  por_subir: number;
  anuladas: number;
  rechazadas: number; // refused by the backend, waiting for a person: in no figure
}

function Insignia({ fila }: { fila: FilaVenta }) {
  switch (fila.insignia) {
    case 'rechazada':
      return (
        <span class="bo-insignia bo-rosa" title={fila.error ?? ''}>
          Rechazada: {fila.error}
        </span>
      );
    case 'por_subir':
      return <span class="bo-insignia bo-ambar">Por subir</span>;
    case 'anulada':
      return <span class="bo-insignia bo-gris">Anulada</span>;
    default:
      return <span class="bo-insignia bo-verde">Registrada</span>;
  }
}

export function PantallaVentas() {
  const filas = useConsulta('listaVentas');
  const r = useConsulta('resumenVentas')[0] ?? { n: 0, total: 0, por_subir: 0, anuladas: 0, rechazadas: 0 };

  return (
    <section class="contenido-seccion bo">
      <header class="bo-cabecera">
        <div>
          <h2>Ventas</h2>
          <p class="texto-suave">
            {r.n} venta(s) · total {fmt(r.total)}
            {r.por_subir > 0 && ` · ${r.por_subir} por subir`}
            {r.anuladas > 0 && ` · ${r.anuladas} anulada(s), fuera del total`}
            {r.rechazadas > 0 && ` · ${r.rechazadas} rechazada(s) por la nube, fuera del total`}
          </p>
        </div>
      </header>
      <RechazadosDe tipos={['venta']} />
      <div class="bo-panel bo-tabla-caja">
        {filas.length === 0 ? (
          <p class="texto-suave bo-vacio">
            No hay ventas sincronizadas todavía. Con internet, baja el historial del sistema.
          </p>
        ) : (
          <table class="bo-tabla">
            <thead>
              <tr>
                <th>Folio</th>
                <th>Fecha / hora</th>
                <th>Método</th>
                <th class="num">Total</th>
                <th>Estado</th>
              </tr>
            </thead>
            <tbody>
              {filas.map((f) => (
                <tr key={f.id} class={f.insignia === 'anulada' ? 'bo-anulada' : ''}>
                  <td class="fuerte">{f.folio == null ? '—' : `#${f.folio}`}</td>
                  <td>{fechaHoraCo(f.fecha)}</td>
                  <td>{etiquetaMetodo(f.metodo)}</td>
                  <td class="num">{fmt(f.total)}</td>
                  <td class="bo-estado">
                    <Insignia fila={f} />
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
        )}
      </div>
    </section>
  );
}
