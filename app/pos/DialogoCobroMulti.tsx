// The checkout of a business in pesos, dollars and bolívares. The dialog keeps what is typed
// and chosen and sends it to the core on every change; the core answers with the whole view
// (totals in each currency, change, what is missing, labels and colours). Confirming hands the
// same form to the sale screen, which charges it through the core.
import { useEffect, useRef, useState } from 'preact/hooks';

import { enviar, on } from '../puente/cliente';
import { largos } from '../rules/vocabulario';
import { Dialogo, tecleadaAntesDe } from '../shell/Dialogo';
import { textoError } from '../shell/estadoSync';
import { llevarAlCampo } from '../shell/foco';
import {
  accionTeclaCobro,
  adoptar,
  entraPago,
  focoDe,
  formularioCore,
  formularioInicial,
  muestraFormulario,
  type FilaFormulario,
  type FormularioCoreMulti,
  type FormularioMulti,
  type Moneda,
  type VistaCobroMulti,
} from './cobroMulti';
import './cobroMulti.css';

export function DialogoCobroMultimoneda(props: {
  /** Called once, with the form of a payment the core found ready. */
  onPick: (formulario: FormularioCoreMulti) => void;
  onClose: () => void;
}) {
  const { onPick, onClose } = props;
  const [f, setF] = useState<FormularioMulti>(formularioInicial);
  const [vista, setVista] = useState<VistaCobroMulti | null>(null);
  const [error, setError] = useState<string | null>(null);
  const enviado = useRef(false);
  const recibido = useRef<HTMLInputElement>(null);
  const referencia = useRef<HTMLInputElement>(null);
  const orden = useRef(0);

  // The rates and hidden methods are read again when the stored configuration changes, and
  // the totals when the cart is repriced under the open dialog.
  const [refresco, setRefresco] = useState(0);
  useEffect(() => {
    const otra = () => setRefresco((n) => n + 1);
    const quitarCarrito = on('carrito', otra);
    const quitarAlmacen = on('almacen', (d) => {
      if ((d as { clave?: unknown } | null)?.clave === 'murendal-local:config') otra();
    });
    return () => {
      quitarCarrito();
      quitarAlmacen();
    };
  }, []);

  // The view of the latest form; a late answer for an older form is dropped.
  useEffect(() => {
    const n = ++orden.current;
    enviar('evaluarCobro', { formulario: formularioCore(f) })
      // The core answers the view of the form's own mode.
      .then((r) => {
        const v = r as VistaCobroMulti;
        if (n !== orden.current) return;
        setVista(v);
        const adoptado = adoptar(f, v);
        if (adoptado !== f) setF(adoptado);
      })
      .catch((e) => n === orden.current && setError(`No se pudo calcular el cobro: ${textoError(e)}`));
  }, [f, refresco]);

  // Once an amount, a quick amount or a bill was entered, no digit changes the method.
  const comenzado = useRef(false);
  const cambiar = (cambio: Partial<FormularioMulti>) => {
    setError(null);
    if (entraPago(cambio)) comenzado.current = true;
    setF((a) => ({ ...a, ...cambio }));
  };
  const cambiarFila = (moneda: Moneda, cambio: Partial<FilaFormulario>) => {
    setError(null);
    if (entraPago({}, cambio)) comenzado.current = true;
    setF((a) => ({ ...a, combinado: { ...a.combinado, [moneda]: { ...a.combinado[moneda], ...cambio } } }));
  };
  // A method chosen by a digit, and when its view was first on screen: an Enter typed before
  // that is not taken (the cashier had not seen what it would charge).
  const metodoPorTecla = useRef<{ vistoEn: number | null } | null>(null);
  const elegirMetodo = (metodo: string, porTecla = false) => {
    cambiar(metodo === 'combinado' ? { metodo, referencia: '' } : { metodo, referencia: '', monedaPago: '', recibido: '' });
    metodoPorTecla.current = porTecla ? { vistoEn: null } : null;
    // From a method button the focus goes to the chosen one: Enter there chooses it again, never another.
    const enfocado = document.activeElement;
    if (porTecla && enfocado instanceof HTMLElement && focoDe(enfocado) === 'metodo')
      enfocado.parentElement?.querySelector<HTMLElement>(`[data-metodo="${CSS.escape(metodo)}"]`)?.focus();
    // Its field takes the focus once the view of that method shows it.
    pedirFoco.current = metodo === 'combinado' ? null : { metodo };
  };

  // Confirming asks the core once more about exactly this form, so a fast Enter after a
  // keystroke is judged on what was typed, not on the view of the keystroke before (which may
  // still say "Falta efectivo"); and only once the view on screen is the one of the form's
  // method and currency.
  const confirmar = async () => {
    if (enviado.current || !vista || !muestraFormulario(f, vista)) return;
    const formulario = formularioCore(f);
    try {
      const v = (await enviar('evaluarCobro', { formulario })) as VistaCobroMulti;
      if (!v.confirmar.habilitado || enviado.current) {
        setVista(v);
        return;
      }
      enviado.current = true;
      onPick(formulario);
    } catch (e) {
      setError(textoError(e));
    }
  };

  // The dialog opens in the amount received of cash, in pesos (the field marked autoFocus, as
  // soon as the first view draws it); once a method is chosen, the focus goes to the field the
  // cashier types next (the amount received, or the reference) when the view of that method
  // shows it.
  const pedirFoco = useRef<{ metodo: string } | null>(null);
  useEffect(() => {
    if (!vista || !muestraFormulario(f, vista)) return;
    if (metodoPorTecla.current && metodoPorTecla.current.vistoEn === null) metodoPorTecla.current.vistoEn = performance.now();
    if (!vista.simple || pedirFoco.current?.metodo !== vista.metodo) return;
    pedirFoco.current = null;
    (vista.simple.efectivo ? recibido : referencia).current?.focus();
  }, [vista, f]);

  // A digit that chooses no method goes to the payment's field (the browser types it there);
  // before the first view, into the amount received, which shows with it.
  const alCampo = (e: KeyboardEvent) => {
    if (!vista) {
      comenzado.current = true;
      setF((a) => (a.metodo === 'efectivo' ? { ...a, recibido: a.recibido + e.key } : a));
      return true;
    }
    const campo = muestraFormulario(f, vista)
      ? (vista.simple?.efectivo ? recibido : vista.simple?.otro ? referencia : null)?.current
      : null;
    if (!campo) return true;
    llevarAlCampo(campo);
    return false;
  };

  // Its keys, asked by the dialog before its own (the dialog always calls the latest one).
  const tecla = (e: KeyboardEvent) => {
    const accion = accionTeclaCobro(e.key, focoDe(document.activeElement), vista?.metodos.length ?? 0, comenzado.current);
    if (!accion) return false;
    if (accion.tipo === 'cerrar') onClose();
    else if (accion.tipo === 'confirmar') {
      const elegido = metodoPorTecla.current;
      const sinVer = elegido && (elegido.vistoEn === null || tecleadaAntesDe(e, elegido.vistoEn));
      if (!sinVer) void confirmar();
    } else if (accion.tipo === 'metodo') {
      if (vista) elegirMetodo(vista.metodos[accion.indice].clave, true);
    } else return alCampo(e);
    return true;
  };

  const simple = vista?.simple ?? null;
  const comb = vista?.combinado ?? null;
  return (
    <Dialogo titulo="Cobrar" conTitulo={false} clase="dialogo-multimoneda" ancho={900} onClose={onClose} onTecla={tecla}>
        {!vista ? (
          <p class="texto-dialogo">{error ?? 'Calculando…'}</p>
        ) : (
          <>
            <section class="multi-lado">
              <header class="multi-cabecera">
                <span class="multi-titulo">{vista.cabecera.titulo}</span>
                <strong class={`multi-total${vista.cabecera.faltaTasa ? ' sin-tasa' : ''}`}>{vista.cabecera.monto}</strong>
                {vista.cabecera.detalle && <span class="multi-ref">{vista.cabecera.detalle}</span>}
              </header>
              {vista.conDomicilio && (
                <label class="multi-domicilio">
                  <input type="checkbox" checked={f.domicilio} onChange={(e) => cambiar({ domicilio: e.currentTarget.checked })} />
                  🏍️ Pedido a domicilio (delivery)
                </label>
              )}
              <h3 class="multi-subtitulo">¿Cómo pagó?</h3>
              <div class="multi-metodos">
                {vista.metodos.map((m) => {
                  const elegido = m.clave === vista.metodo;
                  return (
                    <button
                      key={m.clave}
                      type="button"
                      data-metodo={m.clave}
                      class={`multi-metodo${elegido ? ' elegido' : ''}`}
                      aria-pressed={elegido}
                      style={
                        elegido ? { background: m.tema.fondo, borderColor: m.tema.solido, color: m.tema.texto } : undefined
                      }
                      onClick={() => elegirMetodo(m.clave)}
                    >
                      <span class="multi-metodo-arriba">
                        <span class="multi-numero">{m.numero}</span>
                        <span class="multi-punto" style={{ background: m.tema.solido }} />
                      </span>
                      <span class="multi-metodo-nombre">{m.etiqueta}</span>
                    </button>
                  );
                })}
              </div>
            </section>

            <section class="multi-lado multi-panel">
              {comb && (
                <>
                  <p class="multi-este-ticket">
                    <span>Este ticket</span>
                    <strong>{comb.esteTicket}</strong>
                  </p>
                  <div class="multi-filas">
                    {comb.filas.map((fila) => {
                      const escrita = f.combinado[fila.moneda];
                      return (
                        <div key={fila.moneda} class="multi-fila">
                          <div class="multi-fila-linea">
                            <label class="multi-fila-etiqueta" for={`multi-${fila.moneda}`}>
                              {fila.etiqueta}
                            </label>
                            <input
                              id={`multi-${fila.moneda}`}
                              type="text"
                              placeholder="0"
                              inputMode={fila.moneda === 'COP' ? 'numeric' : 'decimal'}
                              class={fila.error ? 'invalida' : ''}
                              aria-invalid={fila.error ? true : undefined}
                              value={escrita.monto}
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
                          {fila.error && (
                            <p class="multi-error-campo" role="alert">
                              {fila.error}
                            </p>
                          )}
                          {(fila.billetes || fila.referencia || fila.falta) && (
                            <div class="multi-fila-extra">
                              {fila.billetes && (
                                <span class="multi-billetes-chicos">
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
                                  class={`multi-fila-ref${fila.referenciaInvalida ? ' invalida' : ''}`}
                                  type="text"
                                  placeholder="Referencia (opcional)"
                                  aria-label={`Referencia en ${fila.etiqueta}`}
                                  value={escrita.referencia}
                                  maxLength={largos.referencia}
                                  onInput={(e) => cambiarFila(fila.moneda, { referencia: e.currentTarget.value })}
                                />
                              )}
                              {fila.falta && (
                                <button
                                  type="button"
                                  data-rellena={`multi-${fila.moneda}`}
                                  class="multi-completar"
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
                  <dl class="multi-resumen">
                    <div>
                      <dt>Cubierto (en pesos)</dt>
                      <dd>{comb.cubierto}</dd>
                    </div>
                    <div class={comb.vuelto.falta ? 'falta' : ''}>
                      <dt>{comb.vuelto.etiqueta}</dt>
                      <dd>{comb.vuelto.texto}</dd>
                    </div>
                  </dl>
                  <p class="multi-pista">
                    En cada moneda ves cuánto falta; toca «completar» para llenar esa moneda con el resto. El vuelto se da en
                    pesos.
                  </p>
                </>
              )}

              {simple && (
                <>
                  <div class="multi-grupo">
                    <span class="multi-etiqueta">Paga en</span>
                    <div class="multi-opciones">
                      {simple.monedas.map((m) => (
                        <button
                          key={m.clave}
                          type="button"
                          class={m.clave === simple.moneda ? 'elegido' : ''}
                          aria-pressed={m.clave === simple.moneda}
                          onClick={() => {
                            cambiar({ monedaPago: m.clave, recibido: '' });
                            (simple.efectivo ? recibido : referencia).current?.focus();
                          }}
                        >
                          {m.etiqueta}
                        </button>
                      ))}
                    </div>
                  </div>
                  {simple.billetes && (
                    <div class="multi-grupo">
                      <span class="multi-etiqueta">Tipo de billete (dólares)</span>
                      <div class="multi-opciones">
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
                  <p class={`multi-total-moneda${simple.faltaTasa ? ' sin-tasa' : ''}`}>
                    <span>{simple.totalTitulo}</span>
                    <strong>{simple.totalTexto}</strong>
                  </p>
                  {simple.efectivo && (
                    <>
                      <label class="campo multi-campo">
                        {simple.efectivo.etiqueta}
                        <input
                          ref={recibido}
                          id="multi-recibido"
                          autoFocus
                          type="text"
                          placeholder="0"
                          inputMode={simple.moneda === 'COP' ? 'numeric' : 'decimal'}
                          class={simple.efectivo.error ? 'invalida' : ''}
                          aria-invalid={simple.efectivo.error ? true : undefined}
                          value={f.recibido}
                          onInput={(e) => cambiar({ recibido: e.currentTarget.value })}
                        />
                      </label>
                      {simple.efectivo.error && (
                        <p class="multi-error-campo" role="alert">
                          {simple.efectivo.error}
                        </p>
                      )}
                      {simple.efectivo.rapidos.length > 0 && (
                        <div class="multi-rapidos">
                          {simple.efectivo.rapidos.map((r) => (
                            <button
                              key={r.valor}
                              type="button"
                              data-rellena="multi-recibido"
                              class={r.elegido ? 'elegido' : ''}
                              onClick={() => cambiar({ recibido: r.valor })}
                            >
                              {r.etiqueta}
                            </button>
                          ))}
                        </div>
                      )}
                      {simple.efectivo.vacio && <p class="multi-pista">Escribe con cuánto paga, o toca «Exacto».</p>}
                      <dl class="multi-resumen">
                        <div class={simple.efectivo.vuelto.falta ? 'falta' : ''}>
                          <dt>{simple.efectivo.vuelto.etiqueta}</dt>
                          <dd>{simple.efectivo.vuelto.texto}</dd>
                        </div>
                      </dl>
                      {simple.efectivo.vueltoEn && (
                        <div class="multi-grupo">
                          <span class="multi-etiqueta">Vuelto en:</span>
                          <div class="multi-opciones">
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
                      <p class="multi-texto">{simple.otro.texto}</p>
                      <label class="campo multi-campo">
                        {simple.otro.referencia.etiqueta}
                        <input
                          ref={referencia}
                          autoFocus
                          class={simple.otro.referencia.invalida ? 'invalida' : ''}
                          type="text"
                          placeholder={simple.otro.referencia.placeholder}
                          aria-label={simple.otro.referencia.etiqueta ?? simple.otro.referencia.placeholder}
                          value={f.referencia}
                          maxLength={largos.referencia}
                          onInput={(e) => cambiar({ referencia: e.currentTarget.value })}
                        />
                      </label>
                    </>
                  )}
                </>
              )}

              <div
                class="multi-banner"
                style={{
                  background: vista.banner.tema.fondo,
                  borderColor: vista.banner.tema.borde,
                  color: vista.banner.tema.texto,
                }}
              >
                {vista.banner.texto}
              </div>
              {error && (
                <p class="multi-error" role="alert">
                  {error}
                </p>
              )}
              <div class="botones-dialogo">
                <button type="button" class="boton boton-secundario" onClick={onClose}>
                  Cancelar
                </button>
                <button
                  type="button"
                  class="boton boton-primario multi-confirmar"
                  disabled={!vista.confirmar.habilitado}
                  onClick={() => void confirmar()}
                >
                  {vista.confirmar.etiqueta}
                </button>
              </div>
            </section>
          </>
        )}
    </Dialogo>
  );
}
