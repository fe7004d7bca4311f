import { describe, expect, it } from 'vitest';

import { iniciarConGoogle, textosGoogle, type AvisosGoogle } from './google';

// A bridge that answers each command from a table and records what happened, in order.
function puenteFalso(respuestas: Record<string, () => unknown>, enHost = true) {
  const registro: string[] = [];
  const oyentes = new Map<string, (d: unknown) => void>();
  return {
    registro,
    emitir: (evento: string, datos: unknown) => oyentes.get(evento)?.(datos),
    oyentes,
    puente: {
      enHost,
      enviar: async (cmd: string, args?: Record<string, unknown>) => {
        registro.push(args ? `${cmd} ${JSON.stringify(args)}` : cmd);
        const r = respuestas[cmd];
        if (!r) throw new Error('sin respuesta');
        return r();
      },
      on: (evento: string, f: (d: unknown) => void) => {
        registro.push(`escuchar ${evento}`);
        oyentes.set(evento, f);
        return () => {
          registro.push(`dejar ${evento}`);
          oyentes.delete(evento);
        };
      },
    },
  };
}

function avisos() {
  const estado = { error: null as string | null, info: null as string | null, ocupado: false, esperando: false };
  const a: AvisosGoogle = {
    error: (t) => (estado.error = t),
    info: (t) => (estado.info = t),
    ocupado: (s) => (estado.ocupado = s),
    esperando: (s) => (estado.esperando = s),
  };
  return { estado, a };
}

const esperarMicrotareas = () => new Promise((r) => setTimeout(r, 0));

const todoBien = {
  iniciar_oauth: () => 8123,
  'urlGoogle': () => 'http://127.0.0.1:1/auth/v1/authorize',
  abrir_navegador: () => null,
  'canjearGoogle': () => null,
  'cancelarGoogle': () => null,
};

describe('Google sign-in', () => {
  it('arms the listener before the browser opens, then exchanges the code once', async () => {
    const f = puenteFalso(todoBien);
    const { estado, a } = avisos();
    await iniciarConGoogle(f.puente, a);
    expect(f.registro).toEqual([
      'iniciar_oauth',
      'urlGoogle {"puerto":8123}',
      'escuchar oauth-code',
      'abrir_navegador {"url":"http://127.0.0.1:1/auth/v1/authorize"}',
    ]);
    expect(estado).toMatchObject({ info: textosGoogle.abierto, ocupado: true, esperando: true, error: null });
    f.emitir('oauth-code', 'el-codigo');
    await esperarMicrotareas();
    expect(f.registro.slice(4)).toEqual(['dejar oauth-code', 'canjearGoogle {"codigo":"el-codigo"}']);
    expect(estado).toMatchObject({ ocupado: false, esperando: false, error: null });
  });

  const fallos: [string, Record<string, () => unknown>, string][] = [
    ['the receiver cannot start', { ...todoBien, iniciar_oauth: () => { throw new Error(); } }, textosGoogle.noDisponible],
    ['the core gives no address', { ...todoBien, 'urlGoogle': () => '' }, textosGoogle.inicio],
    ['the core refuses the start', { ...todoBien, 'urlGoogle': () => { throw new Error(); } }, textosGoogle.inicio],
    ['the browser cannot open', { ...todoBien, abrir_navegador: () => { throw new Error(); } }, textosGoogle.noDisponible],
  ];
  for (const [nombre, respuestas, texto] of fallos) {
    it(`says so when ${nombre}, and frees the buttons`, async () => {
      const f = puenteFalso(respuestas);
      const { estado, a } = avisos();
      await iniciarConGoogle(f.puente, a);
      expect(estado).toMatchObject({ error: texto, ocupado: false, esperando: false });
      expect(f.oyentes.size).toBe(0);
    });
  }

  it('reports a failed exchange', async () => {
    const f = puenteFalso({ ...todoBien, 'canjearGoogle': () => { throw new Error(); } });
    const { estado, a } = avisos();
    await iniciarConGoogle(f.puente, a);
    f.emitir('oauth-code', 'x');
    await esperarMicrotareas();
    expect(estado).toMatchObject({ error: textosGoogle.canje, ocupado: false });
  });

  it('outside the program refuses without calling the host', async () => {
    const f = puenteFalso(todoBien, false);
    const { estado, a } = avisos();
    await iniciarConGoogle(f.puente, a);
    expect(estado.error).toBe(textosGoogle.fuera);
    expect(f.registro).toEqual([]);
  });

  it('can be cancelled while it waits for the code', async () => {
    const f = puenteFalso(todoBien);
    const { estado, a } = avisos();
    const cancelar = await iniciarConGoogle(f.puente, a);
    cancelar();
    expect(estado).toMatchObject({ ocupado: false, esperando: false });
    expect(f.oyentes.size).toBe(0);
    expect(f.registro.at(-1)).toBe('cancelarGoogle');
    f.emitir('oauth-code', 'tarde');
    await esperarMicrotareas();
    expect(f.registro).not.toContain('canjearGoogle {"codigo":"tarde"}');
  });
});
