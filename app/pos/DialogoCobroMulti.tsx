// The checkout of a business in pesos, dollars and bolívares. The dialog keeps what is typed
// and chosen and sends it to the core on every change; the core answers with the whole view
// (totals in each currency, change, what is missing, labels and colours). Confirming asks the
// core to charge the same form, and the answer goes to the sale screen.
import { useEffect, useRef, useState } from 'preact/hooks';

import { enviar } from '../puente/cliente';
import { textoError } from '../shell/estadoSync';
import {
  accionTeclaCobro,
  adoptar,
  focoDe,
  formularioCore,
  formularioInicial,
  type FilaFormulario,
  type FormularioMulti,
  type Moneda,
  type VistaCobroMulti,
} from './cobroMulti';
import { sinRueda } from './DialogosVenta';
import './cobroMulti.css';

/** What the core answers to a charge that went through. */
export interface RespuestaCobro {
  ventaId: string;
  mensaje: string;
  vuelto: string | null;
  [clave: string]: unknown;
}

export function DialogoCobroMulti(props: {
  /** The cart version the checkout was opened on: a cart changed since is refused. */
  version: number;
  onCobrado: (r: RespuestaCobro) => void;
  onClose: () => void;
}) {
  const { version, onCobrado, onClose } = props;
  const [f, setF] = useState<FormularioMulti>(formularioInicial);
  const [vista, setVista] = useState<VistaCobroMulti | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [cobrando, setCobrando] = useState(false);
  const recibido = useRef<HTMLInputElement>(null);
  const referencia = useRef<HTMLInputElement>(null);
  const orden = useRef(0);

  // The view of the latest form; a late answer for an older form is dropped.
  useEffect(() => {
    const n = ++orden.current;
    enviar<VistaCobroMulti>('evaluarCobroMulti', { formulario: formularioCore(f) })
      .then((v) => {
        if (n !== orden.current) return;
        setVista(v);
        const adoptado = adoptar(f, v);
        if (adoptado !== f) setF(adoptado);
      })
      .catch((e) => n === orden.current && setError(`No se pudo calcular el cobro: ${textoError(e)}`));
  }, [f]);

  const cambiar = (cambio: Partial<FormularioMulti>) => {
    setError(null);
    setF((a) => ({ ...a, ...cambio }));
  };
  const cambiarFila = (moneda: Moneda, cambio: Partial<FilaFormulario>) => {
    setError(null);
    setF((a) => ({ ...a, combinado: { ...a.combinado, [moneda]: { ...a.combinado[moneda], ...cambio } } }));
  };
  const elegirMetodo = (metodo: string) =>
    cambiar(metodo === 'combinado' ? { metodo, referencia: '' } : { metodo, referencia: '', monedaPago: '', recibido: '' });

  const confirmar = () => {
    if (!vista?.confirmar.habilitado || cobrando) return;
    setCobrando(true);
    setError(null);
    enviar<RespuestaCobro | { ignorado: true }>('cobrar', { version, formulario: formularioCore(f) })
      .then((r) => {
        if ('ignorado' in r) onClose();
        else onCobrado(r);
      })
      .catch((e) => {
        setCobrando(false);
        setError(textoError(e));
      });
  };

  // The focus goes to the field the cashier types next: the amount received, or the reference.
  const metodo = vista?.metodo;
  const moneda = vista?.simple?.moneda;
  useEffect(() => {
    if (!metodo || metodo === 'combinado') return;
    (metodo === 'efectivo' ? recibido : referencia).current?.focus();
  }, [metodo, moneda]);

  // The window's keys, always with the latest state.
  const actual = useRef({ vista, confirmar, elegirMetodo, onClose });
  actual.current = { vista, confirmar, elegirMetodo, onClose };
  useEffect(() => {
    const anterior = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const tecla = (e: KeyboardEvent) => {
      const a = actual.current;
      const accion = accionTeclaCobro(e.key, focoDe(document.activeElement), a.vista?.metodos.length ?? 0);
      if (!accion) return;
      e.preventDefault();
      if (accion.tipo === 'cerrar') a.onClose();
      else if (accion.tipo === 'confirmar') a.confirmar();
      else if (a.vista) a.elegirMetodo(a.vista.metodos[accion.indice].clave);
    };
    window.addEventListener('keydown', tecla);
    return () => {
      window.removeEventListener('keydown', tecla);
      anterior?.focus();
    };
  }, []);

  const simple = vista?.simple ?? null;
  const comb = vista?.combinado ?? null;
  return (
    <div
      class="fondo-modal"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) onClose();
      }}
    >
      <div class="dialogo dialogo-cobro-multi" role="dialog" aria-modal="true" aria-label="Cobrar">
        {!vista ? (
          <p class="texto-dialogo">{error ?? 'Calculando…'}</p>
        ) : (
          <>
            <section class="cobro-lado">
              <header class="cobro-cabecera">
                <span class="cobro-titulo">{vista.cabecera.titulo}</span>
                <strong class={`cobro-total${vista.cabecera.faltaTasa ? ' sin-tasa' : ''}`}>{vista.cabecera.monto}</strong>
                {vista.cabecera.detalle && <span class="cobro-ref">{vista.cabecera.detalle}</span>}
              </header>
              {vista.conDomicilio && (
                <label class="cobro-domicilio">
                  <input type="checkbox" checked={f.domicilio} onChange={(e) => cambiar({ domicilio: e.currentTarget.checked })} />
                  🏍️ Pedido a domicilio (delivery)
                </label>
              )}
              <h3 class="cobro-subtitulo">¿Cómo pagó?</h3>
              <div class="cobro-metodos">
                {vista.metodos.map((m) => {
                  const elegido = m.clave === vista.metodo;
                  return (
                    <button
                      key={m.clave}
                      type="button"
                      class={`cobro-metodo${elegido ? ' elegido' : ''}`}
                      aria-pressed={elegido}
                      style={
                        elegido ? { background: m.tema.fondo, borderColor: m.tema.solido, color: m.tema.texto } : undefined
                      }
                      onClick={() => elegirMetodo(m.clave)}
                    >
                      <span class="cobro-numero">{m.numero}</span>
                      <span class="cobro-punto" style={{ background: m.tema.solido }} />
                      <span class="cobro-metodo-nombre">{m.etiqueta}</span>
                    </button>
                  );
                })}
              </div>
            </section>

            <section class="cobro-lado cobro-panel">
              {comb && (
                <>
                  <p class="cobro-este-ticket">
                    <span>Este ticket</span>
                    <strong>{comb.esteTicket}</strong>
                  </p>
                  <div class="cobro-filas">
                    {comb.filas.map((fila) => {
                      const escrita = f.combinado[fila.moneda];
                      return (
                        <div key={fila.moneda} class="cobro-fila">
                          <div class="cobro-fila-linea">
                            <label class="cobro-fila-etiqueta" for={`cobro-${fila.moneda}`}>
                              {fila.etiqueta}
                            </label>
                            <input
                              id={`cobro-${fila.moneda}`}
                              type="number"
                              min={0}
                              step={fila.paso}
                              placeholder="0"
                              inputMode="decimal"
                              value={escrita.monto}
                              onWheel={sinRueda}
                              onInput={(e) => cambiarFila(fila.moneda, { monto: e.currentTarget.value })}
                            />
                            <select
                              aria-label={`Método en ${fila.etiqueta}`}
                              value={fila.metodo}
                              onChange={(e) => cambiarFila(fila.moneda, { metodo: e.currentTarget.value })}
                            >
                              {fila.metodos.map((m) => (
                                <option key={m.clave} value={m.clave}>
                                  {m.etiqueta}
                                </option>
                              ))}
                            </select>
                          </div>
                          {(fila.billetes || fila.referencia || fila.falta) && (
                            <div class="cobro-fila-extra">
                              {fila.billetes && (
                                <span class="cobro-billetes-chicos">
                                  <button
                                    type="button"
                                    class={!vista.billeteUno ? 'elegido' : ''}
                                    onClick={() => cambiar({ billeteUno: false })}
                                  >
                                    Billetes
                                  </button>
                                  <button
                                    type="button"
                                    class={vista.billeteUno ? 'elegido' : ''}
                                    onClick={() => cambiar({ billeteUno: true })}
                                  >
                                    $1
                                  </button>
                                </span>
                              )}
                              {fila.referencia && (
                                <input
                                  class={`cobro-fila-ref${fila.referenciaInvalida ? ' invalida' : ''}`}
                                  type="text"
                                  placeholder="Referencia (opcional)"
                                  aria-label={`Referencia en ${fila.etiqueta}`}
                                  value={escrita.referencia}
                                  onInput={(e) => cambiarFila(fila.moneda, { referencia: e.currentTarget.value })}
                                />
                              )}
                              {fila.falta && (
                                <button
                                  type="button"
                                  class="cobro-completar"
                                  onClick={() => cambiarFila(fila.moneda, { monto: fila.falta!.valor })}
                                >
                                  {fila.falta.texto}
                                </button>
                              )}
                            </div>
                          )}
                        </div>
                      );
                    })}
                  </div>
                  <dl class="cobro-resumen">
                    <div>
                      <dt>Cubierto (en pesos)</dt>
                      <dd>{comb.cubierto}</dd>
                    </div>
                    <div class={comb.vuelto.falta ? 'falta' : ''}>
                      <dt>{comb.vuelto.etiqueta}</dt>
                      <dd>{comb.vuelto.texto}</dd>
                    </div>
                  </dl>
                  <p class="cobro-pista">
                    En cada moneda ves cuánto falta; toca «completar» para llenar esa moneda con el resto. El vuelto se da en
                    pesos.
                  </p>
                </>
              )}

              {simple && (
                <>
                  <div class="cobro-grupo">
                    <span class="cobro-etiqueta">Paga en</span>
                    <div class="cobro-opciones">
                      {simple.monedas.map((m) => (
                        <button
                          key={m.clave}
                          type="button"
                          class={m.clave === simple.moneda ? 'elegido' : ''}
                          aria-pressed={m.clave === simple.moneda}
                          onClick={() => cambiar({ monedaPago: m.clave, recibido: '' })}
                        >
                          {m.etiqueta}
                        </button>
                      ))}
                    </div>
                  </div>
                  {simple.billetes && (
                    <div class="cobro-grupo">
                      <span class="cobro-etiqueta">Tipo de billete (dólares)</span>
                      <div class="cobro-opciones">
                        <button
                          type="button"
                          class={!vista.billeteUno ? 'elegido' : ''}
                          aria-pressed={!vista.billeteUno}
                          onClick={() => cambiar({ billeteUno: false })}
                        >
                          Otros billetes
                        </button>
                        <button
                          type="button"
                          class={vista.billeteUno ? 'elegido' : ''}
                          aria-pressed={vista.billeteUno}
                          onClick={() => cambiar({ billeteUno: true })}
                        >
                          Billete de $1
                        </button>
                      </div>
                    </div>
                  )}
                  <p class={`cobro-total-moneda${simple.faltaTasa ? ' sin-tasa' : ''}`}>
                    <span>{simple.totalTitulo}</span>
                    <strong>{simple.totalTexto}</strong>
                  </p>
                  {simple.efectivo && (
                    <>
                      <label class="campo cobro-campo">
                        {simple.efectivo.etiqueta}
                        <input
                          ref={recibido}
                          type="number"
                          min={0}
                          step="any"
                          placeholder="0"
                          inputMode="decimal"
                          value={f.recibido}
                          onWheel={sinRueda}
                          onInput={(e) => cambiar({ recibido: e.currentTarget.value })}
                        />
                      </label>
                      {simple.efectivo.rapidos.length > 0 && (
                        <div class="cobro-rapidos">
                          {simple.efectivo.rapidos.map((r) => (
                            <button
                              key={r.valor}
                              type="button"
                              class={r.elegido ? 'elegido' : ''}
                              onClick={() => cambiar({ recibido: r.valor })}
                            >
                              {r.etiqueta}
                            </button>
                          ))}
                        </div>
                      )}
                      {simple.efectivo.vacio && <p class="cobro-pista">Escribe con cuánto paga, o toca «Exacto».</p>}
                      <dl class="cobro-resumen">
                        <div class={simple.efectivo.vuelto.falta ? 'falta' : ''}>
                          <dt>{simple.efectivo.vuelto.etiqueta}</dt>
                          <dd>{simple.efectivo.vuelto.texto}</dd>
                        </div>
                      </dl>
                      {simple.efectivo.vueltoEn && (
                        <div class="cobro-grupo">
                          <span class="cobro-etiqueta">Vuelto en:</span>
                          <div class="cobro-opciones">
                            {(
                              [
                                ['COP', 'Pesos'],
                                ['USD', 'Dólares'],
                              ] as const
                            ).map(([clave, etiqueta]) => (
                              <button
                                key={clave}
                                type="button"
                                class={simple.efectivo!.monedaVuelto === clave ? 'elegido' : ''}
                                aria-pressed={simple.efectivo!.monedaVuelto === clave}
                                onClick={() => cambiar({ monedaVuelto: clave })}
                              >
                                {etiqueta}
                              </button>
                            ))}
                          </div>
                        </div>
                      )}
                    </>
                  )}
                  {simple.otro && (
                    <>
                      <p class="cobro-texto">{simple.otro.texto}</p>
                      <label class="campo cobro-campo">
                        {simple.otro.referencia.etiqueta}
                        <input
                          ref={referencia}
                          class={simple.otro.referencia.invalida ? 'invalida' : ''}
                          type="text"
                          placeholder={simple.otro.referencia.placeholder}
                          aria-label={simple.otro.referencia.etiqueta ?? simple.otro.referencia.placeholder}
                          value={f.referencia}
                          onInput={(e) => cambiar({ referencia: e.currentTarget.value })}
                        />
                      </label>
                    </>
                  )}
                </>
              )}

              <div
                class="cobro-banner"
                style={{
                  background: vista.banner.tema.fondo,
                  borderColor: vista.banner.tema.borde,
                  color: vista.banner.tema.texto,
                }}
              >
                {vista.banner.texto}
              </div>
              {error && (
                <p class="cobro-error" role="alert">
                  {error}
                </p>
              )}
              <div class="botones-dialogo">
                <button type="button" class="boton boton-secundario" onClick={onClose}>
                  Cancelar
                </button>
                <button
                  type="button"
                  class="boton boton-primario cobro-confirmar"
                  disabled={!vista.confirmar.habilitado || cobrando}
                  onClick={confirmar}
                >
                  {cobrando ? 'Cobrando…' : vista.confirmar.etiqueta}
                </button>
              </div>
            </section>
          </>
        )}
      </div>
    </div>
  );
}
