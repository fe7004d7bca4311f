import { describe, expect, it } from 'vitest';

import { accionTeclaDialogo, accionTeclaLista, type TipoFoco } from './foco';

describe('accionTeclaDialogo', () => {
  it.each<[string, TipoFoco, boolean, ReturnType<typeof accionTeclaDialogo>]>([
    // Escape closes from anywhere, a list and a text area included.
    ['Escape', 'otro', false, 'cerrar'],
    ['Escape', 'lista', false, 'cerrar'],
    ['Escape', 'boton', false, 'cerrar'],
    // Enter presses the primary button from a typed field, a checkbox or the dialog itself...
    ['Enter', 'otro', false, 'primario'],
    // ...but a button the person reached with the keyboard is pressed by the browser itself,
    // and a list or a text area keeps its own Enter.
    ['Enter', 'boton', false, null],
    ['Enter', 'lista', false, null],
    // A modified Enter (a new line, a shortcut) is not the dialog's.
    ['Enter', 'otro', true, null],
    ['a', 'otro', false, null],
    ['F2', 'otro', false, null],
  ])('%s with the focus on %s (modified %s)', (key, foco, modificada, esperado) => {
    expect(accionTeclaDialogo(key, foco, modificada)).toBe(esperado);
  });
});

describe('accionTeclaLista', () => {
  it.each<[string, string, number | null, number, boolean, ReturnType<typeof accionTeclaLista>]>([
    // Under a search field nothing is highlighted at first: the first arrow down lands on the first item...
    ['first arrow down', 'ArrowDown', null, 3, false, { tipo: 'resaltar', indice: 0 }],
    ['first arrow up', 'ArrowUp', null, 3, false, { tipo: 'resaltar', indice: 2 }],
    ['arrow down', 'ArrowDown', 0, 3, false, { tipo: 'resaltar', indice: 1 }],
    ['arrow up', 'ArrowUp', 2, 3, false, { tipo: 'resaltar', indice: 1 }],
    // ...and the arrows stop at the ends.
    ['down at the end', 'ArrowDown', 2, 3, false, { tipo: 'resaltar', indice: 2 }],
    ['up at the start', 'ArrowUp', 0, 3, false, { tipo: 'resaltar', indice: 0 }],
    // Enter takes the highlighted item; with none it is not the list's key.
    ['Enter on a highlight', 'Enter', 1, 3, false, { tipo: 'elegir', indice: 1 }],
    ['Enter without one', 'Enter', null, 3, false, null],
    ['Enter past a shorter list', 'Enter', 3, 3, false, null],
    // An empty list, a modified key and any other key are left alone.
    ['an empty list', 'ArrowDown', null, 0, false, null],
    ['Shift+Enter', 'Enter', 0, 3, true, null],
    ['a digit', '1', 0, 3, false, null],
    ['a letter', 'a', 0, 3, false, null],
  ])('%s', (_nombre, key, resaltado, cantidad, modificada, esperado) => {
    expect(accionTeclaLista(key, resaltado, cantidad, modificada)).toEqual(esperado);
  });
});
