// A list with a highlighted item that takes the arrows and Enter: the options picker, the sale
// screen's name search and the stock screens' product picker. One rule for all of them (see
// `accionTeclaLista`):
// - a list under a search field starts with nothing highlighted, so Enter in the field does
//   nothing until an arrow reached an item; a picker dialog opens on its first item;
// - another list (the answer for a new search text) starts over, from the render that shows
//   it: Enter takes only an item the cashier saw highlighted;
// - an item the keyboard focuses (Tab) becomes the highlighted one;
// - a press with the pointer takes the item and ends the highlight, so the next Enter is the
//   dialog's own button again ("Listo").
// The items stay buttons; the highlighted one carries `aria-current` and the class `resaltado`.
import { useEffect, useRef, useState } from 'preact/hooks';

import { accionTeclaLista, focoEnOtroBoton } from './foco';

interface Opciones {
  cantidad: number;
  alElegir: (indice: number) => void;
  /** The first item highlighted from the start (a picker dialog), or none until an arrow. */
  inicial?: 0 | null;
  /** A change of it is another list (its items' ids): the highlight starts over. */
  reinicio?: unknown;
}

export interface ListaResaltada {
  /** The container of the items, for the focus test and the scrolling. */
  lista: { current: HTMLElement | null };
  /** The list's keys; true when it took the key (its default is then prevented). */
  tecla: (e: KeyboardEvent) => boolean;
  /** What each item's button carries (its own class `clase`, and the highlight's). */
  item: (indice: number, clase?: string) => PropsItem;
}

interface PropsItem {
  class: string;
  'aria-current': true | undefined;
  onFocus: () => void;
  onClick: () => void;
}

export function useListaResaltada({ cantidad, alElegir, inicial = null, reinicio }: Opciones): ListaResaltada {
  // The highlight belongs to the list it was set on: another list shows `inicial`.
  const [marca, setMarca] = useState<{ lista: unknown; indice: number | null }>({ lista: reinicio, indice: inicial });
  const elegido = marca.lista === reinicio ? marca.indice : inicial;
  const resaltar = (indice: number | null) => setMarca({ lista: reinicio, indice });
  // Never past the last item (the picker's options are read again after every tap).
  const resaltado = elegido === null || cantidad === 0 ? null : Math.min(elegido, cantidad - 1);
  const lista = useRef<HTMLElement | null>(null);

  useEffect(() => {
    lista.current?.querySelector('[aria-current="true"]')?.scrollIntoView({ block: 'nearest' });
  }, [resaltado]);

  const tecla = (e: KeyboardEvent) => {
    if (e.isComposing || (e.key === 'Enter' && focoEnOtroBoton(document.activeElement, lista.current))) return false;
    const modificada = e.shiftKey || e.ctrlKey || e.altKey || e.metaKey;
    const accion = accionTeclaLista(e.key, resaltado, cantidad, modificada);
    if (!accion) return false;
    e.preventDefault();
    if (accion.tipo === 'resaltar') resaltar(accion.indice);
    else alElegir(accion.indice);
    return true;
  };

  const item = (indice: number, clase = ''): PropsItem => ({
    class: indice === resaltado ? `${clase} resaltado`.trim() : clase,
    'aria-current': indice === resaltado ? (true as const) : undefined,
    onFocus: () => resaltar(indice),
    onClick: () => {
      resaltar(null);
      alElegir(indice);
    },
  });

  return { lista, tecla, item };
}
