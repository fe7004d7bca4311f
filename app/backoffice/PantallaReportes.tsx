// The 30-day report: the core computes every figure (live query "reporte") and the CSV file
// (command csvReporte); the screen draws them and hands the file to the web view as
// a download (a save dialog in the program, the browser's download in browser mode).
import { Download } from 'lucide-preact';
import { useState } from 'preact/hooks';

import { enviar } from '../puente/cliente';
import { fmt } from '../rules/formato';
import { etiquetaMetodo } from '../rules/vocabulario';
import { textoError } from '../shell/fallos';
import { useConsulta } from '../shell/useConsulta';
import { Cifra } from './PantallaInicio';
import { GraficoVentas, type PuntoDia } from './graficos';
import './inicio.css';

export interface Reporte {
  ventasNetas: number;
  trans: number;
  utilidad: number;
  margen: number;
  ticket: number;
  gananciaTotal: number;
  dias: PuntoDia[];
  metodos: { metodo: string; monto: number; pct: number }[];
  top: { nombre: string; cant: number; monto: number }[];
  categorias: { nombre: string; monto: number }[];
  stockBajo: { nombre: string; stock: number; stock_minimo: number }[];
  vencen: { nombre: string; fecha: string; cantidad: number }[];
}

export const coloresMetodo: Record<string, string> = {
  efectivo: '#059669',
  tarjeta: '#2563eb',
  transferencia: '#7c3aed',
  pago_movil: '#0891b2',
  zelle: '#9333ea',
  binance: '#f59e0b',
  paypal: '#1d4ed8',
  fiado: '#dc2626',
  mixto: '#64748b',
  qr: '#0d9488',
};

/** Hands a text to the web view as a file download, UTF-8 without a byte-order mark. */
export function descargarTexto(nombre: string, texto: string, tipo: string) {
  const url = URL.createObjectURL(new Blob([new TextEncoder().encode(texto)], { type: tipo }));
  const a = document.createElement('a');
  a.href = url;
  a.download = nombre;
  document.body.appendChild(a);
  a.click();
  a.remove();
  window.setTimeout(() => URL.revokeObjectURL(url), 10000);
}

export function PantallaReportes() {
  const r = useConsulta('reporte');
  const [error, setError] = useState('');

  function exportar() {
    setError('');
    enviar('csvReporte')
      .then((a) => descargarTexto(a.nombre, a.texto, 'text/csv'))
      .catch((e) => setError(textoError(e)));
  }

  const primeraCategoria = r?.categorias[0]?.monto ?? 0;
  return (
    <section class="contenido-seccion ini">
      <header class="ini-cabecera">
        <div>
          <h1>Reportes</h1>
          <p class="texto-suave">Analiza el rendimiento de tu negocio · últimos 30 días</p>
        </div>
        <div class="ini-acciones">
          <span class="ini-ganancia">Ganancia total: {fmt(Math.round(r?.gananciaTotal ?? 0))}</span>
          <button type="button" class="boton boton-primario" onClick={exportar}>
            <Download size={18} aria-hidden="true" /> Exportar reporte
          </button>
        </div>
      </header>
      {error && (
        <p class="ini-error" role="alert">
          {error}
        </p>
      )}

      <div class="ini-cifras">
        <Cifra etiqueta="Ventas netas" valor={fmt(r?.ventasNetas ?? 0)} pie="en el periodo" verde />
        <Cifra etiqueta="Utilidad estimada" valor={fmt(Math.round(r?.utilidad ?? 0))} pie={`${r?.margen ?? 0}% margen`} />
        <Cifra etiqueta="Transacciones" valor={(r?.trans ?? 0).toLocaleString('es-CO')} pie="ventas" />
        <Cifra etiqueta="Ticket promedio" valor={fmt(Math.round(r?.ticket ?? 0))} pie="por venta" />
      </div>

      <div class="ini-rejilla">
        <div class="ini-tarjeta ini-semana">
          <div class="ini-tarjeta-cabecera">
            <h2>Ventas por día</h2>
            <span class="ini-etiqueta">Diario</span>
          </div>
          <GraficoVentas semana={r?.dias ?? []} />
        </div>
        <div class="ini-tarjeta">
          <h2>Métodos de pago</h2>
          {!r || r.metodos.length === 0 ? (
            <p class="texto-suave">Sin pagos en el periodo.</p>
          ) : (
            <ul class="ini-lista">
              {r.metodos.map((m) => (
                <li key={m.metodo}>
                  <span class="ini-dot" style={{ background: coloresMetodo[m.metodo] ?? '#64748b' }} />
                  <span class="ini-lista-nombre">{etiquetaMetodo(m.metodo)}</span>
                  <span class="ini-fuerte">{fmt(m.monto)}</span>
                  <span class="texto-suave ini-pct">{m.pct}%</span>
                </li>
              ))}
            </ul>
          )}
        </div>
      </div>

      <div class="ini-tres">
        <div class="ini-tarjeta">
          <h2>Stock bajo</h2>
          {!r || r.stockBajo.length === 0 ? (
            <p class="texto-suave">Todo con stock suficiente.</p>
          ) : (
            <ul class="ini-lista ini-desliza">
              {r.stockBajo.map((p, i) => (
                <li key={i}>
                  <span class="ini-lista-nombre">{p.nombre}</span>
                  <span class="ini-rosa ini-fuerte">{`${Math.round(p.stock)} / mín ${p.stock_minimo}`}</span>
                </li>
              ))}
            </ul>
          )}
        </div>
        <div class="ini-tarjeta">
          <h2>Próximos a vencer</h2>
          {!r || r.vencen.length === 0 ? (
            <p class="texto-suave">Sin lotes con vencimiento.</p>
          ) : (
            <ul class="ini-lista ini-desliza">
              {r.vencen.map((l, i) => (
                <li key={i}>
                  <span class="ini-lista-nombre">{l.nombre}</span>
                  <span class="texto-suave">{`${l.fecha || '—'} · ${Math.round(l.cantidad)}u`}</span>
                </li>
              ))}
            </ul>
          )}
        </div>
        <div class="ini-tarjeta">
          <h2>Top productos</h2>
          {!r || r.top.length === 0 ? (
            <p class="texto-suave">Sin ventas.</p>
          ) : (
            <ol class="ini-lista">
              {r.top.map((t, i) => (
                <li key={i}>
                  <span class="texto-suave">{`${i + 1}.`}</span>
                  <span class="ini-lista-nombre">{t.nombre}</span>
                  <span class="texto-suave">{`${t.cant} un · ${fmt(t.monto)}`}</span>
                </li>
              ))}
            </ol>
          )}
        </div>
      </div>

      <div class="ini-tarjeta">
        <h2>Ventas por categoría</h2>
        {!r || r.categorias.length === 0 ? (
          <p class="texto-suave">Sin datos.</p>
        ) : (
          <ul class="ini-barras">
            {r.categorias.map((c, i) => (
              <li key={i}>
                <div class="ini-barra-fila">
                  <span>{c.nombre}</span>
                  <span class="ini-fuerte">{fmt(c.monto)}</span>
                </div>
                <div class="ini-barra">
                  <span
                    style={{ width: `${primeraCategoria > 0 ? Math.round((c.monto / primeraCategoria) * 100) : 0}%` }}
                  />
                </div>
              </li>
            ))}
          </ul>
        )}
      </div>
    </section>
  );
}
