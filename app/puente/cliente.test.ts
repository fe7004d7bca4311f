import { describe, expect, it, vi } from 'vitest';

import { CopiaConsulta, Puente, normalizar, type CambiosConsulta } from './cliente';

describe('normalizar', () => {
  it.each([
    ['a success', '{"id":1,"ok":true,"valor":5}', { id: 1, ok: true, valor: 5 }],
    ['a success with no value', '{"id":2,"ok":true}', { id: 2, ok: true, valor: null }],
    ['a failure', '{"id":3,"ok":false,"error":"No se pudo"}', { id: 3, ok: false, error: 'No se pudo' }],
    ['a failure without text', '{"id":4,"ok":false}', { id: 4, ok: false, error: 'Error desconocido.' }],
    ['an event', '{"evento":"oauth-code","datos":"abc"}', { evento: 'oauth-code', datos: 'abc' }],
    ['an event without data', '{"evento":"x"}', { evento: 'x', datos: null }],
  ])('accepts %s', (_nombre, texto, esperado) => {
    expect(normalizar(texto)).toEqual(esperado);
  });

  it.each([
    ['not text', 42],
    ['not JSON', '{'],
    ['an array', '[1]'],
    ['null', 'null'],
    ['an id that is not a number', '{"id":"1","ok":true}'],
    ['no ok flag', '{"id":1,"valor":2}'],
  ])('drops %s', (_nombre, entrada) => {
    expect(normalizar(entrada)).toBeNull();
  });
});

// A transport the test drives: it records what the page sends and delivers what the core would.
class TransporteFalso {
  enviados: { id: number; cmd: string; args: Record<string, unknown> }[] = [];
  private alRecibir: (texto: string) => void = () => {};
  private alCerrar: () => void = () => {};
  conectar(alRecibir: (texto: string) => void, alCerrar: () => void) {
    this.alRecibir = alRecibir;
    this.alCerrar = alCerrar;
    return Promise.resolve();
  }
  enviar(texto: string) {
    this.enviados.push(JSON.parse(texto));
  }
  llega(mensaje: unknown) {
    this.alRecibir(JSON.stringify(mensaje));
  }
  cerrar() {
    this.alCerrar();
  }
  ultimo(cmd: string) {
    return this.enviados.filter((m) => m.cmd === cmd).at(-1)!;
  }
}

const pausa = () => new Promise((r) => setTimeout(r, 0));

describe('Puente', () => {
  it('matches each reply to its request whatever the order', async () => {
    const t = new TransporteFalso();
    const p = new Puente(t);
    const a = p.enviar('uno');
    const b = p.enviar('dos');
    await pausa();
    const [ma, mb] = t.enviados;
    t.llega({ id: mb.id, ok: false, error: 'No se pudo' });
    t.llega({ id: ma.id, ok: true, valor: 1 });
    t.llega({ id: ma.id, ok: true, valor: 99 }); // a second answer to the same id is ignored
    await expect(a).resolves.toBe(1);
    await expect(b).rejects.toThrow('No se pudo');
  });

  it('rejects what waits, and what comes after, when the connection closes', async () => {
    const t = new TransporteFalso();
    const p = new Puente(t);
    const espera = p.enviar('lento');
    await pausa();
    t.cerrar();
    await expect(espera).rejects.toThrow('Se perdió la conexión con el programa.');
    await expect(p.enviar('otro')).rejects.toThrow('Se perdió la conexión con el programa.');
  });

  it('unsubscribes when the page leaves before the subscription is answered', async () => {
    const t = new TransporteFalso();
    const p = new Puente(t);
    const recibido = vi.fn();
    const fallo = vi.fn();
    const soltar = p.suscribir('clientesActivos', {}, recibido, fallo);
    await pausa();
    soltar();
    t.llega({ id: t.ultimo('suscribir').id, ok: true, valor: { sub: 's7', clave: 'id', filas: [{ id: 'a' }] } });
    t.llega({ evento: 'consulta', datos: { sub: 's7', filas: [] } });
    await pausa();
    expect(recibido).not.toHaveBeenCalled();
    expect(fallo).not.toHaveBeenCalled();
    expect(t.ultimo('desuscribir').args).toEqual({ sub: 's7' });
  });

  it('hands a refused subscription its Spanish reason, and no rows', async () => {
    const t = new TransporteFalso();
    const p = new Puente(t);
    const recibido = vi.fn();
    const fallo = vi.fn();
    p.suscribir('usuariosEquipo', {}, recibido, fallo);
    await pausa();
    t.llega({ id: t.ultimo('suscribir').id, ok: false, error: 'No tienes acceso a esta sección.' });
    expect(recibido).not.toHaveBeenCalled();
    expect(fallo).toHaveBeenCalledTimes(1);
    expect(fallo.mock.calls[0][0].message).toBe('No tienes acceso a esta sección.');
  });

  it('keeps a live result by key and applies what the core pushes', async () => {
    const t = new TransporteFalso();
    const p = new Puente(t);
    const recibido = vi.fn();
    const soltar = p.suscribir('clientesActivos', {}, recibido, vi.fn());
    await pausa();
    const filas = [{ id: 'a', n: 1 }, { id: 'b', n: 2 }];
    t.llega({ id: t.ultimo('suscribir').id, ok: true, valor: { sub: 's1', clave: 'id', filas } });
    // A push for another subscription changes nothing here.
    t.llega({ evento: 'consulta', datos: { sub: 's2', filas: [] } });
    t.llega({ evento: 'consulta', datos: { sub: 's1', quitar: ['a'], poner: [{ tras: 'b', fila: { id: 'c', n: 3 } }] } });
    expect(recibido.mock.calls.map((c) => c[0])).toEqual([filas, [{ id: 'b', n: 2 }, { id: 'c', n: 3 }]]);
    soltar();
    await pausa();
    expect(t.ultimo('desuscribir').args).toEqual({ sub: 's1' });
    t.llega({ evento: 'consulta', datos: { sub: 's1', filas: [] } });
    expect(recibido).toHaveBeenCalledTimes(2);
  });
  it('opens a live result once however many screens read it, and closes it with the last', async () => {
    const t = new TransporteFalso();
    const p = new Puente(t);
    const a = vi.fn();
    const b = vi.fn();
    const otra = vi.fn();
    const soltarA = p.suscribir('resumenCaja', {}, a, vi.fn());
    const soltarB = p.suscribir('resumenCaja', {}, b, vi.fn());
    const soltarOtra = p.suscribir('resumenCaja', { dia: '2026-06-15' }, otra, vi.fn());
    await pausa();
    const pedidos = t.enviados.filter((m) => m.cmd === 'suscribir');
    expect(pedidos.map((m) => m.args)).toEqual([
      { consulta: 'resumenCaja', params: {} },
      { consulta: 'resumenCaja', params: { dia: '2026-06-15' } },
    ]);
    t.llega({ id: pedidos[0].id, ok: true, valor: { sub: 's1', clave: 'id', filas: [{ id: 'x', n: 1 }] } });
    t.llega({ id: pedidos[1].id, ok: true, valor: { sub: 's2', clave: 'id', filas: [] } });
    t.llega({ evento: 'consulta', datos: { sub: 's1', poner: [{ tras: null, fila: { id: 'x', n: 2 } }] } });
    expect(a.mock.calls.map((c) => c[0])).toEqual([[{ id: 'x', n: 1 }], [{ id: 'x', n: 2 }]]);
    expect(b.mock.calls).toEqual(a.mock.calls);
    // A screen that comes later gets the rows as they are, without asking the core again.
    const tarde = vi.fn();
    const soltarTarde = p.suscribir('resumenCaja', {}, tarde, vi.fn());
    expect(tarde).toHaveBeenCalledWith([{ id: 'x', n: 2 }]);
    soltarA();
    soltarB();
    await pausa();
    expect(t.enviados.some((m) => m.cmd === 'desuscribir')).toBe(false);
    soltarTarde();
    soltarOtra();
    await pausa();
    expect(t.enviados.filter((m) => m.cmd === 'desuscribir').map((m) => m.args)).toEqual([{ sub: 's1' }, { sub: 's2' }]);
    // Once closed, the next screen opens it again.
    p.suscribir('resumenCaja', {}, vi.fn(), vi.fn());
    await pausa();
    expect(t.enviados.filter((m) => m.cmd === 'suscribir')).toHaveLength(3);
  });
  it('tells every screen sharing a refused live result why, and asks again for the next one', async () => {
    const t = new TransporteFalso();
    const p = new Puente(t);
    const falloA = vi.fn();
    const falloB = vi.fn();
    p.suscribir('usuariosEquipo', {}, vi.fn(), falloA);
    p.suscribir('usuariosEquipo', {}, vi.fn(), falloB);
    await pausa();
    t.llega({ id: t.ultimo('suscribir').id, ok: false, error: 'No tienes acceso a esta sección.' });
    expect(falloA.mock.calls.map((c) => c[0].message)).toEqual(['No tienes acceso a esta sección.']);
    expect(falloB.mock.calls.map((c) => c[0].message)).toEqual(['No tienes acceso a esta sección.']);
    p.suscribir('usuariosEquipo', {}, vi.fn(), vi.fn());
    await pausa();
    expect(t.enviados.filter((m) => m.cmd === 'suscribir')).toHaveLength(2);
  });

  it('puts a computed value together from its figures and rows, each kept until it changes', async () => {
    const t = new TransporteFalso();
    const p = new Puente(t);
    const recibido = vi.fn();
    p.suscribir('inventario', { texto: '' }, recibido, vi.fn());
    await pausa();
    const resumen = { productos: 2 };
    t.llega({
      id: t.ultimo('suscribir').id,
      ok: true,
      valor: { sub: 's1', clave: 'id', filas: [{ id: 'a', n: 1 }, { id: 'b', n: 2 }], valor: { resumen, filas: null, hay: 2 } },
    });
    t.llega({ evento: 'consulta', datos: { sub: 's1', poner: [{ tras: 'a', fila: { id: 'b', n: 3 } }] } });
    t.llega({ evento: 'consulta', datos: { sub: 's1', valor: { resumen: { productos: 1 }, filas: null, hay: 1 } } });
    t.llega({ evento: 'consulta', datos: { sub: 's1', quitar: ['a'], valor: { resumen: { productos: 0 }, filas: null, hay: 0 } } });
    expect(recibido.mock.calls.map((c) => c[0])).toEqual([
      { resumen, filas: [{ id: 'a', n: 1 }, { id: 'b', n: 2 }], hay: 2 },
      { resumen, filas: [{ id: 'a', n: 1 }, { id: 'b', n: 3 }], hay: 2 },
      { resumen: { productos: 1 }, filas: [{ id: 'a', n: 1 }, { id: 'b', n: 3 }], hay: 1 },
      { resumen: { productos: 0 }, filas: [{ id: 'b', n: 3 }], hay: 0 },
    ]);
    // A value without rows is its figures as they are.
    p.suscribir('panel', {}, recibido, vi.fn());
    await pausa();
    t.llega({ id: t.ultimo('suscribir').id, ok: true, valor: { sub: 's2', clave: 'id', filas: [], valor: { totalHoy: 5 } } });
    expect(recibido).toHaveBeenLastCalledWith({ totalHoy: 5 });
  });

  it('asks again as the new user after a change of user, and drops what the old subscription brings', async () => {
    const t = new TransporteFalso();
    const p = new Puente(t);
    const recibido = vi.fn();
    const fallo = vi.fn();
    const soltar = p.suscribir('rentabilidad', {}, recibido, fallo);
    await pausa();
    t.llega({ id: t.ultimo('suscribir').id, ok: true, valor: { sub: 's1', clave: 'id', filas: [], valor: { filas: null, n: 1 } } });
    // The owner signs out: the core ended the subscription, the screen keeps what it shows.
    t.llega({ evento: 'sesion', datos: { evento: 'SIGNED_OUT', usuario: null } });
    t.llega({ evento: 'consulta', datos: { sub: 's1', valor: { filas: null, n: 2 } } });
    expect(recibido.mock.calls.map((c) => c[0])).toEqual([{ filas: [], n: 1 }]);
    expect(t.enviados.filter((m) => m.cmd === 'suscribir')).toHaveLength(1);
    // A refresh of the same user's tokens changes nothing.
    t.llega({ evento: 'sesion', datos: { evento: 'TOKEN_REFRESHED', usuario: { id: 'u1', email: 'a@x.cl' } } });
    expect(t.enviados.filter((m) => m.cmd === 'suscribir')).toHaveLength(1);
    // A cashier signs in: the page asks again, and the core's refusal reaches the screen.
    t.llega({ evento: 'sesion', datos: { evento: 'SIGNED_IN', usuario: { id: 'u2', email: 'c@x.cl' } } });
    await pausa();
    const pedidos = t.enviados.filter((m) => m.cmd === 'suscribir');
    expect(pedidos).toHaveLength(2);
    expect(pedidos[1].args).toEqual({ consulta: 'rentabilidad', params: {} });
    t.llega({ id: pedidos[1].id, ok: false, error: 'No tienes acceso a esta sección.' });
    expect(fallo.mock.calls.map((c) => c[0].message)).toEqual(['No tienes acceso a esta sección.']);
    soltar();
    await pausa();
    expect(t.enviados.some((m) => m.cmd === 'desuscribir')).toBe(false);
  });

  it('takes the answer of the request made after a change of user, never one made before', async () => {
    const t = new TransporteFalso();
    const p = new Puente(t);
    const recibido = vi.fn();
    p.suscribir('ventasConteo', {}, recibido, vi.fn());
    await pausa();
    const antes = t.ultimo('suscribir');
    t.llega({ evento: 'sesion', datos: { evento: 'SIGNED_IN', usuario: { id: 'u2', email: 'c@x.cl' } } });
    await pausa();
    const despues = t.ultimo('suscribir');
    expect(despues.id).not.toBe(antes.id);
    t.llega({ id: antes.id, ok: true, valor: { sub: 's1', clave: 'id', filas: [{ id: 'a', n: 1 }] } });
    t.llega({ id: despues.id, ok: true, valor: { sub: 's2', clave: 'id', filas: [{ id: 'a', n: 2 }] } });
    expect(recibido.mock.calls.map((c) => c[0])).toEqual([[{ id: 'a', n: 2 }]]);
    await pausa();
    expect(t.ultimo('desuscribir').args).toEqual({ sub: 's1' });
    t.llega({ evento: 'consulta', datos: { sub: 's2', poner: [{ tras: null, fila: { id: 'a', n: 3 } }] } });
    expect(recibido).toHaveBeenLastCalledWith([{ id: 'a', n: 3 }]);
  });

  it('asks for the new filter of a screen before it lets the old one go', async () => {
    const t = new TransporteFalso();
    const p = new Puente(t);
    const soltar = p.suscribir('inventario', { texto: 'a' }, vi.fn(), vi.fn());
    await pausa();
    t.llega({ id: t.ultimo('suscribir').id, ok: true, valor: { sub: 's1', clave: 'id', filas: [], valor: { filas: null } } });
    // What a screen does when its filter changes: leave the old result, ask for the new one.
    soltar();
    p.suscribir('inventario', { texto: 'ab' }, vi.fn(), vi.fn());
    await pausa();
    expect(t.enviados.slice(-2).map((m) => m.cmd)).toEqual(['suscribir', 'desuscribir']);
    expect(t.ultimo('desuscribir').args).toEqual({ sub: 's1' });
  });
});

describe('CopiaConsulta', () => {
  const f = (id: string, n = 0) => ({ id, n });
  it.each([
    ['a change in place', [f('a'), f('b'), f('c')], { poner: [{ tras: 'a', fila: f('b', 1) }] }, [f('a'), f('b', 1), f('c')]],
    ['a new first row', [f('b')], { poner: [{ tras: null, fila: f('a') }] }, [f('a'), f('b')]],
    ['a row moved', [f('a'), f('b'), f('c')], { poner: [{ tras: 'c', fila: f('a', 1) }] }, [f('b'), f('c'), f('a', 1)]],
    [
      'a run of new rows',
      [f('a'), f('d')],
      { poner: [{ tras: 'a', fila: f('b') }, { tras: 'b', fila: f('c') }] },
      [f('a'), f('b'), f('c'), f('d')],
    ],
    [
      'removals with a row placed after a removed one',
      [f('a'), f('b'), f('c')],
      { quitar: ['b'], poner: [{ tras: 'a', fila: f('c', 1) }] },
      [f('a'), f('c', 1)],
    ],
    ['the whole result again', [f('a')], { filas: [f('x')] }, [f('x')]],
    ['a predecessor it never had', [f('a')], { poner: [{ tras: 'zz', fila: f('b') }] }, [f('a'), f('b')]],
  ])('applies %s', (_nombre, antes, cambios, despues) => {
    const copia = new CopiaConsulta('id', antes);
    expect(copia.aplicar(cambios as CambiosConsulta)).toEqual(despues);
  });

  it('keeps its positions right across changes of both kinds', () => {
    const copia = new CopiaConsulta('id', [f('a'), f('b'), f('c')]);
    const antes = copia.filas();
    copia.aplicar({ poner: [{ tras: 'a', fila: f('b', 1) }] });
    expect(antes).toEqual([f('a'), f('b'), f('c')]); // a new list each time, for the screens
    copia.aplicar({ quitar: ['a'], poner: [{ tras: 'c', fila: f('d') }] });
    expect(copia.aplicar({ poner: [{ tras: 'c', fila: f('d', 2) }, { tras: null, fila: f('b', 3) }] })).toEqual([
      f('b', 3),
      f('c'),
      f('d', 2),
    ]);
  });

  it('takes whole results only without a key', () => {
    const copia = new CopiaConsulta(null, [{ n: 1 }]);
    expect(copia.aplicar({ filas: [{ n: 2 }] })).toEqual([{ n: 2 }]);
  });
});
