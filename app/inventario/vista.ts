// The computed live views (inventory, reports, the day's screens): the core computes every
// row and figure, the page subscribes by name and sends only what is typed in a filter, which
// the core applies to the result it keeps (no new read of the database per keystroke). The
// view's group (the commands suscribir<grupo>, filtrar<grupo>, desuscribir<grupo>) comes from
// the contract, never spelled by a screen; a refusal is told on the screen that asked.
import { useEffect, useRef, useState } from 'preact/hooks';

import { enviar, on, type NombreVista, type Opcionales, type ParamsVista, type ValorVista } from '../puente/cliente';
import { gruposVista } from '../puente/contrato.generado';
import { avisarFallo, textoFallo } from '../shell/fallos';

/** A computed view of the core: null until its first answer, then every change. */
export function useVista<V extends NombreVista>(vista: V, ...[params]: Opcionales<ParamsVista<V>>): ValorVista<V> | null {
  const [valor, setValor] = useState<ValorVista<V> | null>(null);
  const sub = useRef<string | null>(null);
  const aviso = useRef<(() => void) | undefined>(undefined);
  const clave = JSON.stringify(params ?? {});
  const ultimos = useRef(clave);
  ultimos.current = clave;
  const grupo: (typeof gruposVista)[NombreVista] = gruposVista[vista];

  const fallar = (e: unknown) => {
    aviso.current?.();
    aviso.current = avisarFallo(`No se pudieron leer los datos de esta pantalla: ${textoFallo(e)}`);
  };
  const tomar = (v: unknown) => {
    aviso.current?.();
    aviso.current = undefined;
    setValor(v as ValorVista<V>);
  };
  // Releasing a view nobody shows any more: the core also drops it with the page's connection,
  // so a lost answer leaves nothing behind.
  const soltar = (s: string) => void enviar(`desuscribir${grupo}`, { sub: s }).catch(() => undefined);

  useEffect(() => {
    let activo = true;
    const quitar = on('vista', (d) => {
      if (activo && d && d.sub === sub.current) tomar(d.valor);
    });
    const pedidos = ultimos.current;
    enviar(`suscribir${grupo}`, { vista, params: JSON.parse(pedidos) as Record<string, unknown> })
      .then((r) => {
        if (!activo) {
          soltar(r.sub); // the page left before the answer
          return;
        }
        sub.current = r.sub;
        tomar(r.valor);
        if (ultimos.current !== pedidos) filtrar(r.sub, ultimos.current);
      })
      .catch((e) => activo && fallar(e));
    return () => {
      activo = false;
      quitar();
      if (sub.current) soltar(sub.current);
      sub.current = null;
      aviso.current?.();
      aviso.current = undefined;
    };
  }, [vista]);

  function filtrar(s: string, params: string) {
    enviar(`filtrar${grupo}`, { sub: s, params: JSON.parse(params) as Record<string, unknown> })
      .then((v) => {
        // Answers come in order; only the one for what is typed now is drawn.
        if (sub.current === s && ultimos.current === params) tomar(v);
      })
      .catch((e) => sub.current === s && fallar(e));
  }

  useEffect(() => {
    if (sub.current) filtrar(sub.current, clave);
  }, [clave]);

  return valor;
}

/** The error text of a refused command, as the core wrote it. */
export function textoError(e: unknown): string {
  return e instanceof Error && e.message ? e.message : 'No se pudo guardar.';
}

/** "15/06, 03:00 p. m." style: day, month, hour and minute in the es-CO form. */
export function fechaHoraCo(iso: string | null | undefined): string {
  if (!iso) return '—';
  const d = new Date(iso);
  if (Number.isNaN(d.getTime())) return '—';
  return d.toLocaleString('es-CO', { day: '2-digit', month: '2-digit', hour: '2-digit', minute: '2-digit' });
}

/** A message shown for a while, then gone. */
export function useMensaje(): [string, (texto: string, ms: number) => void] {
  const [texto, setTexto] = useState('');
  const reloj = useRef<number | undefined>(undefined);
  useEffect(() => () => window.clearTimeout(reloj.current), []);
  return [
    texto,
    (t: string, ms: number) => {
      window.clearTimeout(reloj.current);
      setTexto(t);
      reloj.current = window.setTimeout(() => setTexto(''), ms);
    },
  ];
}
