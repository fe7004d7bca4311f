import { describe, expect, it } from 'vitest';

import { crearColaEscaneo } from './colaEscaneo';

/** A job whose answer comes when the test says so. */
function pendiente<T>() {
  let resolver!: (v: T) => void;
  let rechazar!: (e: unknown) => void;
  const promesa = new Promise<T>((res, rej) => {
    resolver = res;
    rechazar = rej;
  });
  return { promesa, resolver, rechazar };
}

describe('crearColaEscaneo', () => {
  it('starts each scan only once the one before it was answered, in the order they were put', async () => {
    const cola = crearColaEscaneo();
    const empezados: string[] = [];
    const a = pendiente<string>();
    const b = pendiente<string>();
    const ra = cola.poner(() => (empezados.push('a'), a.promesa));
    const rb = cola.poner(() => (empezados.push('b'), b.promesa));
    const cobro = cola.poner(async () => (empezados.push('cobro'), 'cobro'));
    await Promise.resolve();
    expect(empezados).toEqual(['a']);
    // The second answer coming first changes nothing: the second scan has not even started.
    b.resolver('b');
    await Promise.resolve();
    expect(empezados).toEqual(['a']);
    a.resolver('a');
    expect(await ra).toEqual({ valor: 'a', ultimo: false });
    expect(await rb).toEqual({ valor: 'b', ultimo: false });
    expect(await cobro).toEqual({ valor: 'cobro', ultimo: true });
    expect(empezados).toEqual(['a', 'b', 'cobro']);
  });

  it('goes on after a failed scan, which its caller hears', async () => {
    const cola = crearColaEscaneo();
    const fallido = cola.poner(() => Promise.reject(new Error('sin puente')));
    const siguiente = cola.poner(async () => 'siguiente');
    await expect(fallido).rejects.toThrow('sin puente');
    expect(await siguiente).toEqual({ valor: 'siguiente', ultimo: true });
  });

  it('says the last one is last only while nothing was put after it', async () => {
    const cola = crearColaEscaneo();
    const a = pendiente<string>();
    const ra = cola.poner(() => a.promesa);
    a.resolver('a');
    expect((await ra).ultimo).toBe(true);
    const rb = cola.poner(async () => 'b');
    const rc = cola.poner(async () => 'c');
    expect([(await rb).ultimo, (await rc).ultimo]).toEqual([false, true]);
  });
});
