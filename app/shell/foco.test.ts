import { describe, expect, it } from 'vitest';

import { accionTeclaDialogo, type TipoFoco } from './foco';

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
