// Customer credit: who owes what, their account movements, and payments on account. The
// core checks the amount, the method and, for cash, that a session is open.
import { useState } from 'preact/hooks';

import { enviar } from '../../puente/cliente';
import { fmt } from '../../rules/formato';
import { largos } from '../../rules/vocabulario';
import { useMensaje } from '../../inventario/vista';
import { useConsulta } from '../../shell/useConsulta';
import { useEnvio } from '../../shell/useEnvio';
import { useCajaAbierta, useMetodos } from './comun';
import { RechazadosDe } from '../../shell/Rechazados';
import './ventas.css';

export interface Saldo {
  cliente_id: string;
  nombre: string;
  saldo: number;
  deuda_total: number;
}

export interface Movimiento {
  id: string;
  tipo: string;
  monto: number;
  nota: string | null;
  created_at: string | null;
  cargo: number;
}

function fechaCo(iso: string | null): string {
  if (!iso) return '';
  const d = new Date(iso);
  return Number.isNaN(d.getTime()) ? '' : d.toLocaleDateString('es-CO');
}

export function PantallaCredito() {
  const saldos = useConsulta('saldosCredito');
  const [elegido, setElegido] = useState<{ id: string; nombre: string } | null>(null);
  const [monto, setMonto] = useState('');
  const [metodo, setMetodo] = useState('efectivo');
  const [nota, setNota] = useState('');
  const { ocupado: guardando, error, setError, correr } = useEnvio();
  const [confirmacion, confirmar] = useMensaje();
  const movimientos = useConsulta('movimientosCredito', { cliente_id: elegido?.id ?? '' });
  const metodos = useMetodos(true);
  const caja = useCajaAbierta();
  const deuda = saldos[0]?.deuda_total ?? 0;
  // Once paid up the customer leaves the list but stays chosen, with no debt left.
  const saldo = saldos.find((s) => s.cliente_id === elegido?.id)?.saldo ?? 0;

  function elegir(s: Saldo) {
    setElegido({ id: s.cliente_id, nombre: s.nombre });
    setError('');
    confirmar('', 0);
  }

  async function abonar(e: Event) {
    e.preventDefault();
    if (!elegido) return;
    await correr(async () => {
      confirmar('', 0);
      await enviar('abonarCredito', { cliente_id: elegido.id, monto, metodo, nota });
      setMonto('');
      setNota('');
      confirmar('Abono registrado · se sube al reconectar ✓', 3000);
    });
  }

  return (
    <section class="contenido-seccion bo">
      <header class="bo-cabecera">
        <div>
          <h2>Crédito (fiado)</h2>
          <p class="texto-suave">
            Deuda total de clientes: <b class="bo-rosa-texto">{fmt(deuda)}</b>. Registra abonos aunque estés sin
            internet.
          </p>
        </div>
      </header>
      <RechazadosDe tipos={['abono']} />
      <div class="bo-dos">
        <div class="bo-panel">
          <h3>Clientes con deuda</h3>
          <div class="bo-botones-lista">
            {saldos.length === 0 && <p class="texto-suave">Nadie debe nada. ✅</p>}
            {saldos.map((s) => (
              <button
                key={s.cliente_id}
                type="button"
                class={`bo-fila-boton ${elegido?.id === s.cliente_id ? 'bo-elegida' : ''}`}
                onClick={() => elegir(s)}
              >
                <span>{s.nombre}</span>
                <span class="bo-rosa-texto fuerte">{fmt(s.saldo)}</span>
              </button>
            ))}
          </div>
        </div>
        <div class="bo-columna">
          <div class="bo-panel">
            <h3>Registrar abono</h3>
            {!elegido ? (
              <p class="texto-suave">Elige un cliente de la izquierda.</p>
            ) : (
              <form class="bo-form" noValidate onSubmit={abonar}>
                <p>
                  <b>{elegido.nombre}</b> · debe <b class="bo-rosa-texto">{fmt(saldo)}</b>
                </p>
                <label class="bo-etiqueta">
                  <span>Monto del abono</span>
                  <input
                    class="bo-campo"
                    type="text"
                    inputMode="decimal"
                    autoComplete="off"
                    placeholder="0"
                    value={monto}
                    onInput={(e) => setMonto(e.currentTarget.value)}
                  />
                </label>
                <label class="bo-etiqueta">
                  <span>¿Cómo pagó?</span>
                  <select class="bo-campo" value={metodo} onChange={(e) => setMetodo(e.currentTarget.value)}>
                    {metodos.map((m) => (
                      <option key={m.clave} value={m.clave}>
                        {m.etiqueta}
                      </option>
                    ))}
                  </select>
                </label>
                <input
                  class="bo-campo"
                  value={nota}
                  maxLength={largos.texto}
                  placeholder="Nota (opcional)"
                  aria-label="Nota"
                  onInput={(e) => setNota(e.currentTarget.value)}
                />
                {metodo === 'efectivo' && caja === null && (
                  <p class="bo-alerta">Sin caja abierta: el abono en efectivo no podrá entrar al cajón.</p>
                )}
                {error && <p class="bo-error">{error}</p>}
                {confirmacion && <p class="bo-mensaje">{confirmacion}</p>}
                <button type="submit" class="bo-boton" disabled={guardando}>
                  {guardando ? 'Guardando…' : 'Registrar abono'}
                </button>
              </form>
            )}
          </div>
          {elegido && (
            <div class="bo-panel">
              <h3>Movimientos</h3>
              {movimientos.length === 0 ? (
                <p class="texto-suave">Sin movimientos.</p>
              ) : (
                <ul class="bo-movimientos">
                  {movimientos.map((m) => (
                    <li key={m.id}>
                      <span>
                        <span class="texto-suave">{fechaCo(m.created_at)}</span> {m.nota || (m.cargo ? 'Deuda' : 'Abono')}
                      </span>
                      <span class={m.cargo ? 'bo-rosa-texto fuerte' : 'bo-verde-texto fuerte'}>
                        {m.cargo ? '+' : '−'}
                        {fmt(m.monto)}
                      </span>
                    </li>
                  ))}
                </ul>
              )}
            </div>
          )}
        </div>
      </div>
    </section>
  );
}
