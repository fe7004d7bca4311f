// Browser mode end to end: the screens load from the embedded table, the bridge answers
// over the WebSocket, and only our own page with this run's token may use it.
import assert from 'node:assert/strict';
import { chmodSync, existsSync, statSync } from 'node:fs';
import { request } from 'node:http';
import { connect } from 'node:net';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { abrirChromium, carpetaTemporal, iniciar } from './programa.mjs';

// The build's own version, from the one place it is set (the CMake project).
const versionEsperada = process.env.MURENDAL_VERSION;
if (!versionEsperada) throw new Error('MURENDAL_VERSION must name the version the program was built with');

let programa;
let perfil;
let chromium;
let direccion;

before(async () => {
  perfil = carpetaTemporal('murendal-nav-');
  programa = iniciar(['--navegador', '--puerto', '0', '--datos', perfil.carpeta], {
    listo: /abra (http:\/\/127\.0\.0\.1:\d+\/)/,
  });
  direccion = (await programa.coincidencia)[1];
  chromium = await abrirChromium();
});

after(async () => {
  await chromium?.cerrar();
  await programa?.detener();
  perfil?.borrar();
});

test('the page loads and a bridge round trip answers the version', async () => {
  const pagina = await chromium.navegador.newPage();
  await pagina.goto(direccion);
  assert.equal(await pagina.title(), 'Murendal Local');
  await pagina.getByText('Activar la caja').waitFor();
  const version = await pagina.evaluate(
    () =>
      new Promise((resolver) => {
        const ws = new WebSocket(document.querySelector('meta[name="murendal-puente"]').content);
        ws.onopen = () => ws.send(JSON.stringify({ id: 1, cmd: 'version', args: {} }));
        ws.onmessage = (e) => resolver(JSON.parse(e.data).valor);
      }),
  );
  assert.equal(version, versionEsperada);
  assert.equal(await pagina.evaluate(() => document.documentElement.lang), 'es');
  await pagina.close();
});

test('an unknown section is answered with the page', async () => {
  const pagina = await chromium.navegador.newPage();
  const respuesta = await pagina.goto(new URL('/caja', direccion).href);
  assert.equal(respuesta.status(), 200);
  assert.match(respuesta.headers()['content-type'], /text\/html/);
  await pagina.getByText('Activar la caja').waitFor();
  await pagina.close();
});

// Opens a socket from our own page and reports how it ended.
async function probarSocket(pagina, url) {
  return pagina.evaluate(
    (url) =>
      new Promise((resolver) => {
        const ws = new WebSocket(url);
        let respuestas = 0;
        let abierto = false;
        ws.onopen = () => {
          abierto = true;
          ws.send(JSON.stringify({ id: 1, cmd: 'version', args: {} }));
        };
        ws.onmessage = () => {
          respuestas++;
          ws.close();
        };
        ws.onclose = (e) => resolver({ codigo: e.code, respuestas, abierto });
        setTimeout(() => resolver({ codigo: -1, respuestas, abierto }), 5000);
      }),
    url,
  );
}

test('a WebSocket without the token, or with a wrong one, is refused', async () => {
  const pagina = await chromium.navegador.newPage();
  await pagina.goto(direccion);
  const buena = await pagina.evaluate(() => document.querySelector('meta[name="murendal-puente"]').content);
  const base = new URL(buena);
  base.search = '';
  for (const url of [base.href, `${base.href}?token=otro`]) {
    const r = await probarSocket(pagina, url);
    assert.equal(r.respuestas, 0, url);
    // Refused at the handshake: the socket never opens (the browser reports a failed connection).
    assert.equal(r.abierto, false, url);
    assert.equal(r.codigo, 1006, url);
  }
  const r = await probarSocket(pagina, buena);
  assert.equal(r.respuestas, 1);
  await pagina.close();
});

test('a page of another origin cannot use the token', async () => {
  const pagina = await chromium.navegador.newPage();
  await pagina.goto(direccion);
  const buena = await pagina.evaluate(() => document.querySelector('meta[name="murendal-puente"]').content);
  await pagina.goto('about:blank');
  const r = await probarSocket(pagina, buena);
  assert.equal(r.respuestas, 0);
  await pagina.close();
});

// Opens `cuantos` sockets that never send a byte; resolves with them once all are connected.
async function silenciosos(puerto, cuantos) {
  const abiertos = [];
  for (let i = 0; i < cuantos; i++) {
    abiertos.push(
      await new Promise((resolver, rechazar) => {
        const s = connect(Number(puerto), '127.0.0.1');
        s.cerrado = new Promise((fin) => s.on('close', fin));
        s.on('error', () => {});
        s.once('connect', () => resolver(s));
        s.once('error', rechazar);
      }),
    );
  }
  return abiertos;
}

// Bounded: a server without these limits leaves the sockets open, and the test would wait forever.
test('a flood of silent sockets on either port keeps neither the page nor its bridge out', { timeout: 60000 }, async () => {
  const pagina = await chromium.navegador.newPage();
  await pagina.goto(direccion);
  const buena = await pagina.evaluate(() => document.querySelector('meta[name="murendal-puente"]').content);
  const puertos = [new URL(direccion).port, new URL(buena).port];
  const todos = [];
  try {
    for (const puerto of puertos) {
      const flood = await silenciosos(puerto, 300);
      todos.push(...flood);
      // Each port holds at most its cap: the oldest silent sockets were closed to make room.
      const cerrados = await Promise.all(flood.slice(0, 200).map((s) => s.cerrado.then(() => true)));
      assert.equal(cerrados.length, 200, puerto);
    }
    // Our own page loads and its bridge answers at once, past the newest silent ones.
    await pagina.goto(direccion);
    assert.equal(await pagina.title(), 'Murendal Local');
    const r = await probarSocket(pagina, buena);
    assert.equal(r.respuestas, 1);
    // And every silent one is closed by the server within its header time-out.
    await Promise.all(todos.map((s) => s.cerrado));
  } finally {
    for (const s of todos) s.destroy();
    await pagina.close();
  }
});

test('the bridge refuses a handshake from another origin or host, or without the token, before upgrading it', async () => {
  const pagina = await chromium.navegador.newPage();
  await pagina.goto(direccion);
  const buena = new URL(await pagina.evaluate(() => document.querySelector('meta[name="murendal-puente"]').content));
  await pagina.close();
  const handshake = (origen, host = buena.host, destino = `${buena.pathname}${buena.search}`) =>
    `GET ${destino} HTTP/1.1\r\nHost: ${host}\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n` +
    `Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\nOrigin: ${origen}\r\n\r\n`;
  const propio = new URL(direccion).origin;
  const ajeno = await crudo(buena.port, handshake('http://tienda.example'));
  assert.match(ajeno.recibido, /^HTTP\/1\.1 403/);
  assert.ok(ajeno.cerrado);
  const otroHost = await crudo(buena.port, handshake(propio, `tienda.example:${buena.port}`));
  assert.match(otroHost.recibido, /^HTTP\/1\.1 403/);
  // Our own origin and host without this run's token: 403, and the socket is never upgraded.
  const token = buena.searchParams.get('token');
  const otroToken = `${token.slice(0, -1)}${token.endsWith('A') ? 'B' : 'A'}`;
  for (const destino of [buena.pathname, `${buena.pathname}?token=`, `${buena.pathname}?token=${otroToken}`]) {
    const sinToken = await crudo(buena.port, handshake(propio, buena.host, destino));
    assert.match(sinToken.recibido, /^HTTP\/1\.1 403/, destino);
    assert.doesNotMatch(sinToken.recibido, /101 Switching Protocols/, destino);
    assert.ok(sinToken.cerrado, destino);
  }

  // Our own origin with the token, but no whole WebSocket handshake: answered and closed, not left hanging.
  const sinUpgrade = await crudo(buena.port, handshake(propio).replace(/Sec-WebSocket-Key: .*\r\n/, ''));
  assert.match(sinUpgrade.recibido, /^HTTP\/1\.1 400/);
  assert.ok(sinUpgrade.cerrado);
  const enorme = await crudo(buena.port, `GET /puente HTTP/1.1\r\nX-Relleno: ${'a'.repeat(20000)}\r\n\r\n`);
  assert.match(enorme.recibido, /^HTTP\/1\.1 431/);
  // Our own origin with this run's token is upgraded.
  const bien = await crudo(buena.port, handshake(propio), { seguir: (s) => setTimeout(() => s.end(), 500) });
  assert.match(bien.recibido, /^HTTP\/1\.1 101/);
});

// Opens a bridge WebSocket from Node as our own page would (its Origin, this run's token);
// resolves with the socket once the upgrade is answered.
function puenteCrudo(url, origen) {
  return new Promise((resolver, rechazar) => {
    const s = connect(Number(url.port), '127.0.0.1');
    s.on('error', () => {});
    let recibido = '';
    s.on('connect', () =>
      s.write(
        `GET ${url.pathname}${url.search} HTTP/1.1\r\nHost: ${url.host}\r\nUpgrade: websocket\r\n` +
          `Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n` +
          `Origin: ${origen}\r\n\r\n`,
      ),
    );
    s.cerrado = new Promise((fin) => s.on('close', fin));
    const alLeer = (d) => {
      recibido += d;
      if (!recibido.includes('\r\n\r\n')) return;
      s.off('data', alLeer);
      if (/^HTTP\/1\.1 101/.test(recibido)) resolver(s);
      else rechazar(new Error(`sin upgrade: ${recibido.split('\r\n')[0]}`));
    };
    s.on('data', alLeer);
    s.on('close', () => rechazar(new Error('cerrado antes del upgrade')));
  });
}

// A shop's day in browser mode: hundreds of sockets and pages come and go, some cleanly, some
// cut off, some kept open by whoever holds the token, and the next page is always served.
test('a long day of pages and sockets never fills the program: the last page is served', { timeout: 240000 }, async () => {
  const pagina = await chromium.navegador.newPage();
  await pagina.goto(direccion);
  const buena = await pagina.evaluate(() => document.querySelector('meta[name="murendal-puente"]').content);
  // One after another from the page, each asking the version and closing: all answered.
  const respondidos = await pagina.evaluate(async (url) => {
    let n = 0;
    for (let i = 0; i < 300; i++) {
      n += await new Promise((resolver) => {
        const ws = new WebSocket(url);
        ws.onopen = () => ws.send(JSON.stringify({ id: 1, cmd: 'version', args: {} }));
        ws.onmessage = (e) => {
          ws.close();
          resolver(JSON.parse(e.data).valor ? 1 : 0);
        };
        ws.onerror = () => resolver(0);
      });
    }
    return n;
  }, buena);
  assert.equal(respondidos, 300);

  // Upgraded sockets that vanish without a closing frame (a dropped network, a killed tab).
  const url = new URL(buena);
  const propio = new URL(direccion).origin;
  for (let i = 0; i < 150; i++) {
    const s = await puenteCrudo(url, propio);
    if (i % 2) s.resetAndDestroy();
    else s.end();
  }
  // A holder of the token keeps sockets open: the newest page still gets its bridge.
  const retenidos = [];
  try {
    for (let i = 0; i < 40; i++) retenidos.push(await puenteCrudo(url, propio));
    // Only a few stay open: the older ones were closed to make room.
    await Promise.all(retenidos.slice(0, 30).map((s) => s.cerrado));

    // Pages reloaded past any fixed count of connections, each drawn with the bridge's answers.
    for (let i = 0; i < 80; i++) {
      await pagina.reload();
      await pagina.getByText('Activar la caja').waitFor();
    }
    const r = await probarSocket(pagina, buena);
    assert.equal(r.respuestas, 1);
  } finally {
    for (const s of retenidos) s.destroy();
    await pagina.close();
  }
});

test('a request naming another host is refused', async () => {
  const { port } = new URL(direccion);
  const estado = await new Promise((resolver, rechazar) => {
    const req = request({ host: '127.0.0.1', port, path: '/', headers: { Host: `tienda.example:${port}` } }, (res) => {
      res.resume();
      resolver(res.statusCode);
    });
    req.on('error', rechazar);
    req.end();
  });
  assert.equal(estado, 403);
});

// Sends raw bytes and collects the answer until the server closes (or 5 s pass).
function crudo(puerto, bytes, { seguir = null } = {}) {
  return new Promise((resolver) => {
    const s = connect(Number(puerto), '127.0.0.1');
    let recibido = '';
    const fin = setTimeout(() => {
      s.destroy();
      resolver({ recibido, cerrado: false });
    }, 5000);
    s.on('connect', () => {
      s.write(bytes);
      if (seguir) seguir(s);
    });
    s.on('data', (d) => (recibido += d));
    s.on('error', () => {});
    s.on('close', () => {
      clearTimeout(fin);
      resolver({ recibido, cerrado: true });
    });
  });
}

test('no page may be framed by another site, error pages included', async () => {
  const { port } = new URL(direccion);
  for (const ruta of ['/', '/caja', '/no-existe.js']) {
    const cabeceras = await new Promise((resolver, rechazar) => {
      const req = request({ host: '127.0.0.1', port, path: ruta }, (res) => {
        res.resume();
        resolver(res.headers);
      });
      req.on('error', rechazar);
      req.end();
    });
    assert.equal(cabeceras['content-security-policy'], "frame-ancestors 'none'", ruta);
    assert.equal(cabeceras['x-frame-options'], 'DENY', ruta);
  }
  // From a page of another loopback port the app does not load in a frame.
  const pagina = await chromium.navegador.newPage();
  await pagina.goto('about:blank');
  await pagina.setContent(`<iframe src="${direccion}"></iframe>`);
  await pagina.waitForTimeout(1500);
  const marco = pagina.frames().find((f) => f !== pagina.mainFrame());
  const texto = marco ? await marco.evaluate(() => document.body?.innerText ?? '').catch(() => '') : '';
  assert.doesNotMatch(texto, /Activar la caja/);
  await pagina.close();
});

test('a request with a body is refused from its headers, the Host first', async () => {
  const { port } = new URL(direccion);
  const cuerpoEnorme = (host) =>
    `POST / HTTP/1.1\r\nHost: ${host}\r\nContent-Length: 800000000\r\nContent-Type: text/plain\r\n\r\n`;
  // Keeps sending after the headers, as a client uploading 800 MB would.
  const subir = (s) => {
    const trozo = Buffer.alloc(1 << 20, 120);
    let n = 0;
    const otro = () => {
      while (n++ < 64 && s.write(trozo));
      if (n < 64) s.once('drain', otro);
    };
    otro();
  };
  const ajeno = await crudo(port, cuerpoEnorme(`tienda.example:${port}`), { seguir: subir });
  assert.match(ajeno.recibido, /^HTTP\/1\.1 403/);
  assert.ok(ajeno.cerrado);
  const propio = await crudo(port, cuerpoEnorme(`127.0.0.1:${port}`), { seguir: subir });
  assert.match(propio.recibido, /^HTTP\/1\.1 413/);
  assert.ok(propio.cerrado);
  const conGet = await crudo(port, `GET / HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nContent-Length: 5\r\n\r\n`);
  assert.match(conGet.recibido, /^HTTP\/1\.1 413/);
  // The page is still served.
  const bien = await crudo(port, `GET / HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nConnection: close\r\n\r\n`);
  assert.match(bien.recibido, /^HTTP\/1\.1 200/);
});

test('--datos on a shared folder keeps its mode; the profile goes into a private subfolder; a stop from outside is clean', async () => {
  const compartida = carpetaTemporal('murendal-compartida-');
  chmodSync(compartida.carpeta, 0o1777);
  const otro = iniciar(['--navegador', '--puerto', '0', '--datos', compartida.carpeta], {
    listo: /abra (http:\/\/127\.0\.0\.1:\d+\/)/,
  });
  try {
    await otro.coincidencia;
    assert.equal(statSync(compartida.carpeta).mode & 0o7777, 0o1777);
    const privada = join(compartida.carpeta, 'murendal-local-perfil');
    assert.equal(statSync(privada).mode & 0o7777, 0o700);
    assert.ok(existsSync(join(privada, 'murendal-local-v2.db')));
    // Stopped from outside (the terminal's Ctrl+C, the system shutting down), it ends cleanly:
    // the database stands whole in its file, its log copied in and gone.
    assert.equal(await otro.detener(), 0);
    const db = join(privada, 'murendal-local-v2.db');
    assert.ok(statSync(db).size > 4096);
    assert.ok(!existsSync(`${db}-wal`) || statSync(`${db}-wal`).size === 0);
  } finally {
    await otro.detener();
    compartida.borrar();
  }
});

test('a second launch on the same profile hands over and exits 0; without a window nothing else happens', async () => {
  const segunda = iniciar(['--navegador', '--puerto', '0', '--datos', perfil.carpeta]);
  assert.equal(await segunda.terminado, 0);
  assert.equal(programa.proceso.exitCode, null);
  const pagina = await chromium.navegador.newPage();
  await pagina.goto(direccion);
  await pagina.getByText('Activar la caja').waitFor();
  await pagina.close();
});
