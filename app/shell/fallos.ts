// Failures of what a screen asked the core without a place of its own to tell them (a live
// query or view it reads, a command whose answer only fills a figure): the shared hooks report
// them here, and the shell shows them at the top of the screen that asked, until that screen
// goes or the failure clears.
import { useEffect, useState } from 'preact/hooks';

export interface Fallo {
  id: number;
  texto: string;
}

let lista: Fallo[] = [];
let siguiente = 1;
const oyentes = new Set<(f: Fallo[]) => void>();

function publicar(nueva: Fallo[]) {
  lista = nueva;
  for (const o of oyentes) o(lista);
}

/** The text of a failure as the core wrote it (it is Spanish), or a general one. */
export function textoFallo(e: unknown): string {
  return e instanceof Error && e.message ? e.message : 'No se pudo comunicar con el programa.';
}

/** Tells a failure; returns the function that takes it back (the screen left, or it cleared). */
export function avisarFallo(texto: string): () => void {
  const id = siguiente++;
  publicar([...lista.filter((f) => f.texto !== texto), { id, texto }]);
  return () => quitarFallo(id);
}

export function quitarFallo(id: number) {
  if (lista.some((f) => f.id === id)) publicar(lista.filter((f) => f.id !== id));
}

/**
 * For the reads of an effect whose failure has no place of its own on the screen:
 * `fallo(que)` handles a rejection by telling it in the shared strip until `soltar()`, the
 * effect's cleanup (the screen left, or the effect runs again).
 */
export function avisosDeEfecto() {
  let vivo = true;
  let quitar: (() => void) | undefined;
  return {
    vivo: () => vivo,
    fallo: (que: string) => (e: unknown) => {
      if (!vivo) return;
      quitar?.();
      quitar = avisarFallo(`${que}: ${textoFallo(e)}`);
    },
    soltar: () => {
      vivo = false;
      quitar?.();
    },
  };
}

export function useFallos(): Fallo[] {
  const [actual, setActual] = useState(lista);
  useEffect(() => {
    oyentes.add(setActual);
    setActual(lista);
    return () => {
      oyentes.delete(setActual);
    };
  }, []);
  return actual;
}
