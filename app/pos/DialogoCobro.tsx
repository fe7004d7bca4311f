// The checkout of a business in one currency: cash (with "Exacto", suggested amounts and a
// keypad), card with its voucher, transfer with an optional reference, and cash plus card.
// It holds only what is typed; what that is worth (change, what is missing, the card part,
// whether it may be charged and why not) comes from the core's `evaluarCobro` on every
// change, and the form itself goes to `cobrar`, which checks it again.
import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';

import { enviar } from '../puente/cliente';
import { fmt } from '../rules/formato';
import { largos } from '../rules/vocabulario';
import { Dialogo } from '../shell/Dialogo';
import { textoError } from '../shell/estadoSync';
import { llevarAlCampo, pasoRadio } from '../shell/foco';
import {
  formularioInicial,
  restoEfectivo,
  teclaTeclado,
  type FormularioSimple,
  type MetodoSimple,
  type PropsCobro,
  type VistaCobroSimple,
} from './cobro';
import type { FormularioCoreMulti } from './cobroMulti';
import { DialogoCobroMultimoneda } from './DialogoCobroMulti';
import './cobro.css';

interface Props {
  apertura: PropsCobro;
  onPick: (formulario: FormularioSimple) => void;
  onClose: () => void;
}

const TECLAS = ['1', '2', '3', '4', '5', '6', '7', '8', '9', '00', '0', '⌫'];

export function DialogoCobroSimple({ apertura, onPick, onClose }: Props) {
  const { total, refTexto } = apertura;
  const [form, setForm] = useState<FormularioSimple>(formularioInicial);
  const [vista, setVista] = useState<VistaCobroSimple | null>(null);
  const [error, setError] = useState<string | null>(null);
  const enviado = useRef(false);

  // The view follows every keystroke; a late answer for an older form is dropped.
  useEffect(() => {
    let vivo = true;
    enviar('evaluarCobro', { formulario: form })
      // The core answers the view of the form's own mode.
      .then((v) => vivo && setVista(v as VistaCobroSimple))
      .catch((e) => vivo && setError(textoError(e)));
    return () => {
      vivo = false;
    };
  }, [form]);

  const cambiar = (parte: Partial<FormularioSimple>) => {
    setError(null);
    setForm((f) => ({ ...f, ...parte }));
  };
  const metodo = form.metodo;
  const campo = metodo === 'efectivo' ? 'recibido' : metodo === 'mixto' ? 'efectivoMixto' : null;
  const textoCampo = campo ? form[campo] : '';

  // Confirming asks the core once more about exactly this form, so a fast Enter after a
  // keystroke is judged on what was typed, not on the view of the keystroke before.
  const confirmar = async () => {
    if (enviado.current) return;
    try {
      const v = (await enviar('evaluarCobro', { formulario: form })) as VistaCobroSimple;
      if (v.error) {
        setVista(v);
        setError(v.error);
        return;
      }
      enviado.current = true;
      onPick(form);
    } catch (e) {
      setError(textoError(e));
    }
  };

  const recibido = vista?.metodo === 'efectivo' ? (vista.recibido ?? null) : null;
  const resto = restoEfectivo(total, vista?.metodo === 'efectivo' ? vista : null);
  const metodos = vista?.metodos ?? [
    { clave: 'efectivo', etiqueta: 'Efectivo' },
    { clave: 'tarjeta', etiqueta: 'Tarjeta' },
    { clave: 'transferencia', etiqueta: 'Transferencia' },
    { clave: 'mixto', etiqueta: 'Mixto' },
  ];
  const pideVoucher = metodo === 'tarjeta' || (metodo === 'mixto' && (vista?.conTarjeta ?? total) > 0);

  // The field digits go to: the amount of cash and of cash plus card, else the voucher.
  const campoMonto = useRef<HTMLInputElement>(null);
  const campoVoucher = useRef<HTMLInputElement>(null);
  // The method buttons are one radio group: Tab reaches the chosen one, the arrows choose the
  // next and the focus goes with them (not to the method's field, so the arrows go on).
  const radios = useRef<HTMLDivElement>(null);
  const radioElegido = useRef(false);
  useLayoutEffect(() => {
    if (!radioElegido.current) return;
    radioElegido.current = false;
    radios.current?.querySelector<HTMLElement>('[aria-checked="true"]')?.focus();
  });
  const teclaRadios = (e: KeyboardEvent) => {
    const i = metodos.findIndex((m) => m.clave === metodo);
    const otro = pasoRadio(e.key, i, metodos.length);
    if (otro === null || e.altKey || e.ctrlKey || e.metaKey) return;
    e.preventDefault();
    radioElegido.current = true;
    cambiar({ metodo: metodos[otro].clave as MetodoSimple });
  };
  // A digit typed on a button (a method, a quick amount) goes into the field, not nowhere.
  const teclaFormulario = (e: KeyboardEvent) => {
    if (!/^\d$/.test(e.key) || !(e.target instanceof HTMLButtonElement)) return;
    const destino = (campo ? campoMonto : campoVoucher).current;
    if (destino) llevarAlCampo(destino);
  };

  return (
    <Dialogo titulo="Cobrar" onClose={onClose} ancho={460}>
      <form
        class="cobro"
        noValidate
        onKeyDown={teclaFormulario}
        onSubmit={(e) => {
          e.preventDefault();
          void confirmar();
        }}
      >
        <div class="cobro-total">
          <span>Total a cobrar</span>
          <strong>{fmt(total)}</strong>
          {refTexto && <small>{refTexto}</small>}
        </div>

        <div class="cobro-metodos" role="radiogroup" aria-label="Método de pago" ref={radios} onKeyDown={teclaRadios}>
          {metodos.map((m) => (
            <button
              key={m.clave}
              type="button"
              role="radio"
              aria-checked={metodo === m.clave}
              tabIndex={metodo === m.clave ? 0 : -1}
              class={metodo === m.clave ? 'cobro-metodo elegido' : 'cobro-metodo'}
              onClick={() => cambiar({ metodo: m.clave as MetodoSimple })}
            >
              {m.etiqueta}
            </button>
          ))}
        </div>

        {campo && (
          <label class="campo cobro-monto">
            <span>{campo === 'recibido' ? 'Monto recibido' : 'Monto en efectivo'}</span>
            <div class="cobro-con-signo">
              <span aria-hidden="true">$</span>
              <input
                key={metodo}
                ref={campoMonto}
                type="text"
                inputMode="decimal"
                placeholder="0"
                autoFocus
                value={textoCampo}
                onInput={(e) => cambiar({ [campo]: e.currentTarget.value })}
              />
            </div>
          </label>
        )}

        {metodo === 'efectivo' && (
          <div class="cobro-rapidos">
            <button
              type="button"
              data-rellena=""
              class={form.recibido !== '' && recibido === total ? 'cobro-rapido elegido' : 'cobro-rapido'}
              onClick={() => cambiar({ recibido: String(total) })}
            >
              Exacto
              <small>{fmt(total)}</small>
            </button>
            {(vista?.sugeridos ?? []).map((m) => (
              <button
                key={m}
                type="button"
                data-rellena=""
                class={recibido === m ? 'cobro-rapido elegido' : 'cobro-rapido'}
                onClick={() => cambiar({ recibido: String(m) })}
              >
                {fmt(m)}
              </button>
            ))}
          </div>
        )}

        {campo && (
          <div class="cobro-teclado" aria-label="Teclado numérico">
            {TECLAS.map((t) => (
              <button
                key={t}
                type="button"
                tabIndex={-1}
                aria-label={t === '⌫' ? 'Borrar' : t}
                onClick={() => cambiar({ [campo]: teclaTeclado(textoCampo, t) })}
              >
                {t}
              </button>
            ))}
          </div>
        )}

        {(pideVoucher || metodo === 'transferencia') && (
          <label class="campo">
            <span>
              {pideVoucher ? 'N° de voucher / autorización (del terminal)' : 'Referencia de la transferencia (opcional)'}
            </span>
            <input
              key={`ref-${metodo}`}
              ref={campoVoucher}
              type="text"
              placeholder="Ej. 123456"
              autoFocus={!campo}
              value={form.voucher}
              maxLength={largos.referencia}
              onInput={(e) => cambiar({ voucher: e.currentTarget.value })}
            />
            {pideVoucher && <small class="texto-suave">Anótalo del voucher que imprime el terminal.</small>}
          </label>
        )}

        <dl class="cobro-resumen">
          <div>
            <dt>Total</dt>
            <dd>{fmt(total)}</dd>
          </div>
          {metodo === 'mixto' && (
            <>
              <div>
                <dt>En efectivo</dt>
                <dd>{fmt(vista?.enEfectivo ?? 0)}</dd>
              </div>
              <div>
                <dt>Resto con tarjeta</dt>
                <dd>{fmt(vista?.conTarjeta ?? total)}</dd>
              </div>
            </>
          )}
          {metodo === 'efectivo' && (
            <>
              <div>
                <dt>Recibido</dt>
                <dd>{recibido === null ? '—' : fmt(recibido)}</dd>
              </div>
              <div class={resto.etiqueta === 'Falta' ? 'cobro-falta' : 'cobro-cambio'}>
                <dt>{resto.etiqueta}</dt>
                <dd>{resto.monto === null ? '—' : fmt(resto.monto)}</dd>
              </div>
            </>
          )}
          {metodo === 'tarjeta' && <p>Se cobra el total con tarjeta.</p>}
          {metodo === 'transferencia' && <p>El cliente paga con transferencia el total.</p>}
        </dl>

        {error && (
          <p class="cobro-error" role="alert">
            {error}
          </p>
        )}

        <div class="botones-dialogo">
          <button type="button" class="boton" onClick={onClose}>
            Cancelar (Esc)
          </button>
          <button type="submit" class="boton boton-primario">
            Cobrar {fmt(total)} (Enter)
          </button>
        </div>
      </form>
    </Dialogo>
  );
}

/**
 * The checkout chooser: the multi-currency dialog for a business in that mode, else the
 * one-currency one. Both hand the typed form back through `onPick`.
 */
export function DialogoCobro(props: {
  apertura: PropsCobro;
  onPick: (formulario: FormularioSimple | FormularioCoreMulti) => void;
  onClose: () => void;
}) {
  // The cart must not be repriced under an open checkout: F4 (wholesale for the whole ticket,
  // which the shell hears in every section) is taken before anything else hears it.
  useLayoutEffect(() => {
    const f4 = (e: KeyboardEvent) => {
      if (e.key !== 'F4') return;
      e.preventDefault();
      e.stopImmediatePropagation();
    };
    window.addEventListener('keydown', f4, true);
    return () => window.removeEventListener('keydown', f4, true);
  }, []);
  if (props.apertura.multiMoneda) return <DialogoCobroMultimoneda onPick={props.onPick} onClose={props.onClose} />;
  return <DialogoCobroSimple {...props} />;
}
