// Opening a cash session on this device: the opening fund and, in the multi-currency mode,
// the day's rates. The core checks every amount and rate, sets the rates and opens the box;
// the form only shows what it answers. Rendered as a modal, or in place (the sale screen).
import type { Ref } from 'preact';
import { useEffect, useRef, useState } from 'preact/hooks';

import { enviar } from '../puente/cliente';
import { fmt } from '../rules/formato';
import { leerMonto, textoTecleable } from '../rules/tecleado';
import { Dialogo } from '../shell/Dialogo';
import { useEnvio } from '../shell/useEnvio';
import { CampoMonto } from './CampoMonto';

export type ConfigCaja = Record<string, unknown>;

interface Props {
  multiMoneda: boolean;
  config: ConfigCaja;
  onConfig: (config: ConfigCaja) => void;
  onClose: () => void;
  enLinea?: boolean;
  /** The fund field, for a screen that gives it the focus (the sale screen, in place). */
  refFondo?: Ref<HTMLInputElement>;
}

const camposTasas = [
  { clave: 'cop_por_usd', etiqueta: 'Pesos por dólar', placeholder: '3200' },
  { clave: 'cop_por_usd_uno', etiqueta: 'Pesos por dólar (billete de $1)', placeholder: '3000' },
  { clave: 'tasa_bcv', etiqueta: 'Bolívares por dólar (BCV)', placeholder: '200' },
  { clave: 'tasa_cambio', etiqueta: 'Cambio peso→bolívar (pesos por 1 Bs)', placeholder: '2.7' },
] as const;

// A stored rate as the core reads it back unchanged.
const textoDe = (v: unknown) => (typeof v === 'number' ? textoTecleable(v) : typeof v === 'string' ? v : '');

export function DialogoAbrirCaja({ multiMoneda, config, onConfig, onClose, enLinea = false, refFondo }: Props) {
  const [fondo, setFondo] = useState('');
  const tasasDe = (c: ConfigCaja) => Object.fromEntries(camposTasas.map((t) => [t.clave, textoDe(c[t.clave])]));
  const [tasas, setTasas] = useState<Record<string, string>>(() => tasasDe(config));
  // The stored rates may be read after the form shows: they fill the rates not yet typed, and
  // the form stays (the fund being typed is kept).
  const tasasTocadas = useRef(false);
  useEffect(() => {
    if (!tasasTocadas.current) setTasas(tasasDe(config));
  }, [config]);
  const { ocupado: trabajando, error, correr } = useEnvio();

  const enviarFormulario = async (e: Event) => {
    e.preventDefault();
    await correr(async () => {
      const r = await enviar('abrirCaja', {
        fondo,
        ...(multiMoneda ? { tasas } : {}),
      });
      if (r?.config) onConfig(r.config);
      onClose();
    });
  };

  // The fund as the core will read it (pesos: "1.500" is fifteen hundred), or why it will
  // refuse it: the preview never shows a figure other than the one the box opens with.
  const leido = leerMonto(fondo, typeof config.moneda === 'string' && config.moneda ? config.moneda : 'COP');
  const formulario = (
    <form class="formulario-caja" noValidate onSubmit={enviarFormulario}>
      <p class="texto-dialogo">
        Abre tu caja para empezar a vender. Ingresa con cuánto efectivo empiezas el turno (fondo de caja). Funciona sin
        internet.
      </p>
      <label class="campo">
        Fondo de apertura
        <CampoMonto
          valor={fondo}
          onInput={setFondo}
          autoFocus
          etiqueta="Fondo de apertura"
          refCampo={refFondo}
          error={fondo.trim() !== '' && 'error' in leido ? leido.error : undefined}
        />
      </label>
      {fondo.trim() !== '' &&
        ('error' in leido ? (
          <div class="vista-previa-monto vista-previa-error">{leido.error}</div>
        ) : (
          <div class="vista-previa-monto">{fmt(leido.valor ?? 0)}</div>
        ))}
      {multiMoneda && (
        <fieldset class="caja-tasas">
          <legend>Tasas del día</legend>
          <div class="rejilla-tasas">
            {camposTasas.map((c) => (
              <label class="campo" key={c.clave}>
                {c.etiqueta}
                <CampoMonto
                  valor={tasas[c.clave] ?? ''}
                  placeholder={c.placeholder}
                  etiqueta={c.etiqueta}
                  onInput={(t) => {
                    tasasTocadas.current = true;
                    setTasas((prev) => ({ ...prev, [c.clave]: t }));
                  }}
                />
              </label>
            ))}
          </div>
        </fieldset>
      )}
      {error && (
        <p class="aviso aviso-error" role="alert">
          {error}
        </p>
      )}
      <div class="botones-dialogo">
        {!enLinea && (
          <button type="button" class="boton boton-secundario" onClick={onClose}>
            Cancelar
          </button>
        )}
        <button type="submit" class="boton boton-primario" disabled={trabajando}>
          {trabajando ? 'Abriendo…' : enLinea ? 'Abrir caja y vender' : 'Abrir caja'}
        </button>
      </div>
    </form>
  );

  if (enLinea)
    return (
      <section class="apertura-en-linea">
        <h2>Abrir caja</h2>
        {formulario}
      </section>
    );
  return (
    <Dialogo titulo="Abrir caja" onClose={onClose} ancho={multiMoneda ? 520 : 420}>
      {formulario}
    </Dialogo>
  );
}
