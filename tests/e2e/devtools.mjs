// Drives a page inside the program's own window through Qt WebEngine's remote debugging
// port (QTWEBENGINE_REMOTE_DEBUGGING), for what only the window can do.
import { createServer } from 'node:net';
import { setTimeout as esperar } from 'node:timers/promises';
import WebSocket from 'ws';

import { iniciar } from './programa.mjs';

/** A TCP port nothing listens on right now. */
function puertoLibre() {
  return new Promise((resolver) => {
    const s = createServer();
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolver(port));
    });
  });
}

/**
 * The program in its own window on the profile folder `datos`, with `env` added and its pages
 * open to remote debugging; its `depuracion` is the port to hand to conectarPagina.
 */
export async function iniciarVentana(datos, env = {}) {
  const depuracion = await puertoLibre();
  const programa = iniciar(['--datos', datos], {
    env: { ...env, QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${depuracion}` },
  });
  programa.depuracion = depuracion;
  return programa;
}

/**
 * `programa` is what iniciarVentana started; `cual` picks the page among its own (the first
 * one by default). A loaded machine may take long to open the window, so this waits until the
 * page is offered or the program ends, and leaves a hang to the test's own timeout.
 */
export async function conectarPagina(programa, { cual = () => true } = {}) {
  const puerto = programa.depuracion;
  let termino = false;
  programa.terminado.then(() => (termino = true));
  let destino;
  while (!destino) {
    try {
      const lista = await (await fetch(`http://127.0.0.1:${puerto}/json`)).json();
      destino = lista.find((d) => d.type === 'page' && d.url.startsWith('murendal://local/') && cual(d.url));
    } catch {
      // not listening yet
    }
    if (!destino) {
      if (termino) throw new Error(`el programa terminó sin ofrecer su página para depurar:\n${programa.errores()}`);
      await esperar(250);
    }
  }
  const socket = new WebSocket(destino.webSocketDebuggerUrl);
  await new Promise((resolver, rechazar) => {
    socket.once('open', resolver);
    socket.once('error', rechazar);
  });
  let siguiente = 1;
  const pendientes = new Map();
  socket.on('message', (texto) => {
    const m = JSON.parse(texto);
    if (m.id && pendientes.has(m.id)) {
      pendientes.get(m.id)(m);
      pendientes.delete(m.id);
    }
  });
  const enviar = (method, params) =>
    new Promise((resolver) => {
      const id = siguiente++;
      pendientes.set(id, resolver);
      socket.send(JSON.stringify({ id, method, params }));
    });

  /** Evaluates an expression in the page and answers its value. */
  async function evaluar(expresion) {
    const r = await enviar('Runtime.evaluate', { expression: expresion, returnByValue: true, awaitPromise: true });
    if (r.result?.exceptionDetails) throw new Error(r.result.exceptionDetails.text);
    return r.result?.result?.value;
  }
  /** Waits until the page's text contains `texto`. */
  async function esperarTexto(texto, ms = 30000) {
    const fin = Date.now() + ms;
    while (Date.now() < fin) {
      const visto = await evaluar(`(document.body?.innerText ?? '').includes(${JSON.stringify(texto)})`).catch(
        () => false, // the page may still be loading
      );
      if (visto) return;
      await esperar(250);
    }
    const visible = await evaluar(`document.body?.innerText ?? ''`).catch((e) => String(e));
    throw new Error(`la página no mostró "${texto}":\n${visible}`);
  }
  /** Clicks the button whose text contains `texto`. */
  async function pulsar(texto) {
    const hecho = await evaluar(`(() => {
      const b = [...document.querySelectorAll('button')].find((e) => e.textContent.includes(${JSON.stringify(texto)}));
      if (b) b.click();
      return !!b;
    })()`);
    if (!hecho) throw new Error(`no hay botón "${texto}"`);
  }
  /** The page as the engine rendered it, a PNG (readable with leerPng of captura.mjs). */
  async function capturar() {
    const r = await enviar('Page.captureScreenshot', { format: 'png' });
    if (!r.result?.data) throw new Error(`sin captura: ${JSON.stringify(r.error ?? r)}`);
    return Buffer.from(r.result.data, 'base64');
  }
  /** Types into the field `selector` the way a user does, so the screen's own state follows. */
  function escribir(selector, valor) {
    return evaluar(`(() => {
      const campo = document.querySelector(${JSON.stringify(selector)});
      if (!campo) return false;
      campo.focus();
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(campo, ${JSON.stringify(valor)});
      campo.dispatchEvent(new Event('input', { bubbles: true }));
      return true;
    })()`);
  }
  /** Any DevTools method, for what the helpers above don't cover; answers its result. */
  async function cdp(method, params = {}) {
    const r = await enviar(method, params);
    if (r.error) throw new Error(`${method}: ${r.error.message}`);
    return r.result;
  }
  return { evaluar, esperarTexto, pulsar, escribir, capturar, cdp, cerrar: () => socket.close() };
}
