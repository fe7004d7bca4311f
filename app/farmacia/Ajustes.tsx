// The device's settings: the business name and the day's exchange rates. The core checks
// and stores them (a rate that can't be read is refused in place and nothing is saved) and
// sends the rates to the backend; the shell learns the new name from the stored
// configuration.
import { useEffect, useRef, useState } from 'preact/hooks';

import { enviar } from '../puente/cliente';
import { largos } from '../rules/vocabulario';
import { textoError } from '../shell/fallos';
import { useEnvio } from '../shell/useEnvio';
import { Encabezado } from './Registros';
import './farmacia.css';

interface Textos {
  nombre: string;
  tasaBcv: string;
  copPorUsd: string;
  muestraCop: boolean;
}
type Errores = Partial<Record<'tasa_bcv' | 'cop_por_usd', string>>;

function leerTextos(d: unknown): Textos | null {
  const t = d as Textos | null;
  if (!t || typeof t.nombre !== 'string' || typeof t.tasaBcv !== 'string' || typeof t.copPorUsd !== 'string') return null;
  return { ...t, muestraCop: t.muestraCop === true };
}

export function PantallaAjustes() {
  const [textos, setTextos] = useState<Textos | null>(null);
  const [errores, setErrores] = useState<Errores>({});
  const { ocupado: guardando, error, setError, correr } = useEnvio();
  const [guardado, setGuardado] = useState(false);
  const temporizador = useRef<ReturnType<typeof setTimeout>>();

  // The texts come from the stored configuration once, when the screen opens.
  useEffect(() => {
    let vivo = true;
    enviar('leerAjustes')
      .then((d) => {
        if (!vivo) return;
        const t = leerTextos(d);
        if (t) setTextos(t);
        else setError('No se pudieron leer los ajustes.');
      })
      .catch((e: unknown) => vivo && setError(`No se pudieron leer los ajustes: ${textoError(e)}`));
    return () => {
      vivo = false;
      clearTimeout(temporizador.current);
    };
  }, []);

  const cambiar = (campo: keyof Textos, valor: string) => {
    setTextos((t) => (t ? { ...t, [campo]: valor } : t));
    if (campo === 'tasaBcv') setErrores((e) => ({ ...e, tasa_bcv: undefined }));
    if (campo === 'copPorUsd') setErrores((e) => ({ ...e, cop_por_usd: undefined }));
  };

  const guardar = async (e: Event) => {
    e.preventDefault();
    if (!textos) return;
    await correr(async () => {
      const r = await enviar('guardarAjustes', {
        nombre: textos.nombre,
        tasaBcv: textos.tasaBcv,
        copPorUsd: textos.copPorUsd,
      });
      if (r?.errores && Object.keys(r.errores).length > 0) {
        setErrores(r.errores);
        setGuardado(false);
        return;
      }
      setErrores({});
      setGuardado(true);
      clearTimeout(temporizador.current);
      temporizador.current = setTimeout(() => setGuardado(false), 1800);
    }, (t) => setError(`No se pudo guardar: ${t}`));
  };

  return (
    <section class="contenido-seccion registro" data-seccion="config">
      <Encabezado titulo="Ajustes">Se guardan en el equipo; funcionan sin internet.</Encabezado>
      {error && (
        <p class="aviso aviso-error" role="alert">
          {error}
        </p>
      )}
      {textos && (
        <form class="tarjeta-ajustes" onSubmit={guardar} noValidate>
          <label class="campo">
            Nombre del negocio
            <input
              value={textos.nombre}
              maxLength={largos.nombre}
              placeholder="Mi negocio"
              onInput={(e) => cambiar('nombre', e.currentTarget.value)}
            />
            <span class="pista">Aparece en el ticket impreso.</span>
          </label>
          <Campo
            etiqueta="Tasa BCV (Bs por US$)"
            valor={textos.tasaBcv}
            ejemplo="Ej. 40.50"
            pista="Actualízala cuando cambie; convierte el precio de referencia a bolívares en la venta."
            error={errores.tasa_bcv}
            onInput={(v) => cambiar('tasaBcv', v)}
          />
          {textos.muestraCop && (
            <Campo
              etiqueta="Pesos colombianos por 1 US$"
              valor={textos.copPorUsd}
              ejemplo="Ej. 4000"
              pista="Para cobrar en US$, Bs o COP y calcular el vuelto. Edítala cuando cambie."
              error={errores.cop_por_usd}
              onInput={(v) => cambiar('copPorUsd', v)}
            />
          )}
          {guardado && (
            <p class="caja-guardado" role="status">
              Guardado ✓
            </p>
          )}
          <div class="pie-ajustes">
            {(errores.tasa_bcv || errores.cop_por_usd) && (
              <span class="error-campo" role="alert">
                No se guardó nada: corrige la tasa marcada.
              </span>
            )}
            <button type="submit" class="boton boton-primario" disabled={guardando}>
              Guardar ajustes
            </button>
          </div>
        </form>
      )}
    </section>
  );
}

interface PropsCampo {
  etiqueta: string;
  valor: string;
  ejemplo: string;
  pista: string;
  error?: string;
  onInput: (valor: string) => void;
}

function Campo({ etiqueta, valor, ejemplo, pista, error, onInput }: PropsCampo) {
  return (
    <label class={error ? 'campo campo-con-error' : 'campo'}>
      {etiqueta}
      <input
        value={valor}
        inputMode="decimal"
        placeholder={ejemplo}
        aria-invalid={error ? 'true' : undefined}
        onInput={(e) => onInput(e.currentTarget.value)}
      />
      {error ? <span class="error-campo">{error}</span> : <span class="pista">{pista}</span>}
    </label>
  );
}
