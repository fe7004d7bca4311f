// A CUPS scheduler of the test's own on 127.0.0.1 with a private configuration, and a raw
// queue whose device is a socket on 127.0.0.1 that keeps every job it receives: what a
// receipt printer would get, byte for byte.
import { spawn, execFile } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createServer, connect } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { setTimeout as esperar } from 'node:timers/promises';

const ejecutar = promisify(execFile);
export const hayCups = existsSync('/usr/sbin/cupsd') && existsSync('/usr/sbin/lpadmin');

function puertoLibre() {
  return new Promise((resolver) => {
    const s = createServer();
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolver(port));
    });
  });
}

/** A printer's socket: each connection's bytes become one job once the sender half-closes. */
async function dispositivo() {
  const trabajos = [];
  const servidor = createServer({ allowHalfOpen: true }, (s) => {
    const partes = [];
    s.on('data', (d) => partes.push(d));
    s.on('end', () => {
      trabajos.push(Buffer.concat(partes));
      s.end();
    });
    s.on('error', () => {}); // a backend that gives up is seen as a missing job
  });
  await new Promise((resolver) => servidor.listen(0, '127.0.0.1', resolver));
  return { trabajos, puerto: servidor.address().port, cerrar: () => servidor.close() };
}

/** Starts the scheduler with one raw queue `nombre`, also the default one. */
export async function iniciarCups(nombre = 'Caja') {
  const dir = mkdtempSync(join(tmpdir(), 'murendal-cups-'));
  // The backend runs as the scheduler's user and must reach the spool below this.
  chmodSync(dir, 0o755);
  for (const sub of ['conf', 'spool', 'cache', 'state', 'log', 'tmp', 'home']) mkdirSync(join(dir, sub));
  const puerto = await puertoLibre();
  const servidor = `127.0.0.1:${puerto}`;
  writeFileSync(
    join(dir, 'conf', 'cups-files.conf'),
    `ServerRoot ${dir}/conf\nRequestRoot ${dir}/spool\nCacheDir ${dir}/cache\nStateDir ${dir}/state\n` +
      `TempDir ${dir}/tmp\nAccessLog ${dir}/log/access_log\nErrorLog ${dir}/log/error_log\n` +
      `PageLog ${dir}/log/page_log\nServerBin /usr/lib/cups\nDataDir /usr/share/cups\nFileDevice No\n`,
  );
  writeFileSync(
    join(dir, 'conf', 'cupsd.conf'),
    `Listen ${servidor}\nLogLevel info\nBrowsing No\nWebInterface No\nDefaultAuthType None\n` +
      '<Policy default>\n<Limit All>\nOrder allow,deny\nAllow all\n</Limit>\n</Policy>\n' +
      '<Location />\nOrder allow,deny\nAllow all\n</Location>\n',
  );
  const cupsd = spawn(
    '/usr/sbin/cupsd',
    ['-f', '-c', join(dir, 'conf', 'cupsd.conf'), '-s', join(dir, 'conf', 'cups-files.conf')],
    { stdio: 'ignore' },
  );
  const terminado = new Promise((resolver) => cupsd.on('exit', resolver));
  let listo = false;
  for (let i = 0; i < 80 && !listo && cupsd.exitCode === null; i++) {
    listo = await new Promise((resolver) => {
      const s = connect(puerto, '127.0.0.1', () => {
        s.destroy();
        resolver(true);
      });
      s.on('error', () => resolver(false));
    });
    if (!listo) await esperar(250);
  }
  if (!listo) throw new Error('cupsd no arrancó');

  const impresora = await dispositivo();
  await ejecutar('/usr/sbin/lpadmin', ['-h', servidor, '-p', nombre, '-E', '-v', `socket://127.0.0.1:${impresora.puerto}`]);
  await ejecutar('/usr/sbin/lpadmin', ['-h', servidor, '-d', nombre]);
  return {
    trabajos: impresora.trabajos,
    /** What the program needs to print here: libcups reads these at its first job. */
    entorno: { CUPS_SERVER: servidor, HOME: join(dir, 'home') },
    async detener() {
      impresora.cerrar();
      if (cupsd.exitCode === null) cupsd.kill('SIGTERM');
      await terminado;
      rmSync(dir, { recursive: true, force: true });
    },
  };
}
