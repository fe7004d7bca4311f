// The bridge carries only what the screens send, end to end in browser mode against the
// stand-in backend: as a pharmacy cashier with the served page's own token, the data layer's
// writers sent as commands (a forged close notice, a close at the page's figures, a sale at a
// price of the page's, a box in the owner's name, a cash-out read from "1.500") are unknown
// names, and every table of the profile's two databases stays as it was; the screens' own
// door for a cash movement still writes, which shows the comparison sees a write.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { randomUUID } from 'node:crypto';
import { join } from 'node:path';
import { test } from 'node:test';

import WebSocket from 'ws';

import { entrar, escenarioNavegador, hasta, irAVender, leer } from './escenario.mjs';

const esc = escenarioNavegador('murendal-puente-');

// Every table of a database file, schema and rows, as sqlite3 dumps it (read-only, beside
// the running program).
const volcar = (archivo) => execFileSync('sqlite3', ['-readonly', join(esc.perfil.carpeta, archivo), '.dump']).toString();
const volcarTodo = () => ({ bd: volcar('murendal-local-v2.db'), almacen: volcar('murendal-local-almacen.db') });

/** A connection to the bridge as the served page opens it: its address, token and origin. */
async function conectar() {
  const html = await fetch(esc.direccion).then((r) => r.text());
  const direccion = html.match(/<meta name="murendal-puente" content="([^"]+)">/)[1];
  assert.match(direccion, /\?token=[\w-]{43}$/);
  const socket = new WebSocket(direccion, { origin: new URL(esc.direccion).origin });
  await new Promise((listo, fallo) => {
    socket.once('open', listo);
    socket.once('error', fallo);
  });
  let id = 0;
  const pedir = (cmd, args = {}) =>
    new Promise((resolver) => {
      const propio = ++id;
      const oir = (datos) => {
        const m = JSON.parse(datos.toString());
        if (m.id !== propio) return;
        socket.off('message', oir);
        resolver(m);
      };
      socket.on('message', oir);
      socket.send(JSON.stringify({ id: propio, cmd, args }));
    });
  return { pedir, cerrar: () => socket.close() };
}

test("a pharmacy cashier's page reaches none of the data layer's writers, and nothing is written", async () => {
  const cajero = esc.nube.cuenta('Farmacia', 'cajero');
  const dueno = esc.nube.cuenta('Farmacia', 'dueno');
  const pagina = await esc.abrir();
  await entrar(pagina, cajero);
  await irAVender(pagina, { fondo: '15000' });
  const [{ caja }] = await leer(pagina, 'resumenCaja');
  assert.ok(caja?.id);
  // The page goes, and with it the cadence: from here only what is sent below runs.
  await pagina.close();

  const puente = await conectar();
  // Quiet: no pass running, the opening uploaded (the last write the page's work started).
  await hasta(async () => {
    const estado = await puente.pedir('estadoSync');
    const subida = execFileSync('sqlite3', [
      '-readonly',
      join(esc.perfil.carpeta, 'murendal-local-v2.db'),
      `SELECT apertura_subida FROM cajas_locales WHERE id = '${caja.id}'`,
    ]).toString();
    return estado.ok && !estado.valor.sincronizando && subida.trim() === '1';
  }, 'a quiet device');
  const antes = volcarTodo();
  assert.match(antes.bd, /CREATE TABLE/);
  assert.match(antes.almacen, /CREATE TABLE/);

  const escritores = [
    ['encolarRegistro', {
      tipo: 'notificacion',
      registro: { id: randomUUID(), tipo: 'caja', titulo: 'Cierre sin diferencias', detalle: 'Todo cuadró', para: 'jefe' },
      descripcion: 'Cierre sin diferencias',
    }],
    ['cerrarCajaLocal', { caja: { id: caja.id }, contado: 0, esperado: 0 }],
    ['cerrarCajaLocal', { caja: { id: 'inventada' }, contado: 0, esperado: 0 }],
    ['encolarVenta', {
      payload: {
        p_items: [{ producto_id: null, nombre: 'Varios', cantidad: 1, precio: 1 }],
        p_pagos: [{ metodo: 'efectivo', monto: 1 }],
        p_caja_sesion_id: caja.id,
      },
      total: 1,
      clienteId: randomUUID(),
    }],
    ['abrirCajaLocal', { fondo: 0, cajeroId: 'el-dueno' }],
    ['registrarMovimientoCaja', { caja_sesion_id: caja.id, tipo: 'salida', monto: '1.500', motivo: 'Retiro' }],
    ['registrarMovimientoCaja', { caja_sesion_id: 'inventada', tipo: 'salida', monto: '1500' }],
  ];
  for (const [cmd, args] of escritores) {
    const r = await puente.pedir(cmd, args);
    assert.equal(r.ok, false, cmd);
    assert.equal(r.error, `Comando desconocido: ${cmd}`, cmd);
  }
  const despues = volcarTodo();
  assert.equal(despues.bd, antes.bd, 'the main database is as it was');
  assert.equal(despues.almacen, antes.almacen, 'the local store is as it was');

  // The screens' door for the same cash-out writes, read as the cash dialog reads it.
  const movimiento = await puente.pedir('movimientoCaja', { cajaId: caja.id, tipo: 'salida', monto: '1.500', motivo: 'Retiro' });
  assert.equal(movimiento.ok, true, movimiento.error);
  const conMovimiento = volcarTodo().bd;
  assert.notEqual(conMovimiento, antes.bd);
  assert.match(conMovimiento, /INSERT INTO caja_movimientos VALUES\('[^']+','[^']+','salida','1500','Retiro'/);

  // Nor did anything reach the backend: no forged notice, no sale at 1, the box still open.
  await hasta(async () => (await puente.pedir('sincronizarTodo', { forzar: true })).valor?.estado === 'hecho', 'a pass');
  const remoto = await esc.nube.como(dueno);
  const avisos = await remoto.leer('notificaciones?select=titulo');
  assert.ok(!avisos.some((a) => a.titulo === 'Cierre sin diferencias'), JSON.stringify(avisos));
  assert.deepEqual(await remoto.leer('ventas?select=id&total=eq.1'), []);
  const [sesion] = await remoto.leer(`caja_sesiones?select=estado,cajero_id&id=eq.${caja.id}`);
  assert.equal(sesion.estado, 'abierta');
  puente.cerrar();
});
