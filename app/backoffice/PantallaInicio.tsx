// The home section: the owner's and the administrator's dashboard, the welcome card for
// every other role. Every figure comes computed from the core (live query "panel"); this screen
// only keeps the running clock.
import {
  AlertTriangle,
  ChevronRight,
  Receipt,
  ShoppingCart,
} from 'lucide-preact';
import { useContext, useEffect, useState } from 'preact/hooks';

import { enviar } from '../puente/cliente';
import { fmt } from '../rules/formato';
import { leerConteo } from '../shell/estadoSync';
import { useConsulta } from '../shell/useConsulta';
import { Shell } from '../shell/contextoShell';
import { DonaInventario, GraficoVentas, type PuntoDia } from './graficos';
import './inicio.css';

/** The dashboard's figures; the money figures come only to the owner's page. */
export interface FigurasPanel {
  totalHoy?: number;
  numHoy: number;
  ticket?: number;
  efectivoHoy?: number;
  dias?: PuntoDia[];
  totalSemana?: number;
  enStock: number;
  bajo: number;
  agotados: number;
  top?: { id: string; nombre: string; u: number; v: number; stock: number }[];
  act: { total: number; ts: string }[];
  // Refused records waiting on this device for a person, by kind, and where they are settled.
  rechazos: { texto: string; seccion: string | null }[];
}

const VACIO: FigurasPanel = {
  totalHoy: 0,
  numHoy: 0,
  ticket: 0,
  efectivoHoy: 0,
  dias: [],
  totalSemana: 0,
  enStock: 0,
  bajo: 0,
  agotados: 0,
  top: [],
  act: [],
  rechazos: [],
};

/** A plain number, with a point before any decimals. */
function simple(n: number): string {
  return String(n);
}

function primeraMayuscula(t: string): string {
  return t.charAt(0).toUpperCase() + t.slice(1);
}

export function PantallaInicio() {
  const shell = useContext(Shell);
  const rol = shell?.acceso.rol ?? null;
  const irA = (s: string) => shell?.irA(s);
  if (rol === 'dueno' || rol === 'admin')
    return <PanelResumen conFinanzas={rol === 'dueno'} onVender={() => irA('venta')} onIr={irA} />;
  return <Bienvenida onVender={() => irA('venta')} />;
}

// The welcome card reads the business name itself; the user's profile name is the shell's.
function Bienvenida({ onVender }: { onVender: () => void }) {
  const shell = useContext(Shell);
  const [negocio, setNegocio] = useState('');
  useEffect(() => {
    let vivo = true;
    enviar('leerConfig')
      .then((c) => vivo && setNegocio(c?.nombre?.trim() ? c.nombre : 'Mi negocio'))
      .catch(() => vivo && setNegocio('Mi negocio')); // the name is only a greeting: the default says enough
    return () => {
      vivo = false;
    };
  }, []);
  return <BienvenidaInicio nombre={shell?.usuarioNombre ?? ''} negocio={negocio} onVender={onVender} />;
}

export function BienvenidaInicio({ nombre, negocio, onVender }: { nombre: string; negocio: string; onVender: () => void }) {
  const primero = nombre.trim().split(/\s+/)[0] ?? '';
  return (
    <section class="contenido-seccion ini-bienvenida">
      <div class="ini-tarjeta ini-hola">
        <h1>{`Hola${primero ? `, ${primero}` : ''} 👋`}</h1>
        <p class="texto-suave">{negocio}</p>
        <button type="button" class="boton boton-primario ini-vender" onClick={onVender}>
          <ShoppingCart size={18} aria-hidden="true" /> Vender (POS)
        </button>
      </div>
    </section>
  );
}

function useAhora(): Date {
  const [ahora, setAhora] = useState(() => new Date());
  useEffect(() => {
    const t = window.setInterval(() => setAhora(new Date()), 1000);
    return () => window.clearInterval(t);
  }, []);
  return ahora;
}

function Reloj() {
  const ahora = useAhora();
  return (
    <>
      <span class="ini-vivo">
        <span class="ini-punto" aria-hidden="true" /> En vivo ·{' '}
        {ahora.toLocaleTimeString('es-CO', { hour: '2-digit', minute: '2-digit', second: '2-digit' })}
      </span>
      <p class="texto-suave ini-fecha">
        {primeraMayuscula(
          ahora.toLocaleDateString('es-CO', { weekday: 'long', day: 'numeric', month: 'long', year: 'numeric' }),
        )}
      </p>
    </>
  );
}

export function PanelResumen({
  conFinanzas = true,
  onVender,
  onIr,
}: {
  conFinanzas?: boolean;
  onVender: () => void;
  onIr: (seccion: string) => void;
}) {
  const f = useConsulta('panel') ?? VACIO;
  const productos = leerConteo(useConsulta('productosConteo')) ?? 0;
  return (
    <section class="contenido-seccion ini">
      <header class="ini-cabecera">
        <div>
          <div class="ini-titulo">
            <h1>Resumen</h1>
            <Reloj />
          </div>
        </div>
        <button type="button" class="boton boton-primario" onClick={onVender}>
          <ShoppingCart size={18} aria-hidden="true" /> Nueva venta
        </button>
      </header>

      <div class="ini-cifras">
        {conFinanzas && (
          <Cifra
            etiqueta="Ventas de hoy"
            valor={fmt(f.totalHoy ?? 0)}
            pie={f.numHoy > 0 ? `${f.numHoy} transacciones` : 'sin ventas aún'}
            verde
          />
        )}
        <Cifra
          etiqueta="Transacciones"
          valor={simple(f.numHoy)}
          pie={conFinanzas ? `Ticket promedio ${fmt(Math.round(f.ticket ?? 0))}` : 'ventas de hoy'}
        />
        {conFinanzas && <Cifra etiqueta="Efectivo de hoy" valor={fmt(f.efectivoHoy ?? 0)} pie="pagos en efectivo" verde />}
        <Cifra etiqueta="Catálogo" valor={simple(productos)} pie="productos activos" />
      </div>

      {conFinanzas ? (
        <>
          <div class="ini-rejilla">
            <Semana f={f} />
            <Inventario f={f} onIr={onIr} />
          </div>
          <div class="ini-rejilla">
            <MasVendidos f={f} />
            <div class="ini-columna">
              <Atencion f={f} onIr={onIr} />
              <Actividad f={f} />
            </div>
          </div>
        </>
      ) : (
        <div class="ini-tres">
          <Inventario f={f} onIr={onIr} />
          <Atencion f={f} onIr={onIr} />
          <Actividad f={f} />
        </div>
      )}
    </section>
  );
}

function Semana({ f }: { f: FigurasPanel }) {
  return (
    <div class="ini-tarjeta ini-semana">
      <div class="ini-tarjeta-cabecera">
        <h2>Ventas de la semana</h2>
        <span class="ini-etiqueta">Últimos 7 días</span>
      </div>
      <p class="ini-leyenda">Total</p>
      <p class="ini-grande ini-verde">{fmt(f.totalSemana ?? 0)}</p>
      <GraficoVentas semana={f.dias ?? []} />
    </div>
  );
}

function Inventario({ f, onIr }: { f: FigurasPanel; onIr: (s: string) => void }) {
  return (
    <div class="ini-tarjeta">
      <h2>Estado del inventario</h2>
      <div class="ini-dona">
        <DonaInventario enStock={f.enStock} bajo={f.bajo} agotados={f.agotados} />
        <ul class="ini-leyenda-dona">
          <li>
            <span class="ini-dot ini-dot-verde" /> En stock <strong>{f.enStock}</strong>
          </li>
          <li>
            <span class="ini-dot ini-dot-ambar" /> Stock bajo <strong>{f.bajo}</strong>
          </li>
          <li>
            <span class="ini-dot ini-dot-rosa" /> Agotados <strong>{f.agotados}</strong>
          </li>
        </ul>
      </div>
      <button type="button" class="ini-enlace" onClick={() => onIr('inventario')}>
        Ver inventario
      </button>
    </div>
  );
}

function MasVendidos({ f }: { f: FigurasPanel }) {
  const top = f.top ?? [];
  return (
    <div class="ini-tarjeta">
      <h2>Productos más vendidos</h2>
      {top.length === 0 ? (
        <p class="texto-suave">Aún no hay ventas registradas.</p>
      ) : (
        <table class="ini-tabla">
          <thead>
            <tr>
              <th>Producto</th>
              <th class="num">Unidades</th>
              <th class="num">Ventas</th>
              <th class="num">Stock</th>
            </tr>
          </thead>
          <tbody>
            {top.map((t, i) => (
              <tr key={i}>
                <td class="ini-fuerte">{t.nombre}</td>
                <td class="num">{simple(t.u)}</td>
                <td class="num">{fmt(t.v)}</td>
                <td class="num">{simple(t.stock)}</td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </div>
  );
}

function Atencion({ f, onIr }: { f: FigurasPanel; onIr: (s: string) => void }) {
  return (
    <div class="ini-tarjeta">
      <h2>Atención requerida</h2>
      {f.bajo === 0 && f.agotados === 0 && f.rechazos.length === 0 ? (
        <p class="texto-suave">Todo en orden. Nada pendiente. ✅</p>
      ) : (
        <div class="ini-avisos">
          {f.rechazos.map((r, i) => (
            <Aviso key={`r${i}`} tono="rosa" onClick={r.seccion ? () => onIr(r.seccion!) : undefined}>
              {r.texto}
            </Aviso>
          ))}
          {f.bajo > 0 && (
            <Aviso tono="ambar" onClick={() => onIr('inventario')}>
              {`${f.bajo} ${f.bajo > 1 ? 'productos' : 'producto'} con stock bajo`}
            </Aviso>
          )}
          {f.agotados > 0 && (
            <Aviso tono="rosa" onClick={() => onIr('inventario')}>
              {`${f.agotados} ${f.agotados > 1 ? 'productos agotados' : 'producto agotado'}`}
            </Aviso>
          )}
        </div>
      )}
    </div>
  );
}

function Actividad({ f }: { f: FigurasPanel }) {
  return (
    <div class="ini-tarjeta">
      <h2>Actividad reciente</h2>
      {f.act.length === 0 ? (
        <p class="texto-suave">Sin actividad todavía.</p>
      ) : (
        <ul class="ini-actividad">
          {f.act.map((a, i) => (
            <li key={i}>
              <span class="ini-icono-act" aria-hidden="true">
                <Receipt size={15} />
              </span>
              <span class="ini-act-texto">{`Venta · ${fmt(a.total)}`}</span>
              <span class="texto-suave">
                {new Date(a.ts).toLocaleTimeString('es-CO', { hour: '2-digit', minute: '2-digit' })}
              </span>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}

// A notice; without a section to go to (refused records settled in the sidebar only) it is not a button.
function Aviso({ tono, onClick, children }: { tono: string; onClick?: () => void; children: string }) {
  if (!onClick)
    return (
      <div class={`ini-aviso ini-aviso-${tono}`}>
        <AlertTriangle size={16} aria-hidden="true" />
        <span>{children}</span>
        <span class="ini-revisar">En la barra lateral</span>
      </div>
    );
  return (
    <button type="button" class={`ini-aviso ini-aviso-${tono}`} onClick={onClick}>
      <AlertTriangle size={16} aria-hidden="true" />
      <span>{children}</span>
      <span class="ini-revisar">
        Revisar <ChevronRight size={14} aria-hidden="true" />
      </span>
    </button>
  );
}

export function Cifra({ etiqueta, valor, pie, verde }: { etiqueta: string; valor: string; pie: string; verde?: boolean }) {
  return (
    <div class="ini-cifra">
      <span class="ini-cifra-etiqueta">{etiqueta}</span>
      <span class={verde ? 'ini-cifra-valor ini-verde' : 'ini-cifra-valor'}>{valor}</span>
      <span class="ini-cifra-pie">{pie}</span>
    </div>
  );
}
