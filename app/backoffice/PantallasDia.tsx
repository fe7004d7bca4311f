// The day screens of the back office: sales per day, cash differences, sales and profit,
// the day's movement, profit per product and the audit of the day. The core computes every
// row and figure (views of "inicio"); these screens only draw them.
import { fmt } from '../rules/formato';
import { etiquetaMetodo } from '../rules/vocabulario';
import { useConsulta } from '../shell/useConsulta';
import './inicio.css';

function Tabla({ columnas, vacio, children, hay }: { columnas: [string, boolean?][]; vacio: string; hay: boolean; children: preact.ComponentChildren }) {
  return (
    <div class="ini-tarjeta ini-tabla-marco">
      {hay ? (
        <table class="ini-tabla">
          <thead>
            <tr>
              {columnas.map(([c, num]) => (
                <th key={c} class={num ? 'num' : undefined}>
                  {c}
                </th>
              ))}
            </tr>
          </thead>
          <tbody>{children}</tbody>
        </table>
      ) : (
        <p class="texto-suave">{vacio}</p>
      )}
    </div>
  );
}

function Cabecera({ titulo, children }: { titulo: string; children?: preact.ComponentChildren }) {
  return (
    <header class="ini-cabecera">
      <div>
        <h1>{titulo}</h1>
        {children && <p class="texto-suave">{children}</p>}
      </div>
    </header>
  );
}

export function PantallaVentasDiarias() {
  const r = useConsulta('ventasDiarias');
  const filas = r?.filas ?? [];
  return (
    <section class="contenido-seccion ini">
      <Cabecera titulo="Ventas diarias">Total por día (ventas sincronizadas, últimos 30 días).</Cabecera>
      <Tabla columnas={[['Día'], ['Ventas', true], ['Total', true]]} vacio="Sin ventas sincronizadas." hay={filas.length > 0}>
        {filas.map((f) => (
          <tr key={f.dia}>
            <td>{f.dia}</td>
            <td class="num">{f.ventas}</td>
            <td class="num ini-fuerte">{fmt(f.total)}</td>
          </tr>
        ))}
      </Tabla>
    </section>
  );
}

function fechaHora(iso: string | null): string {
  if (!iso) return '—';
  const d = new Date(iso);
  if (Number.isNaN(d.getTime())) return '—';
  return d.toLocaleString('es-CO', { day: '2-digit', month: '2-digit', hour: '2-digit', minute: '2-digit' });
}

export function PantallaDiferenciasCaja() {
  const r = useConsulta('difCaja');
  const filas = r?.filas ?? [];
  return (
    <section class="contenido-seccion ini">
      <Cabecera titulo="Diferencias de caja">Cierres de caja: lo esperado vs. lo contado.</Cabecera>
      <Tabla
        columnas={[['Cierre'], ['Esperado', true], ['Contado', true], ['Diferencia', true]]}
        vacio="Sin cierres registrados."
        hay={filas.length > 0}
      >
        {filas.map((f, i) => (
          <tr key={f.id ?? i}>
            <td>{fechaHora(f.cierre_at)}</td>
            <td class="num">{fmt(f.esperado)}</td>
            <td class="num">{fmt(f.contado)}</td>
            <td class={`num ini-fuerte ${f.diferencia === 0 ? 'ini-verde' : f.diferencia < 0 ? 'ini-rosa' : 'ini-ambar'}`}>
              {fmt(f.diferencia)}
            </td>
          </tr>
        ))}
      </Tabla>
    </section>
  );
}

export function PantallaVentasGanancia() {
  const r = useConsulta('ventasGanancia');
  const filas = r?.filas ?? [];
  return (
    <section class="contenido-seccion ini">
      <Cabecera titulo="Ventas y ganancia">
        Ganancia = ventas − costo. Total ventas {fmt(r?.ventas ?? 0)} · ganancia{' '}
        <span class="ini-verde ini-fuerte">{fmt(r?.ganancia ?? 0)}</span>
      </Cabecera>
      <Tabla
        columnas={[['Día'], ['Ventas', true], ['Costo', true], ['Ganancia', true], ['Margen', true]]}
        vacio="Sin datos sincronizados."
        hay={filas.length > 0}
      >
        {filas.map((f) => (
          <tr key={f.dia}>
            <td>{f.dia}</td>
            <td class="num">{fmt(f.ventas)}</td>
            <td class="num">{fmt(f.costo)}</td>
            <td class="num ini-verde ini-fuerte">{fmt(f.ganancia)}</td>
            <td class="num">{`${f.margen}%`}</td>
          </tr>
        ))}
      </Tabla>
    </section>
  );
}

export function TarjetaDato({ t, v, verde }: { t: string; v: string; verde?: boolean }) {
  return (
    <div class="ini-cifra">
      <span class="ini-cifra-etiqueta">{t}</span>
      <span class={verde ? 'ini-cifra-valor ini-verde' : 'ini-cifra-valor'}>{v}</span>
    </div>
  );
}

export function PantallaMovimientoDia() {
  const r = useConsulta('movimientoDia');
  const fecha = new Date().toLocaleDateString('es-CO', { weekday: 'long', day: 'numeric', month: 'long' });
  return (
    <section class="contenido-seccion ini">
      <Cabecera titulo="Movimiento del día">{fecha}</Cabecera>
      <div class="ini-cifras">
        <TarjetaDato t="Ventas" v={fmt(r?.ventas ?? 0)} verde />
        <TarjetaDato t="Transacciones" v={String(r?.transacciones ?? 0)} />
        <TarjetaDato t="Ganancia" v={fmt(r?.ganancia ?? 0)} verde />
        <TarjetaDato t="Costo" v={fmt(r?.costo ?? 0)} />
      </div>
      <div class="ini-tarjeta">
        <h2>Cobrado por método</h2>
        {!r || r.metodos.length === 0 ? (
          <p class="texto-suave">Sin ventas hoy.</p>
        ) : (
          <ul class="ini-lista">
            {r.metodos.map((m) => (
              <li key={m.metodo}>
                <span class="ini-lista-nombre">{etiquetaMetodo(m.metodo)}</span>
                <span class="ini-fuerte">{fmt(m.monto)}</span>
              </li>
            ))}
          </ul>
        )}
      </div>
    </section>
  );
}

export function PantallaRentabilidad() {
  const r = useConsulta('rentabilidad');
  const filas = r?.filas ?? [];
  return (
    <section class="contenido-seccion ini">
      <Cabecera titulo="Rentabilidad">Ganancia y margen por producto (ventas sincronizadas).</Cabecera>
      <Tabla
        columnas={[['Producto'], ['Unid.', true], ['Ventas', true], ['Ganancia', true], ['Margen', true]]}
        vacio="Sin datos sincronizados."
        hay={filas.length > 0}
      >
        {filas.map((f, i) => (
          <tr key={f.id || i}>
            <td class="ini-fuerte">{f.nombre}</td>
            <td class="num">{f.u}</td>
            <td class="num">{fmt(f.ventas)}</td>
            <td class="num ini-verde ini-fuerte">{fmt(f.ganancia)}</td>
            <td class={`num ${f.margen < 0 ? 'ini-rosa' : ''}`}>{`${f.margen}%`}</td>
          </tr>
        ))}
      </Tabla>
    </section>
  );
}

export interface Evento {
  ts: string;
  tipo: string;
  color: 'emerald' | 'gray' | 'blue' | 'red' | 'amber' | 'slate';
  detalle: string;
  usuario: string;
  monto: number | null;
}

function hora(ts: string): string {
  const d = new Date(ts);
  if (!ts || Number.isNaN(d.getTime())) return '—';
  return d.toLocaleTimeString('es-CL', { hour: '2-digit', minute: '2-digit', hourCycle: 'h23' });
}

export function PantallaAuditoria() {
  const r = useConsulta('auditoria');
  const eventos = r?.eventos ?? [];
  const fecha = new Date().toLocaleDateString('es-CL', { weekday: 'long', day: '2-digit', month: 'long', year: 'numeric' });
  return (
    <section class="contenido-seccion ini">
      <header class="ini-cabecera">
        <div>
          <h1>Auditoría del día</h1>
          <p class="texto-suave">
            {fecha} · <strong>{eventos.length}</strong> eventos · vendido{' '}
            <span class="ini-verde ini-fuerte">{fmt(r?.vendido ?? 0)}</span>
            {(r?.devuelto ?? 0) > 0 && (
              <>
                {' '}
                · devuelto <span class="ini-ambar ini-fuerte">{fmt(r?.devuelto ?? 0)}</span>
              </>
            )}
          </p>
        </div>
      </header>
      <Tabla
        columnas={[['Hora'], ['Evento'], ['Detalle'], ['Responsable'], ['Monto', true]]}
        vacio="Sin eventos hoy."
        hay={eventos.length > 0}
      >
        {eventos.map((e, i) => (
          <tr key={i}>
            <td class="texto-suave">{hora(e.ts)}</td>
            <td>
              <span class={`ini-insignia ini-insignia-${e.color}`}>{e.tipo}</span>
            </td>
            <td>{e.detalle}</td>
            <td>{e.usuario}</td>
            <td class={`num ${e.monto !== null && e.monto < 0 ? 'ini-rosa' : ''}`}>
              {e.monto === null ? <span class="ini-tenue">—</span> : fmt(e.monto)}
            </td>
          </tr>
        ))}
      </Tabla>
    </section>
  );
}
