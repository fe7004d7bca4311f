// The code field's scans, one after another in the order the Enters came: a scanner types the
// next code while the last one's answer is still on its way, and the charge gate opened by an
// Enter on the empty field must see every scan taken before it.

export interface ColaEscaneo {
  /**
   * Runs `trabajo` once everything put before it has ended (whether it failed or not); answers
   * its value and whether it was still the last one put when it ended.
   */
  poner<T>(trabajo: () => Promise<T>): Promise<{ valor: T; ultimo: boolean }>;
}

export function crearColaEscaneo(): ColaEscaneo {
  let cola: Promise<unknown> = Promise.resolve();
  let puestos = 0;
  return {
    poner(trabajo) {
      const n = ++puestos;
      const hecho = cola.then(trabajo).then((valor) => ({ valor, ultimo: n === puestos }));
      cola = hecho.catch(() => undefined);
      return hecho;
    },
  };
}
