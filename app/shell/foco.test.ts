import { describe, expect, it } from 'vitest';

import {
  Desfase,
  accionTeclaDialogo,
  accionTeclaLista,
  esCaracter,
  pasoRadio,
  pasoTab,
  tecleadaAntes,
  type TipoFoco,
} from './foco';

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

describe('tecleadaAntes', () => {
  it.each<[string, number, number, number, number, boolean]>([
    // A key typed while the page drew the dialog, handled once it was open: not the dialog's.
    ['typed before it opened', 1000, 0, 1010, 1020, true],
    ['typed after it opened', 1015, 0, 1010, 1020, false],
    ['typed as it opened', 1010, 0, 1010, 1020, false],
    // Stamps of a clock half a second behind the page's are read on the page's.
    ['behind, typed after it opened', 515, 500, 1010, 1020, false],
    ['behind, typed before it opened', 500, 500, 1010, 1020, true],
    // A stamp older than any page delay (a clock that jumped), none, or no offset known: the dialog's.
    ['a stamp a minute old', 1000, 0, 61000, 61010, false],
    ['no stamp', 0, 0, 1010, 1020, false],
    ['no offset known', 1000, Number.NaN, 1010, 1020, false],
  ])('%s', (_nombre, estampa, desfase, desde, ahora, esperado) => {
    expect(tecleadaAntes(estampa, desfase, desde, ahora)).toBe(esperado);
  });
});

describe('Desfase', () => {
  it('is the least delay of the last keys: a key held by a busy page does not count', () => {
    const d = new Desfase(3);
    expect(d.valor).toBeNaN();
    d.medir(100, 500.5); // the first key: its own delay
    expect(d.valor).toBe(400.5);
    d.medir(1000, 1400.2); // handled at once: the clock's offset
    d.medir(2000, 2650); // held 250 ms
    expect(d.valor).toBeCloseTo(400.2);
  });

  it('follows a clock that moved, after as many keys as it remembers', () => {
    const d = new Desfase(2);
    d.medir(1000, 1001);
    d.medir(2000, 2001);
    d.medir(3000, 3300);
    d.medir(4000, 4300);
    expect(d.valor).toBe(300);
    d.medir(0, 5000); // no stamp: nothing learnt
    expect(d.valor).toBe(300);
  });
});

describe('pasoTab', () => {
  it.each<[string, number, number, boolean, number | null]>([
    // Round at the ends, both ways...
    ['Tab on the last', 4, 5, false, 0],
    ['Shift+Tab on the first', 0, 5, true, 4],
    // ...from the dialog itself to an end...
    ['Tab from the dialog', -1, 5, false, 0],
    ['Shift+Tab from the dialog', -1, 5, true, 4],
    // ...and the browser's own step in between.
    ['Tab in the middle', 2, 5, false, null],
    ['Shift+Tab on the last', 4, 5, true, null],
    ['a single one', 0, 1, false, 0],
    ['nothing to reach', -1, 0, false, null],
  ])('%s', (_nombre, actual, n, atras, esperado) => {
    expect(pasoTab(actual, n, atras)).toBe(esperado);
  });
});

describe('pasoRadio', () => {
  it.each<[string, string, number, number, number | null]>([
    ['right', 'ArrowRight', 0, 4, 1],
    ['down', 'ArrowDown', 1, 4, 2],
    ['right on the last goes round', 'ArrowRight', 3, 4, 0],
    ['left on the first goes round', 'ArrowLeft', 0, 4, 3],
    ['up', 'ArrowUp', 2, 4, 1],
    ['another key', 'Enter', 0, 4, null],
  ])('%s', (_nombre, key, actual, n, esperado) => {
    expect(pasoRadio(key, actual, n)).toBe(esperado);
  });
});

describe('esCaracter', () => {
  const tecla = (key: string, mod: Partial<{ ctrlKey: boolean; altKey: boolean; metaKey: boolean }> = {}) => ({
    key,
    ctrlKey: false,
    altKey: false,
    metaKey: false,
    ...mod,
  });
  it.each<[string, ReturnType<typeof tecla>, boolean]>([
    ['a digit', tecla('7'), true],
    ['a letter', tecla('a'), true],
    ['a dash of a Code-39 label', tecla('-'), true],
    ['a space', tecla(' '), false],
    ['Enter', tecla('Enter'), false],
    ['Control+A', tecla('a', { ctrlKey: true }), false],
  ])('%s', (_nombre, e, esperado) => {
    expect(esCaracter(e)).toBe(esperado);
  });
});
